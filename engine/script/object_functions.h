// Script functions on scene objects and physics: moving, turning, scaling and
// pushing objects, making new ones from model files, asking about collisions
// and the world's gravity. Each is a Lua C function registered by the script
// host; ids are model ids, checked against objectList (deleted entries never
// take part).
//
// Public operations:
//   scriptfn::setObjectPosition, translateObject, getObjectPosition,
//   colliding, instantiateMesh, applyForce, rotateObject, getObjectScale,
//   setObjectScale, setGravity, getGravity, resetObjectVelocity
//   assetsDirectory, engineInitialized
#pragma once

#include <string>

struct lua_State;

// Folder of the model files that instantiateMesh loads, relative to the
// working directory.
extern std::string assetsDirectory;
// Set by the game loop just before its first call of the scripts' `frame`.
extern bool engineInitialized;

namespace scriptfn {
int setObjectPosition(lua_State* state);
int translateObject(lua_State* state);
int getObjectPosition(lua_State* state);
int colliding(lua_State* state);
int instantiateMesh(lua_State* state);
int applyForce(lua_State* state);
int rotateObject(lua_State* state);
int getObjectScale(lua_State* state);
int setObjectScale(lua_State* state);
int setGravity(lua_State* state);
int getGravity(lua_State* state);
int resetObjectVelocity(lua_State* state);
}  // namespace scriptfn
