// The script host: one Lua 5.1 state in which a game's scripts run. The
// first run makes the state, opens the standard libraries and publishes the
// 30 script functions and the key constants as globals; later runs share it,
// so one script sees (and may replace) what another defined.
//
// Public operations:
//   ScriptHost::runLuaScript, callLuaFunction, closeLuaState,
//   registerLuaApi, registerKeyConstants
//
// Failures of a chunk or of a called function are thrown as
// std::runtime_error with Lua's message; the state stays usable.
#pragma once

#include <string>

struct lua_State;

// Its owner starts it with both fields cleared; it is used on the thread that
// drives the scripts (the main thread) only.
struct ScriptHost {
    void registerLuaApi();
    void registerKeyConstants();
    // Runs the file at path, or the text code when fromString is set; the
    // other one is ignored. Values the chunk returns stay on the Lua stack.
    void runLuaScript(std::string path, bool fromString, std::string code);
    // Calls the global function of that name without arguments or results;
    // before the first run it only writes that there is no state.
    void callLuaFunction(std::string name);
    // Ends the state; a later run would start a new one.
    void closeLuaState();

    lua_State* luaState = nullptr;
    bool apiRegistered = false;
};
