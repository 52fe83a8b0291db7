// Sound clips for scripts: each loaded file is a clip with an output engine
// of its own, so clips share nothing, and scripts address them by their
// index in loadedSounds.
//
// Public operations:
//   AudioClip(path), play, stop, restart, setVolume, isPlaying, ~AudioClip
//   AudioSource(path)
//   loadedSounds, loadedSoundPaths, releaseLoadedSounds
#pragma once

#include "engine/audio/audio_output.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioClip {
public:
    // Writes the result number of a failed set-up step as a line; such a
    // clip does nothing when used and never plays.
    explicit AudioClip(const std::string& path);
    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    void play();
    void stop();
    // Back to the first sample: a playing clip goes on from there, a stopped
    // one stays stopped.
    void restart();
    // A linear factor: 0 silence, 1 the file's own level, 2 twice that.
    void setVolume(int32_t volume);
    bool isPlaying();

    AudioResult result = AUDIO_SUCCESS;  // of the last set-up step
    Sound sound;
    SoundGroup group;
    AudioEngine engine;
};

struct AudioSource {
    explicit AudioSource(const std::string& newPath);

    std::unique_ptr<AudioClip> clip;
    std::string path;
};

// A script's sound index is the position in loadedSounds; both lists grow in
// step and nothing is removed while scripts run.
extern std::vector<AudioSource*> loadedSounds;
extern std::vector<std::string> loadedSoundPaths;

// Stops and frees every sound at the end of the run, and empties both lists.
void releaseLoadedSounds();
