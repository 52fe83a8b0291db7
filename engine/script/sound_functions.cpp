/*
 * Implements the sound script functions over loadedSounds and loadedSoundPaths, two lists that
 * loadAudioFile grows together so that one index names both a source and its path. Every function
 * except loadAudioFile resolves its index through clipAt, which reports a bad index and returns
 * null; the function then returns with no results. The argument notices of clipOfOnlyArgument and
 * setVolume do not stop the call.
 */
#include "engine/script/sound_functions.h"

#include "engine/audio/audio_clip.h"
#include "engine/script/script_support.h"

#include <lua.hpp>

#include <filesystem>
#include <iostream>
#include <string>

namespace {

const char* const soundRule = "_______________________________";

// The index is truncated: with three sounds, 1.7 picks clip 1, while 3 or -1 is reported.
AudioClip* clipAt(double index) {
    const std::optional<size_t> position = toListIndex(index, loadedSounds.size());
    if (!position) {
        writeLine("ERROR: BAD SOUND INDEX!");
        return nullptr;
    }
    return loadedSounds[*position]->clip.get();
}

// The shared checks of the functions that take one sound index; the call
// goes on after either notice, with 0 for an index that is not a number.
AudioClip* clipOfOnlyArgument(lua_State* state, const char* function) {
    const std::string name(function);
    // writeBare leaves the line open, so the next notice continues on it.
    if (lua_gettop(state) != 1) writeBare(("function: " + name + "() takes 1 mandatory paramaters!").c_str());
    if (!lua_isnumber(state, 1)) {
        writeBare(("Bad parameter to function " + name + "()! ALL Parameter must be of type: number\n").c_str());
    }
    // A missing or non-numeric argument reads as 0, so the call acts on clip 0 when one exists.
    return clipAt(lua_tonumber(state, 1));
}

}  // namespace

namespace scriptfn {

int loadAudioFile(lua_State* state) {
    if (lua_gettop(state) != 1) {
        writeLine("function: loadAudioFile takes 1 mandatory parameters");
        lua_pushnumber(state, -1);
        return 1;
    }
    size_t length = 0;
    const char* file = lua_tolstring(state, 1, &length);
    std::error_code error;
    // A number argument is turned into its text by lua_tolstring; any other type gives null and is
    // reported below.
    const std::string path = file != nullptr ? "assets/" + std::string(file, length) : std::string();
    // With an error_code, exists does not throw: an unreadable location reads as false and is
    // reported like a missing file.
    if (file == nullptr || !std::filesystem::exists(path, error)) {
        writeLine("audio file does not exist! (or maybe even missing perms?)");
        lua_pushnumber(state, -1);
        return 1;
    }
    // A file that fails to decode still takes its index; its clip says why.
    loadedSounds.push_back(new AudioSource(path));
    loadedSoundPaths.push_back(path);
    // The new last position, such as 0 for the first file; -1 marks a failure.
    lua_pushnumber(state, static_cast<lua_Number>(loadedSounds.size() - 1));
    return 1;
}

int playSound(lua_State* state) {
    if (lua_gettop(state) != 1) {
        writeLine("function: playSound takes 1 mandatory parameters");
        return 0;
    }
    // Huge values clamp to the int32 ends, and NaN reads as 0, before clipAt checks the range.
    const int32_t index = toInt32(lua_tonumber(state, 1));
    std::cout << soundRule << '\n' << index << '\n' << soundRule << std::endl;
    AudioClip* clip = clipAt(index);
    if (clip == nullptr) return 0;
    clip->play();
    // clipAt has accepted index, so it is non-negative and within both lists.
    writeLine(loadedSoundPaths[static_cast<size_t>(index)].c_str());
    return 0;
}

int audioPlay(lua_State* state) {
    if (AudioClip* clip = clipOfOnlyArgument(state, "audioPlay")) clip->play();
    return 0;
}

int audioStop(lua_State* state) {
    if (AudioClip* clip = clipOfOnlyArgument(state, "audioStop")) clip->stop();
    return 0;
}

int audioRestart(lua_State* state) {
    if (AudioClip* clip = clipOfOnlyArgument(state, "audioRestart")) clip->restart();
    return 0;
}

int setVolume(lua_State* state) {
    if (lua_gettop(state) != 2) writeBare("function: setVolume() takes 2 mandatory paramaters!");
    if (!lua_isnumber(state, 1) || !lua_isnumber(state, 2)) {
        writeBare("Bad parameter to function setVolume()! ALL Parameter must be of type: number\n");
    }
    AudioClip* clip = clipAt(lua_tonumber(state, 1));
    if (clip == nullptr) return 0;
    // The volume is truncated toward zero, so 0.9 becomes 0.
    clip->setVolume(toInt32(lua_tonumber(state, 2)));
    return 0;
}

int isPlaying(lua_State* state) {
    AudioClip* clip = clipOfOnlyArgument(state, "isPlaying");
    if (clip == nullptr) return 0;
    // Without a valid clip, nothing is pushed and the script reads nil.
    lua_pushboolean(state, clip->isPlaying());
    return 1;
}

}  // namespace scriptfn
