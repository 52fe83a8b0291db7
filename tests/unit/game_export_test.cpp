// The game export: which folders it may rebuild, and what the export folder
// holds afterwards.
#include "editor/editor_state.h"
#include "editor/game_export.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// A run folder with the game runtime, a project "scene.xml" with its assets
// and another project's files that no export may touch. Each source folder
// has a sub-folder whose file must not reach the export, and the asset folder
// a FIFO, which is left out without being opened (that would wait for a
// writer).
class GameExportTest : public ::testing::Test {
protected:
    // Builds the layout relative to the working directory, which inRun has made the temporary run
    // folder, so every path here lands inside it.
    void SetUp() override {
        for (const char* dir : {"EngineBinaries/Shaders/old", "EngineBinaries/fonts", "EngineBinaries/Textures",
                                "EngineBinaries/notes", "Projects/assets/scene.xml/models",
                                "Projects/assets/keep.xml"})
            fs::create_directories(dir);
        writeFile("EngineBinaries/Game", "#!/bin/sh\n");
        // owner_all gives the runtime read, write and execute for its owner, so the export can be
        // checked for keeping the execute bit.
        fs::permissions("EngineBinaries/Game", fs::perms::owner_all);
        writeFile("EngineBinaries/readme.txt", "runtime");
        writeFile("EngineBinaries/Shaders/vert.spv", "vert");
        writeFile("EngineBinaries/Shaders/old/stale.spv", "stale");
        writeFile("EngineBinaries/fonts/Cousine-Regular.ttf", "font");
        writeFile("EngineBinaries/Textures/plain.jpg", "plain");
        writeFile("EngineBinaries/notes/todo.txt", "todo");
        writeFile("Projects/scene.xml", "<kvproj />");
        writeFile("Projects/assets/scene.xml/box.obj", "box");
        writeFile("Projects/assets/scene.xml/models/deep.obj", "deep");
        // mkfifo returns 0 on success; the FIFO sits among scene.xml's assets, so an export that
        // opened it would block.
        ASSERT_EQ(mkfifo("Projects/assets/scene.xml/pipe.obj", 0600), 0);
        writeFile("Projects/keep.xml", "<kvproj />");
        writeFile("Projects/assets/keep.xml/tree.obj", "tree");
        // Makes scene.xml the open project; its export folder is Projects/scene, the folder the
        // first test inspects.
        open("scene.xml");
    }
    // Resets the global editorState so the project chosen by one test does not carry into the
    // next.
    void TearDown() override { editorState = EditorState(); }

