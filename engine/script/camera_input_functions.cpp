/*
 * Lua C functions that let scripts poll keys and mouse buttons, read the frame and wall clocks,
 * and read, place or move the camera. Each reads its arguments from the Lua stack and returns how
 * many values it pushed; the camera position goes out as three numbers. A wrong argument count is
 * always reported, but getInput, getMouse and setCamPos carry on with whatever the stack holds.
 * Camera writes update cameraPos and then call updateCameraMatrices.
 */
#include "engine/script/camera_input_functions.h"

#include "engine/engine_context.h"
#include "engine/scene/camera.h"
#include "engine/script/script_support.h"

#include <lua.hpp>

namespace {

// Keys and buttons the window system does not know read as released.
int pushPressed(lua_State* state, int (*query)(GLFWwindow*, int)) {
    GLFWwindow* window = engineContext.getWindow();
    const int code = toInt32(lua_tonumber(state, 1));
    // Without a window the answer is false and GLFW is never queried.
    lua_pushboolean(state, window != nullptr && query(window, code) == GLFW_PRESS);
    return 1;
}

}  // namespace

namespace scriptfn {

int getInput(lua_State* state) {
    // A wrong count is only reported: the call still reads slot 1, where a missing argument reads
    // as 0 through lua_tonumber.
    if (lua_gettop(state) != 1) writeLine("function: getInput takes 1 mandatory parameter");
    return pushPressed(state, glfwGetKey);
}

int getMouse(lua_State* state) {
    if (lua_gettop(state) != 1) writeLine("function: getMouse takes 1 mandatory parameter");
    return pushPressed(state, glfwGetMouseButton);
}

int getDeltaTime(lua_State* state) {
    lua_pushnumber(state, engineContext.deltaTime);
    return 1;
}

int getTime(lua_State* state) {
    lua_pushnumber(state, glfwGetTime());
    return 1;
}

int setCamPos(lua_State* state) {
    if (lua_gettop(state) != 3) writeLine("function: setCamPos takes 3 mandatory parameter");
    cameraPos = readVector(state, 1);
    // Recomputed at once so the camera matrices never lag behind cameraPos.
    updateCameraMatrices();
    return 0;
}

int getCamPos(lua_State* state) {
    pushVector(state, cameraPos);
    return 3;
}

int translateCamPos(lua_State* state) {
    if (lua_gettop(state) != 3) {
        writeLine("function: translateCamPos takes 3 mandatory parameters");
        return 1;
    }
    cameraPos += readVector(state, 1);
    updateCameraMatrices();
    return 0;
}

int lookOnMouseButtonDrag(lua_State* state) {
    if (lua_gettop(state) != 2) writeBare("function: lookOnMouseButtonDrag() takes 2 mandatory paramaters!");
    // Mouse look keeps following the right button whatever the first argument.
    lookSensitivity = static_cast<float>(lua_tonumber(state, 2));
    return 0;
}

}  // namespace scriptfn
