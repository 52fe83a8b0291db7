// Script files: the bytes a new script gets, its records in the list and the
// project file, which files a deletion may touch, and the code-editor runs.
#include "editor/editor_state.h"
#include "editor/script_manager.h"
#include "scene_fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

// Found by argument lookup from the assertions, so beside ScriptEntry.
static bool operator==(const ScriptEntry& a, const ScriptEntry& b) {
    return a.scriptName == b.scriptName && a.objectModelId == b.objectModelId;
}

namespace {

const char* const kProject =
    "<kvproj/><settings/>"
    "<Scripting><script file=\"keep\" object=\"1\"/><script file=\"moved\" object=\"x\"/></Scripting>"
    "<camera/>";

// A project "scene.xml" opened from the test's folder, which is also the
// working directory, with its asset folder beside it.
class ScriptManagerTest : public testsupport::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        scriptList.clear();
        showDeleteScriptDialog = false;
        loadProject(kProject);
        fs::create_directories(assets);
        selectedObject = KorvaObject();
        selectedObject.setModelId(3);
    }
    void TearDown() override {
        scriptList.clear();
        SceneTest::TearDown();
    }

    std::string create(const char* name) {
        std::strcpy(scriptNameBuffer, name);
        testing::internal::CaptureStdout();
        createScriptFile();
        return testing::internal::GetCapturedStdout();
    }
    void remove(const ScriptEntry& script) {
        testing::internal::CaptureStdout();
        deleteScript(script);
        testing::internal::GetCapturedStdout();
    }
    std::string savedProject() const { return testsupport::readFile(editorState.projectPath); }

    testsupport::WorkingFolder cwd{folder.path()};
    const fs::path assets = folder / "Projects" / "assets" / "scene.xml";
};

TEST_F(ScriptManagerTest, TheProjectsScriptsAreListedInFileOrder) {
    const std::vector<ScriptEntry> expected = {{"keep", 1}, {"moved", 0}};
    EXPECT_EQ(scriptList, expected);
}

TEST_F(ScriptManagerTest, CreatingWritesTheTemplateAndRecordsTheScriptOnce) {
    EXPECT_EQ(create("hello"), "creating new script: hello\n");
    EXPECT_EQ(testsupport::readFile(assets / "hello.lua"),
              "-- >>> KorvaEngine Lua Script File <<< \n"
              "\n"
              "--Enter code here that will run on application startup\n"
              "\n"
              "function frame()\n"
              "--Enter code here that will run every frame.\n"
              "--IMPORTANT: This code might not be called at the same frequency in all machines and "
              "depends on the speed of the machine itself.\n"
              "end");
    EXPECT_EQ(scriptList.back(), (ScriptEntry{"hello", 3}));
    EXPECT_NE(savedProject().find("<script file=\"hello\" object=\"3\" />"), std::string::npos)
        << savedProject();
    EXPECT_FALSE(editorState.unsavedChanges);

    // Anything standing at the path is refused, and nothing else changes:
    // the script again, a FIFO (which must not be waited on), a link to
    // nowhere (which must not be followed to make its target), and files of
    // the user's that this user cannot read: one of another user's (which
    // must not be removed) and a write-only one (which must not be emptied).
    // Root reads anything, so those two are tried as user nobody.
    testsupport::writeFile(assets / "hello.lua", "user code");
    ASSERT_EQ(mkfifo((assets / "piped.lua").c_str(), 0600), 0);
    fs::create_symlink("nowhere.lua", assets / "linked.lua");
    testsupport::writeFile(assets / "locked.lua", "user code");
    testsupport::writeFile(assets / "writeonly.lua", "user code");
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod((assets / "locked.lua").c_str(), root ? 0600 : 0000), 0);
    ASSERT_EQ(::chmod((assets / "writeonly.lua").c_str(), 0200), 0);
    if (root) {
        ASSERT_EQ(::chown((assets / "writeonly.lua").c_str(), 65534, 65534), 0);
    }
    // The asset folder is nobody's to write into, as the user's own would be.
    for (fs::path part = assets; part != folder.path().parent_path(); part = part.parent_path())
        ASSERT_EQ(::chmod(part.c_str(), 0777), 0);

    const struct {
        const char* name;
        bool unreadable;
    } standing[] = {{"hello", false}, {"piped", false}, {"linked", false}, {"locked", true}, {"writeonly", true}};
    testsupport::FailIfStuck guard;
    for (const auto& entry : standing) {
        SCOPED_TRACE(entry.name);
        editorState.outputLog.clear();
        const size_t scripts = scriptList.size();
        const std::string saved = savedProject();
        // What is printed, then the output log.
        const auto attempt = [&] {
            std::string said = create(entry.name);
            for (const LogLine& line : editorState.outputLog) said += line.text + "\n";
            return said;
        };
        std::string output;
        if (entry.unreadable) {
            const int exitCode = testsupport::runWithoutRoot([&] { std::cout << attempt(); }, output);
            if (exitCode == testsupport::kRootKept) {
                std::cout << "not tried: root cannot be given up here\n";
                continue;
            }
            ASSERT_EQ(exitCode, 0);
        } else {
            output = attempt();
        }
        EXPECT_EQ(output, "Script file already exists!\n");
        EXPECT_EQ(scriptList.size(), scripts);
        EXPECT_EQ(savedProject(), saved);
    }
    EXPECT_EQ(testsupport::readFile(assets / "hello.lua"), "user code");
    EXPECT_TRUE(fs::is_fifo(assets / "piped.lua"));
    EXPECT_TRUE(fs::is_symlink(assets / "linked.lua"));
    EXPECT_FALSE(fs::exists(assets / "nowhere.lua"));
    for (const char* kept : {"locked.lua", "writeonly.lua"}) {
        ASSERT_EQ(::chmod((assets / kept).c_str(), 0600), 0);
        EXPECT_EQ(testsupport::readFile(assets / kept), "user code") << kept;
    }
}

