// Script functions for sounds: loading a file from the asset folder as a new
// clip of loadedSounds, and playing, stopping, rewinding, setting the volume
// of and asking about a clip by its index. An index that designates no clip
// is reported and the call gives no results.
//
// Public operations:
//   scriptfn::loadAudioFile, playSound, audioPlay, audioStop, audioRestart,
//   setVolume, isPlaying
#pragma once

struct lua_State;

namespace scriptfn {
int loadAudioFile(lua_State* state);
int playSound(lua_State* state);
int audioPlay(lua_State* state);
int audioStop(lua_State* state);
int audioRestart(lua_State* state);
int setVolume(lua_State* state);
int isPlaying(lua_State* state);
}  // namespace scriptfn
