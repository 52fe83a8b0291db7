#include "engine/script/script_host.h"

#include "engine/script/camera_input_functions.h"
#include "engine/script/key_constants.h"
#include "engine/script/object_functions.h"
#include "engine/script/perm_var_functions.h"
#include "engine/script/sound_functions.h"
#include "platform/platform.h"

#include <lua.hpp>

#include <iostream>
#include <stdexcept>

namespace {

// Lua unwinds its own frames with longjmp, which must never cross a C++
// frame that is unwinding an exception, nor skip C++ destructors. Each script
// function therefore runs inside this guard: an exception is caught here,
// its text is pushed once every C++ object of the guard is gone, and only
// then does lua_error leave for Lua's error handling.
template <lua_CFunction function>
int guarded(lua_State* state) {
    {
        std::string message;
        try {
            return function(state);
        } catch (const std::exception& error) {
            message = error.what();
        } catch (...) {
            message = "unknown error in a script function";
        }
        lua_pushlstring(state, message.data(), message.size());
    }
    return lua_error(state);
}

struct ScriptFunction {
    const char* name;
    lua_CFunction function;
};

const ScriptFunction scriptFunctions[] = {
    {"setObjectPosition", guarded<scriptfn::setObjectPosition>},
    {"translateObject", guarded<scriptfn::translateObject>},
    {"getInput", guarded<scriptfn::getInput>},
    {"getDeltaTime", guarded<scriptfn::getDeltaTime>},
    {"getObjectPosition", guarded<scriptfn::getObjectPosition>},
    {"colliding", guarded<scriptfn::colliding>},
    {"instantiateMesh", guarded<scriptfn::instantiateMesh>},
    {"applyForce", guarded<scriptfn::applyForce>},
    {"setCamPos", guarded<scriptfn::setCamPos>},
    {"getCamPos", guarded<scriptfn::getCamPos>},
    {"translateCamPos", guarded<scriptfn::translateCamPos>},
    {"registerPermVar", guarded<scriptfn::registerPermVar>},
    {"getPermVar", guarded<scriptfn::getPermVar>},
    {"modifyPermVar", guarded<scriptfn::modifyPermVar>},
    {"getMouse", guarded<scriptfn::getMouse>},
    {"getTime", guarded<scriptfn::getTime>},
    {"rotateObject", guarded<scriptfn::rotateObject>},
    {"playSound", guarded<scriptfn::playSound>},
    {"loadAudioFile", guarded<scriptfn::loadAudioFile>},
    {"getObjectScale", guarded<scriptfn::getObjectScale>},
    {"setObjectScale", guarded<scriptfn::setObjectScale>},
    {"setGravity", guarded<scriptfn::setGravity>},
    {"getGravity", guarded<scriptfn::getGravity>},
    {"resetObjectVelocity", guarded<scriptfn::resetObjectVelocity>},
    {"audioPlay", guarded<scriptfn::audioPlay>},
    {"audioStop", guarded<scriptfn::audioStop>},
    {"audioRestart", guarded<scriptfn::audioRestart>},
    {"setVolume", guarded<scriptfn::setVolume>},
    {"isPlaying", guarded<scriptfn::isPlaying>},
    {"lookOnMouseButtonDrag", guarded<scriptfn::lookOnMouseButtonDrag>},
};

// Takes Lua's error message off the stack and throws it.
[[noreturn]] void throwLuaError(lua_State* state) {
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    std::string message = text != nullptr ? std::string(text, length) : std::string("(error object is not a string)");
    lua_settop(state, -2);
    throw std::runtime_error(message);
}

// luaL_loadfile for a regular file only: the library's own read would wait
// forever on a FIFO. The chunk's name and the messages are the ones
// luaL_loadfile gives, so errors still start with "path:line:".
int loadScriptFile(lua_State* state, const std::string& path) {
    std::string code;
    platform::FileProblem problem;
    if (!platform::readRegularFile(path, code, problem)) {
        const char* step = problem.kind == platform::FileProblem::cannotRead ? "read" : "open";
        lua_pushfstring(state, "cannot %s %s: %s", step, path.c_str(), problem.reason().c_str());
        return LUA_ERRFILE;
    }
    // A first line that starts with '#' (an exec line) is skipped as
    // luaL_loadfile skips it, its line end kept so that line numbers hold;
    // a precompiled chunk after it starts right after that line end.
    if (!code.empty() && code[0] == '#') {
        code.erase(0, code.find('\n'));
        if (code.size() > 1 && code[1] == LUA_SIGNATURE[0]) code.erase(0, 1);
    }
    return luaL_loadbuffer(state, code.data(), code.size(), ("@" + path).c_str());
}

}  // namespace

void ScriptHost::registerLuaApi() {
    luaState = luaL_newstate();
    apiRegistered = true;
    luaL_openlibs(luaState);
    for (const ScriptFunction& entry : scriptFunctions) {
        lua_pushcclosure(luaState, entry.function, 0);
        lua_setfield(luaState, LUA_GLOBALSINDEX, entry.name);
    }
    registerKeyConstants();
}

void ScriptHost::registerKeyConstants() {
    for (size_t i = 0; i < keyCodes.size(); ++i) {
        lua_pushnumber(luaState, keyCodes[i]);
        lua_setfield(luaState, LUA_GLOBALSINDEX, keyNames[i].c_str());
    }
}

void ScriptHost::runLuaScript(std::string path, bool fromString, std::string code) {
    if (!apiRegistered) registerLuaApi();
    const int loaded = fromString ? luaL_loadstring(luaState, code.c_str()) : loadScriptFile(luaState, path);
    // A failed load or chunk is thrown like a failed call, instead of Lua's
    // unprotected-error path, which would end the process on the spot.
    if (loaded != 0 || lua_pcall(luaState, 0, LUA_MULTRET, 0) != 0) throwLuaError(luaState);
}

void ScriptHost::callLuaFunction(std::string name) {
    if (luaState == nullptr) {
        std::cout << "STATE IS NULL!!! ERROR!!" << std::endl;
        return;
    }
    lua_getfield(luaState, LUA_GLOBALSINDEX, name.c_str());
    if (lua_pcall(luaState, 0, 0, 0) != 0) throwLuaError(luaState);
}

void ScriptHost::closeLuaState() {
    if (luaState != nullptr) lua_close(luaState);
    luaState = nullptr;
    apiRegistered = false;
    std::cout << "closing lua state!" << std::endl;
}