TEST_F(ScriptManagerTest, AProjectWithoutScriptingKeepsItsNewScript) {
    for (const char* project : {"<kvproj/><settings/><camera/>", "<kvproj/><settings/>"}) {
        SCOPED_TRACE(project);
        scriptList.clear();
        loadProject(project);
        create("kept");
        const std::string saved = savedProject();
        EXPECT_NE(saved.find("<script file=\"kept\" object=\"3\" />"), std::string::npos) << saved;
        // The element stands before the camera, as in a project made from a template.
        if (std::strstr(project, "camera"))
            EXPECT_LT(saved.find("<Scripting>"), saved.find("<camera"));
        scriptList.clear();
        loadProject(saved.c_str());
        EXPECT_EQ(scriptList, (std::vector<ScriptEntry>{{"kept", 3}}));
        std::filesystem::remove(assets / "kept.lua");
    }
}

TEST_F(ScriptManagerTest, AScriptThatCannotBeWrittenIsNotRecorded) {
    fs::remove_all(assets);
    const std::string saved = savedProject();
    create("lost");
    ASSERT_EQ(editorState.outputLog.size(), 1u);
    EXPECT_EQ(editorState.outputLog[0].text, "can't access the output file! Failed to create new script!");
    EXPECT_EQ(scriptList.size(), 2u);
    EXPECT_EQ(savedProject(), saved);
}

TEST_F(ScriptManagerTest, DeletionTouchesOnlyPlainNamesInTheAssetFolderAndDropsTheRecordsAnyway) {
    fs::create_directories(assets / "sub");
    struct Case {
        std::string name;
        fs::path file;  // where the name's path leads
        bool deleted;
    };
    const Case cases[] = {
        {"Plain9", assets / "Plain9.lua", true},
        {"", assets / ".lua", true},
        {"../victim", assets.parent_path() / "victim.lua", false},
        {"../../victim", folder / "Projects" / "victim.lua", false},
        {"sub/victim", assets / "sub" / "victim.lua", false},
        {"a b", assets / "a b.lua", false},
        {"dot.ted", assets / "dot.ted.lua", false},
    };
    for (const Case& c : cases) {
        testsupport::writeFile(c.file, "x");
        scriptList.push_back(ScriptEntry{c.name, 3});
        projectDocument.child("Scripting").append_child("script").append_attribute("file") = c.name.c_str();
        showDeleteScriptDialog = true;

        remove(ScriptEntry{c.name, 3});

        EXPECT_EQ(fs::exists(c.file), !c.deleted) << c.name;
        const std::vector<ScriptEntry> left = {{"keep", 1}, {"moved", 0}};
        EXPECT_EQ(scriptList, left) << c.name;
        EXPECT_FALSE(showDeleteScriptDialog);
        EXPECT_EQ(savedProject().find("file=\"" + c.name + "\""), std::string::npos) << c.name;
    }
    EXPECT_NE(savedProject().find("file=\"keep\""), std::string::npos);

    // A missing file is no obstacle to removing the records.
    remove(ScriptEntry{"keep", 1});
    EXPECT_EQ(scriptList.size(), 1u);
    EXPECT_EQ(savedProject().find("file=\"keep\""), std::string::npos);
}

// Two quick "Edit"s: the second command waits for the first, which fails
// before it. The fallback opens the script of each failed command in turn,
// not the one clicked last. Nothing is printed on the way.
TEST_F(ScriptManagerTest, EachFailedEditGivesTheFallbackItsOwnScript) {
    const std::string code = folder.write("code", "#!/bin/sh\nsleep 0.5\nexit 1\n");
    fs::permissions(code, fs::perms::owner_all);
    const std::string path = std::getenv("PATH");
    setenv("PATH", (folder.path().string() + ":" + path).c_str(), 1);

    testing::internal::CaptureStdout();
    editScript(ScriptEntry{"first", 3});
    editScript(ScriptEntry{"second", 3});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<std::string> opened;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (opened.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        if (std::optional<std::string> script = codeEditorOutcome.takeFailedScript()) opened.push_back(*script);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    setenv("PATH", path.c_str(), 1);
    const std::vector<std::string> expected = {"Projects/assets/scene.xml/first.lua",
                                               "Projects/assets/scene.xml/second.lua"};
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(codeEditorOutcome.takeFailedScript(), std::nullopt) << "a failure is taken once";
}

TEST(CodeEditorCommand, RunsOneAtATimeAndStoresTheExitCode) {
    struct Case {
        std::vector<std::string> argv;
        int32_t exitCode;
    };
    const Case cases[] = {
        {{"sh", "-c", "exit 0"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"no-such-code-editor-here", "x.lua"}, 127},  // cannot be started: not 0
    };
    for (const Case& c : cases) {
        CodeEditorOutcome outcome;
        std::unique_lock<std::mutex> held(commandMutex);
        std::thread worker([&] { runCommandLocked(c.argv, outcome); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(outcome.exitCode, noCodeEditorExitCode) << "ran while another command held the mutex";
        held.unlock();
        worker.join();
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.argv[0];
    }
}

}  // namespace
