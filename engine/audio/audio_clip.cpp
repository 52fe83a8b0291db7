/*
 * Each AudioClip sets up an engine of its own, a group on it and a sound loaded from path,
 * printing the result number of a failed step. The destructor tears them down in reverse order.
 * releaseLoadedSounds deletes every AudioSource in loadedSounds and empties both lists.
 */
#include "engine/audio/audio_clip.h"

#include <iostream>

std::vector<AudioSource*> loadedSounds;
std::vector<std::string> loadedSoundPaths;

AudioClip::AudioClip(const std::string& path) {
    result = audioEngineInit(&engine);
    if (result != AUDIO_SUCCESS) {
        std::cout << result << std::endl;
        return;
    }
    soundGroupInit(&engine, &group);
    result = soundInitFromFile(path, &group, &sound);
    if (result != AUDIO_SUCCESS) std::cout << result << std::endl;
}

AudioClip::~AudioClip() {
    soundUninit(&sound);
    soundGroupUninit(&group);
    audioEngineUninit(&engine);
}

void AudioClip::play() {
    soundStart(&sound);
}

void AudioClip::stop() {
    soundStop(&sound);
}

void AudioClip::restart() {
    soundSeekToStart(&sound);
}

void AudioClip::setVolume(int32_t volume) {
    // The whole number becomes the float factor, so only whole steps such as 0, 1 or 2 can be set.
    soundSetVolume(&sound, static_cast<float>(volume));
}

bool AudioClip::isPlaying() {
    return soundIsPlaying(&sound);
}

AudioSource::AudioSource(const std::string& newPath) : path(newPath) {
    clip = std::make_unique<AudioClip>(path);
}

void releaseLoadedSounds() {
    // Deleting a source frees its clip through the unique_ptr, which runs ~AudioClip.
    for (AudioSource* source : loadedSounds) delete source;
    loadedSounds.clear();
    loadedSoundPaths.clear();
}