    // Sets the global project file and its path under Projects/, e.g. "scene.xml" gives
    // "Projects/scene.xml".
    static void open(const std::string& projectFile) {
        editorState.projectFile = projectFile;
        editorState.projectPath = "Projects/" + projectFile;
    }
    // Lists everything below folder relative to it, folders with a trailing slash, so an empty
    // folder still shows up and a file cannot pass for a folder of the same name.
    static std::set<std::string> filesBelow(const fs::path& folder) {
        std::set<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            files.insert(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
        return files;
    }

    // Declared before inRun, so the folder exists when inRun is built from its path; members are
    // destroyed in reverse order, so inRun goes first.
    testsupport::TempFolder run{"korva-export"};
    testsupport::WorkingFolder inRun{run.path()};
};

TEST_F(GameExportTest, TheFolderHoldsRuntimeProjectAssetsAndNameButNoSubFolderAndIsTheSameTwice) {
    // Runtime top-level files and its Shaders, fonts and Textures folders, the project file,
    // Game.txt and the flat assets. Shaders/old, notes/, assets/models and the FIFO are absent.
    const std::set<std::string> expected = {
        "Game", "readme.txt", "Shaders/", "Shaders/vert.spv", "fonts/", "fonts/Cousine-Regular.ttf",
        "Textures/", "Textures/plain.jpg", "scene.xml", "Game.txt", "assets/", "assets/box.obj"};

    // Fails the test instead of hanging if buildProject blocks, for instance on the FIFO.
    testsupport::FailIfStuck guard;
    buildProject();
    EXPECT_EQ(filesBelow("Projects/scene"), expected);
    // Game.txt holds the project file name without its extension.
    EXPECT_EQ(readFile("Projects/scene/Game.txt"), "scene");
    EXPECT_EQ(readFile("Projects/scene/scene.xml"), "<kvproj />");
    // The runtime's owner execute bit must survive the copy.
    EXPECT_NE(fs::status("Projects/scene/Game").permissions() & fs::perms::owner_exec, fs::perms::none);

    // What an earlier export or the user left in the folder goes.
    writeFile("Projects/scene/assets/removed.obj", "old");
    fs::create_directory("Projects/scene/saves");
    // Longer content than the export writes, so a Game.txt only partly overwritten would keep a
    // leftover tail and fail the check below.
    writeFile("Projects/scene/Game.txt", "something longer");
    buildProject();
    EXPECT_EQ(filesBelow("Projects/scene"), expected);
    EXPECT_EQ(readFile("Projects/scene/Game.txt"), "scene");
}

TEST_F(GameExportTest, AFolderThatIsNotAnExportOfItsOwnIsNeverRemoved) {
    writeFile("Projects/plainfile", "user data");
    // Project names whose export folder would be Projects/ itself, the shared assets folder, . or
    // .., the project file, or an existing plain file; buildProject must throw for each one.
    const struct {
        const char* projectFile;
        const char* folder;
    } cases[] = {
        {".xml", "Projects/"},               // every project
        {"assets.xml", "Projects/assets"},   // every project's assets
        {"..xml", "Projects/."},
        {"...xml", "Projects/.."},
        {"scene", "Projects/scene"},         // no extension: the project file itself
        {"plainfile.xml", "Projects/plainfile"},  // a file, not a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.projectFile);
        open(c.projectFile);
        // exportFolderFor drops the extension from the project path, e.g. "Projects/assets.xml"
        // gives "Projects/assets" and ".xml" gives "Projects/".
        EXPECT_EQ(exportFolderFor(editorState.projectPath), c.folder);
        EXPECT_THROW(buildProject(), std::runtime_error);
    }
    // checkExportFolder takes the folder and the project path. A nested folder, a path through ..,
    // and empty strings are refused; a name with an inner dot is accepted when it is the project
    // path minus its last extension.
    EXPECT_THROW(checkExportFolder("Projects/a/b", "Projects/a/b.xml"), std::runtime_error);
    EXPECT_THROW(checkExportFolder("Projects/../x", "Projects/../x.xml"), std::runtime_error);
    EXPECT_THROW(checkExportFolder("", ""), std::runtime_error);
    EXPECT_NO_THROW(checkExportFolder("Projects/my.scene", "Projects/my.scene.xml"));

    // After every refusal, the other project, its assets, the plain file and the open project's
    // file are all still there.
    EXPECT_EQ(readFile("Projects/keep.xml"), "<kvproj />");
    EXPECT_EQ(readFile("Projects/assets/keep.xml/tree.obj"), "tree");
    EXPECT_EQ(readFile("Projects/plainfile"), "user data");
    EXPECT_TRUE(fs::exists("Projects/scene.xml"));
}

TEST_F(GameExportTest, AMissingSourceFailsTheExport) {
    const struct {
        const char* label;
        const char* removed;
    } cases[] = {{"no runtime", "EngineBinaries"}, {"no asset folder", "Projects/assets/scene.xml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The source is moved aside and then back, so the second buildProject shows the failure
        // came only from the missing folder.
        const fs::path kept = run.path() / "kept";
        fs::rename(c.removed, kept);
        EXPECT_THROW(buildProject(), std::runtime_error);
        fs::rename(kept, c.removed);
        EXPECT_NO_THROW(buildProject());
    }
}

}  // namespace
