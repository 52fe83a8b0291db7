// The script host: the key constants every new state receives, one state
// shared by every run, the stack after runs and calls, and script errors
// that come back as exceptions with Lua's message instead of ending the
// process.
#include "engine/script/key_constants.h"
#include "engine/script/script_host.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace {

// Fixture giving each test a fresh ScriptHost; the tests reach into host.luaState directly with
// the Lua C API to read globals and stack heights.
class ScriptHostTest : public ::testing::Test {
protected:
    // Closing the state prints a line (the "closed" case below expects "closing lua state!"), so
    // that output is captured and dropped to keep the test log quiet.
    void TearDown() override {
        testing::internal::CaptureStdout();
        host.closeLuaState();
        testing::internal::GetCapturedStdout();
    }

    // Pushes the global, reads it as text, then pops the one slot it pushed so the stack height is
    // unchanged; a nil, table or function global gives "(not text)", while a number comes back as
    // its text.
    std::string globalText(const char* name) {
        lua_getfield(host.luaState, LUA_GLOBALSINDEX, name);
        const char* text = lua_tostring(host.luaState, -1);
        std::string value = text != nullptr ? text : "(not text)";
        lua_pop(host.luaState, 1);
        return value;
    }

    ScriptHost host;
};

TEST_F(ScriptHostTest, PublishesTheKeyConstantsAsNumbers) {
    // An empty text chunk (the second argument true selects the text over the path) is enough to
    // create the state and publish the constants.
    host.runLuaScript("", true, "");
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"_KEY_SPACE", 32},        {"_KEY_0", 48},           {"_KEY_A", 65},
        {"_KEY_Z", 90},            {"_KEY_ESCAPE", 256},     {"_KEY_F25", 314},
        {"_KEY_KP_EQUAL", 336},    {"_KEY_LEFT_CONTROL", 341}, {"_KEY_LEFT_SUPER", 343},
        {"_KEY_MENU", 348},        {"_MOUSE_BUTTON_LEFT", 0}, {"_MOUSE_BUTTON_RIGHT", 1},
    };
    // Each check pops the field it pushed, and the name is streamed into the message so a failure
    // says which constant broke.
    for (const auto& c : cases) {
        lua_getfield(host.luaState, LUA_GLOBALSINDEX, c.name);
        EXPECT_EQ(lua_type(host.luaState, -1), LUA_TNUMBER) << c.name;
        EXPECT_EQ(lua_tonumber(host.luaState, -1), c.code) << c.name;
        lua_pop(host.luaState, 1);
    }

    // keyCodes and keyNames run in parallel with 121 entries each; a set of the same size proves
    // the names unique, and code 342 is absent from the codes.
    ASSERT_EQ(keyCodes.size(), 121u);
    ASSERT_EQ(keyNames.size(), 121u);
    EXPECT_EQ(std::set<std::string>(keyNames.begin(), keyNames.end()).size(), 121u);
    EXPECT_EQ(std::set<int>(keyCodes.begin(), keyCodes.end()).count(342), 0u) << "left Alt has no constant";
    // Only the left and right mouse buttons are published, so the middle one reads as nil.
    lua_getfield(host.luaState, LUA_GLOBALSINDEX, "_MOUSE_BUTTON_MIDDLE");
    EXPECT_TRUE(lua_isnil(host.luaState, -1));
    lua_pop(host.luaState, 1);
}

TEST_F(ScriptHostTest, LaterRunsShareTheStateAndRegisterNothingAgain) {
    // The script overwrites _KEY_A; the second run still seeing 'mine', on the same lua_State
    // pointer, shows a later run neither makes a new state nor registers the constants again.
    host.runLuaScript("", true, "_KEY_A = 'mine'; function frame() return 1 end");
    lua_State* first = host.luaState;
    host.runLuaScript("", true, "seen = _KEY_A .. ' ' .. type(frame)");
    EXPECT_EQ(host.luaState, first);
    EXPECT_EQ(globalText("seen"), "mine function");
}

TEST_F(ScriptHostTest, RunsEitherTheFileOrTheTextAndIgnoresTheOther) {
    testsupport::TempFolder folder("korva-script");
    const std::string file = folder.write("script.lua", "from = 'file'");
    // With the flag true the missing path is never opened; with it false the text, which is not
    // Lua, is never compiled.
    host.runLuaScript(folder.file("missing.lua"), true, "from = 'text'");
    EXPECT_EQ(globalText("from"), "text");
    host.runLuaScript(file, false, "this is not lua");
    EXPECT_EQ(globalText("from"), "file");
}

