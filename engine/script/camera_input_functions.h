// Script functions for the keyboard, the mouse, the clock and the camera.
// Each is a Lua C function registered by the script host.
//
// Public operations:
//   scriptfn::getInput, getMouse, getDeltaTime, getTime, setCamPos,
//   getCamPos, translateCamPos, lookOnMouseButtonDrag
#pragma once

struct lua_State;

namespace scriptfn {
int getInput(lua_State* state);
int getMouse(lua_State* state);
int getDeltaTime(lua_State* state);
int getTime(lua_State* state);
int setCamPos(lua_State* state);
int getCamPos(lua_State* state);
int translateCamPos(lua_State* state);
int lookOnMouseButtonDrag(lua_State* state);
}  // namespace scriptfn
