// The sound output under the audio clips: an engine (one output device with
// its own mixer), a sound group that sounds play through, and sounds decoded
// in full from a file, over OpenAL Soft (output) and libsndfile (decoding).
//
// Public operations:
//   audioEngineInit, audioEngineUninit
//   soundGroupInit, soundGroupUninit
//   soundInitFromFile, soundUninit
//   soundStart, soundStop, soundSeekToStart, soundSetVolume, soundIsPlaying
//
// Every init returns an AudioResult (0 = success); on failure the record is
// left cleared, and every uninit and sound operation accepts a cleared record
// and does nothing with it. A stopped sound keeps its place: starting it
// again goes on from there, or from the beginning once it has played to the
// end.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <cstdint>
#include <string>

using AudioResult = int32_t;
constexpr AudioResult AUDIO_SUCCESS = 0;
constexpr AudioResult AUDIO_NO_DEVICE = -1;        // no output device could be opened
constexpr AudioResult AUDIO_NO_CONTEXT = -2;       // the device refused a mixing context
constexpr AudioResult AUDIO_NO_ENGINE = -3;        // the group's engine is not set up
constexpr AudioResult AUDIO_FILE_UNREADABLE = -4;  // missing, unreadable or not a known format
constexpr AudioResult AUDIO_TOO_LONG = -5;         // more samples than one output buffer holds
constexpr AudioResult AUDIO_OUTPUT_FAILED = -6;    // the output refused the buffer or the source

struct AudioEngine {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};

// The mixer input of one engine; its sounds play into that engine's output.
struct SoundGroup {
    AudioEngine* engine = nullptr;
};

struct Sound {
    AudioEngine* engine = nullptr;
    ALuint buffer = 0;
    ALuint source = 0;
};

// Opens the default output device and its mixer, which runs from now on.
AudioResult audioEngineInit(AudioEngine* engine);
void audioEngineUninit(AudioEngine* engine);

AudioResult soundGroupInit(AudioEngine* engine, SoundGroup* group);
void soundGroupUninit(SoundGroup* group);

// Decodes the whole file into memory and makes a stopped sound of it at
// volume 1 in the group.
AudioResult soundInitFromFile(const std::string& path, SoundGroup* group, Sound* sound);
void soundUninit(Sound* sound);

void soundStart(Sound* sound);
void soundStop(Sound* sound);
// Playing sounds go on from the start; others stay as they are.
void soundSeekToStart(Sound* sound);
// A linear factor: 0 silence, 1 the file's level, 2 twice that.
void soundSetVolume(Sound* sound, float volume);
bool soundIsPlaying(Sound* sound);