TEST_F(ScriptHostTest, ChunkResultsStayAndCallsLeaveTheStackAsItWas) {
    host.runLuaScript("", true, "function frame() local t = {} t[1] = 2 end function broken() error('no') end");
    // The height is taken after the defining run; "return 1, 2" leaves its two results behind, so
    // the height grows by exactly 2.
    const int base = lua_gettop(host.luaState);
    host.runLuaScript("", true, "return 1, 2");
    EXPECT_EQ(lua_gettop(host.luaState), base + 2);

    const int before = lua_gettop(host.luaState);
    // A successful call leaves nothing behind, and a throwing call also restores the height it
    // started from.
    host.callLuaFunction("frame");
    EXPECT_EQ(lua_gettop(host.luaState), before);
    EXPECT_THROW(host.callLuaFunction("broken"), std::runtime_error);
    EXPECT_EQ(lua_gettop(host.luaState), before);
}

// None of these may end the process: each comes back as an exception that
// carries Lua's message, and the state goes on working.
TEST_F(ScriptHostTest, ScriptErrorsComeBackWithLuasMessage) {
    testsupport::TempFolder folder("korva-script");
    const std::string badFile = folder.write("bad.lua", "x = = 1");
    // The exec line is skipped, and the line numbers still count it.
    const std::string execLine = folder.write("exec.lua", "#!/usr/bin/lua\nx = = 1");
    const std::string fifo = folder.file("pipe.lua");
    // Opening a FIFO for reading can block waiting for a writer, so the guard is set up before any
    // case touches it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    testsupport::FailIfStuck guard;
    // The function is defined from text, so its run-time error names the chunk by that text, as
    // the "error in frame" case expects.
    host.runLuaScript("", true, "function frame() error('frame broke') end");
    const struct {
        const char* what;
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {"syntax error in text", [&] { host.runLuaScript("", true, "x = = 1"); },
         "[string \"x = = 1\"]:1: unexpected symbol near '='"},
        {"syntax error in a file", [&] { host.runLuaScript(badFile, false, ""); },
         badFile + ":1: unexpected symbol near '='"},
        {"run-time error at the top level", [&] { host.runLuaScript("", true, "local t = nil; t.x = 1"); },
         "[string \"local t = nil; t.x = 1\"]:1: attempt to index local 't' (a nil value)"},
        {"missing file", [&] { host.runLuaScript(folder.file("none.lua"), false, ""); },
         "cannot open " + folder.file("none.lua") + ": No such file or directory"},
        {"exec line", [&] { host.runLuaScript(execLine, false, ""); }, execLine + ":2: unexpected symbol near '='"},
        {"FIFO", [&] { host.runLuaScript(fifo, false, ""); }, "cannot open " + fifo + ": not a regular file"},
        {"folder", [&] { host.runLuaScript(folder.path().string(), false, ""); },
         "cannot open " + folder.path().string() + ": not a regular file"},
        {"error in frame", [&] { host.callLuaFunction("frame"); },
         "[string \"function frame() error('frame broke') end\"]:1: frame broke"},
        {"no such function", [&] { host.callLuaFunction("nothing"); }, "attempt to call a nil value"},
    };
    // Each case starts from "(nothing thrown)" so a missing exception shows up as a wrong message;
    // the height stays 0 because the defining run left nothing and a failure must not leave its
    // error message on the stack.
    for (const auto& c : cases) {
        std::string message = "(nothing thrown)";
        try {
            c.run();
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(lua_gettop(host.luaState), 0) << c.what;
    }
    // After nine failures the same state still runs a chunk and keeps its globals.
    host.runLuaScript("", true, "after = 'still working'");
    EXPECT_EQ(globalText("after"), "still working");
}

TEST_F(ScriptHostTest, CallsWithoutAStateOnlySaySo) {
    const struct {
        const char* what;
        std::function<void()> before;
        const char* output;
    } cases[] = {
        {"never run", [] {}, "STATE IS NULL!!! ERROR!!\n"},
        {"closed", [&] { host.runLuaScript("", true, "function frame() end"); host.closeLuaState(); },
         "closing lua state!\nSTATE IS NULL!!! ERROR!!\n"},
    };
    for (const auto& c : cases) {
        // Capture starts before the setup step so the "closed" case includes the closing line;
        // with no state, callLuaFunction only prints and throws nothing.
        testing::internal::CaptureStdout();
        c.before();
        host.callLuaFunction("frame");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
    }
}

}  // namespace
