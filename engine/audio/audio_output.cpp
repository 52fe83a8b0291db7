#include "engine/audio/audio_output.h"

#include "platform/platform.h"

#include <sndfile.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Every engine has a context of its own, and OpenAL acts on the current one.
bool useEngine(AudioEngine* engine) {
    return engine != nullptr && engine->context != nullptr && alcMakeContextCurrent(engine->context) == ALC_TRUE;
}

bool useSound(Sound* sound) {
    return sound->source != 0 && useEngine(sound->engine);
}

// 16-bit samples, interleaved; files of more than two channels are mixed down
// to one, since the output takes mono or stereo buffers only.
bool decodeFile(const std::string& path, std::vector<int16_t>& samples, int& channels, int& sampleRate) {
    // libsndfile's own open waits forever on a FIFO, so only a regular file
    // reaches it. It opens the file by name all the same: some formats it
    // knows only by the name's extension.
    platform::FileProblem problem;
    if (!platform::opensAsRegularFile(path, problem)) return false;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return false;
    channels = info.channels;
    sampleRate = info.samplerate;
    std::vector<int16_t> block(4096 * static_cast<size_t>(channels));
    sf_count_t frames = 0;
    while ((frames = sf_readf_short(file, block.data(), 4096)) > 0) {
        samples.insert(samples.end(), block.begin(), block.begin() + frames * channels);
    }
    sf_close(file);
    if (channels > 2) {
        std::vector<int16_t> mono(samples.size() / channels);
        for (size_t frame = 0; frame < mono.size(); ++frame) {
            int32_t sum = 0;
            for (int c = 0; c < channels; ++c) sum += samples[frame * channels + c];
            mono[frame] = static_cast<int16_t>(sum / channels);
        }
        samples.swap(mono);
        channels = 1;
    }
    return channels > 0 && sampleRate > 0;
}

}  // namespace

AudioResult audioEngineInit(AudioEngine* engine) {
    *engine = AudioEngine();
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr) return AUDIO_NO_DEVICE;
    ALCcontext* context = alcCreateContext(device, nullptr);
    if (context == nullptr) {
        alcCloseDevice(device);
        return AUDIO_NO_CONTEXT;
    }
    engine->device = device;
    engine->context = context;
    return AUDIO_SUCCESS;
}

void audioEngineUninit(AudioEngine* engine) {
    if (engine->context != nullptr) {
        if (alcGetCurrentContext() == engine->context) alcMakeContextCurrent(nullptr);
        alcDestroyContext(engine->context);
    }
    if (engine->device != nullptr) alcCloseDevice(engine->device);
    *engine = AudioEngine();
}

AudioResult soundGroupInit(AudioEngine* engine, SoundGroup* group) {
    *group = SoundGroup();
    if (engine == nullptr || engine->context == nullptr) return AUDIO_NO_ENGINE;
    group->engine = engine;
    return AUDIO_SUCCESS;
}

void soundGroupUninit(SoundGroup* group) {
    *group = SoundGroup();
}

AudioResult soundInitFromFile(const std::string& path, SoundGroup* group, Sound* sound) {
    *sound = Sound();
    if (!useEngine(group->engine)) return AUDIO_NO_ENGINE;
    std::vector<int16_t> samples;
    int channels = 0;
    int sampleRate = 0;
    if (!decodeFile(path, samples, channels, sampleRate)) return AUDIO_FILE_UNREADABLE;
    if (samples.size() > static_cast<size_t>(INT_MAX) / sizeof(int16_t)) return AUDIO_TOO_LONG;

    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.data(),
                 static_cast<ALsizei>(samples.size() * sizeof(int16_t)), sampleRate);
    ALuint source = 0;
    if (alGetError() == AL_NO_ERROR) alGenSources(1, &source);
    if (source != 0) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        // Sources stop at gain 1 unless told otherwise; volumes above the
        // file's own level must be heard.
        alSourcef(source, AL_MAX_GAIN, 1.0e6f);
    }
    if (source == 0 || alGetError() != AL_NO_ERROR) {
        if (source != 0) alDeleteSources(1, &source);
        alDeleteBuffers(1, &buffer);
        return AUDIO_OUTPUT_FAILED;
    }
    sound->engine = group->engine;
    sound->buffer = buffer;
    sound->source = source;
    return AUDIO_SUCCESS;
}

void soundUninit(Sound* sound) {
    if (useSound(sound)) {
        alSourceStop(sound->source);
        alDeleteSources(1, &sound->source);
        alDeleteBuffers(1, &sound->buffer);
    }
    *sound = Sound();
}

void soundStart(Sound* sound) {
    // A paused source resumes where it stopped; one that has played to its
    // end starts again from the beginning.
    if (useSound(sound)) alSourcePlay(sound->source);
}

void soundStop(Sound* sound) {
    if (useSound(sound)) alSourcePause(sound->source);
}

void soundSeekToStart(Sound* sound) {
    if (useSound(sound)) alSourcei(sound->source, AL_SAMPLE_OFFSET, 0);
}

void soundSetVolume(Sound* sound, float volume) {
    // The output takes no negative gains; a negative factor only inverts the
    // wave, which sounds as loud as its magnitude.
    if (useSound(sound)) alSourcef(sound->source, AL_GAIN, std::fabs(volume));
}

bool soundIsPlaying(Sound* sound) {
    if (!useSound(sound)) return false;
    ALint state = AL_STOPPED;
    alGetSourcei(sound->source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}
