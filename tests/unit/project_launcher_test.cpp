// The launcher's file work: name cleaning, the project listing, creating a
// project (never over an existing one) and opening one.
#include "editor/editor_state.h"
#include "editor/project_launcher.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

std::string sanitized(const std::string& text) {
    char* copy = sanitizeName(text);
    std::string result = copy;
    std::free(copy);
    return result;
}

// Only bytes A to Z and a to z survive, in order; digits, spaces, punctuation, path separators and
// every byte above 127 are dropped, so a name of only digits becomes empty.
TEST(SanitizeName, KeepsOnlyAsciiLettersInOrder) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"my-scene 2", "myscene"},
        {"Garden", "Garden"},
        {"", ""},
        {"2024", ""},
        {"ZZ top_99!", "ZZtop"},
        {"a.b/c\\d", "abcd"},              // no path separators or dots survive
        {"../../etc", "etc"},
        {"caf\xc3\xa9s", "cafs"},           // UTF-8 bytes above 127 go
        {std::string("x\x80y\xffz"), "xyz"},
        {"@AZ[`az{", "AZaz"},              // the neighbours of both letter ranges
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sanitized(c.input), c.expected);
    }
}

// Runs each test in a run-folder-like directory of its own.
class LauncherFilesTest : public ::testing::Test {
protected:
    // editorState and projectOpen are globals shared with other tests, so they are reset here
    // along with the shipped template and box.obj.
    void SetUp() override {
        fs::create_directories("Projects/assets");
        fs::create_directories("Settings");
        writeFile("Settings/projecttemplate.xml", kTemplate);
        writeFile("box.obj", kBox);
        editorState = EditorState();
        projectOpen = false;
    }

    // Listing order is not relied on, so names are sorted before comparing.
    static std::vector<std::string> sortedProjects() {
        std::vector<std::string> names = listProjectFiles();
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr const char* kTemplate = "<kvproj />\n<settings />\n";
    static constexpr const char* kBox = "v 0 0 0\n";
    // Members are built in declaration order, so folder exists before inFolder receives its path.
    testsupport::TempFolder folder{"korva-launcher"};
    testsupport::WorkingFolder inFolder{folder.path()};
};

// Only regular files directly inside Projects whose name ends in exactly ".xml" are listed, ".xml"
// alone included; folders named like that, other extensions, upper-case XML and nested files are
// not.
TEST_F(LauncherFilesTest, ListsOnlyFilesEndingInXml) {
    writeFile("Projects/garden.xml", "");
    writeFile("Projects/a.b.xml", "");
    writeFile("Projects/.xml", "");
    writeFile("Projects/notes.txt", "");
    writeFile("Projects/xml", "");
    writeFile("Projects/old.XML", "");   // the extension is compared exactly
    writeFile("Projects/backup.xml.bak", "");
    fs::create_directory("Projects/old");
    fs::create_directory("Projects/folder.xml");
    writeFile("Projects/assets/nested.xml", "");

    EXPECT_EQ(sortedProjects(), (std::vector<std::string>{".xml", "a.b.xml", "garden.xml"}));
}

// Without the Projects folder, listing and creating both throw filesystem_error, and creating
// leaves no project file.
TEST_F(LauncherFilesTest, MissingProjectsFolderRaisesTheFileSystemError) {
    fs::remove_all("Projects");
    EXPECT_THROW(listProjectFiles(), fs::filesystem_error);
    EXPECT_THROW(createProject("garden"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists("Projects/garden.xml"));
}

// The asset folder takes the full project file name, ".xml" included.
TEST_F(LauncherFilesTest, CreatesProjectFileAndAssetFolderFromTheShippedFiles) {
    createProject("garden");
    EXPECT_EQ(readFile("Projects/garden.xml"), kTemplate);
    EXPECT_TRUE(fs::is_directory("Projects/assets/garden.xml"));
    EXPECT_EQ(readFile("Projects/assets/garden.xml/box.obj"), kBox);
    EXPECT_EQ(sortedProjects(), std::vector<std::string>{"garden.xml"});

    // An empty name makes the project ".xml".
    createProject("");
    EXPECT_EQ(readFile("Projects/.xml"), kTemplate);
    EXPECT_TRUE(fs::exists("Projects/assets/.xml/box.obj"));
}

// An existing project file makes creation throw before the asset folder is made.
TEST_F(LauncherFilesTest, NeverOverwritesAnExistingProjectFile) {
    writeFile("Projects/garden.xml", "the user's work");
    EXPECT_ANY_THROW(createProject("garden"));
    EXPECT_EQ(readFile("Projects/garden.xml"), "the user's work");
    EXPECT_FALSE(fs::exists("Projects/assets/garden.xml"));
}

TEST_F(LauncherFilesTest, RefusedCreationsLeaveNothingBehindAndSayWhy) {
    // The address of this array marks the FIFO case and is compared by pointer; its empty text is
    // never written.
    static const char fifo[] = "";  // the template is a FIFO
    const struct {
        const char* what;
        const char* templateText;  // nullptr: no template file
        bool boxPresent;
        const char* messageHolds;
    } cases[] = {
        {"missing template", nullptr, true, "projecttemplate.xml"},
        {"empty template", "", true, "not a usable project template"},
        {"corrupt template", "<kvproj><settings", true, "not a usable project template"},
        {"missing box.obj", kTemplate, false, "box.obj"},
        // A shipped file that is no regular file is never read (a FIFO would
        // hold the launcher until something wrote into it).
        {"FIFO template", fifo, true, "cannot read the shipped file: Invalid argument"},
    };
    // Held across the loop because opening the FIFO template for reading would wait for a writer.
    testsupport::FailIfStuck guard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove("Settings/projecttemplate.xml");
        if (c.templateText == fifo)
            ASSERT_EQ(mkfifo("Settings/projecttemplate.xml", 0600), 0);
        else if (c.templateText)
            writeFile("Settings/projecttemplate.xml", c.templateText);
        fs::remove("box.obj");
        if (c.boxPresent) writeFile("box.obj", kBox);
        try {
            createProject("garden");
            ADD_FAILURE() << "created";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.messageHolds), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists("Projects/garden.xml"));
        EXPECT_FALSE(fs::exists("Projects/assets/garden.xml"));
    }

    // A model the user already put in the asset folder stays, whatever happens.
    writeFile("box.obj", kBox);
    fs::remove("Settings/projecttemplate.xml");
    fs::create_directories("Projects/assets/garden.xml");
    writeFile("Projects/assets/garden.xml/box.obj", "user's box");
    EXPECT_THROW(createProject("garden"), fs::filesystem_error);
    EXPECT_EQ(readFile("Projects/assets/garden.xml/box.obj"), "user's box");
    writeFile("Settings/projecttemplate.xml", kTemplate);
    createProject("garden");
    EXPECT_EQ(readFile("Projects/garden.xml"), kTemplate);
    EXPECT_EQ(readFile("Projects/assets/garden.xml/box.obj"), "user's box");
}

// Copies get owner write permission even when the shipped files lack it.
TEST_F(LauncherFilesTest, ReadOnlyShippedFilesMakeAnOrdinaryWritableProject) {
    fs::permissions("Settings/projecttemplate.xml", fs::perms::owner_read | fs::perms::group_read);
    fs::permissions("box.obj", fs::perms::owner_read);
    createProject("garden");
    for (const char* made : {"Projects/garden.xml", "Projects/assets/garden.xml/box.obj"}) {
        SCOPED_TRACE(made);
        EXPECT_NE(fs::status(made).permissions() & fs::perms::owner_write, fs::perms::none);
    }
    EXPECT_EQ(readFile("Projects/garden.xml"), kTemplate);
}

// Missing and FIFO files both make openProject return false with projectOpen off and projectPath
// empty, though projectFile already holds the requested name.
TEST_F(LauncherFilesTest, OpeningTestsReadabilityBeforeMarkingTheProjectOpen) {
    // The FIFO is made once, before the loop, and stays for the later cases.
    ASSERT_EQ(mkfifo("Projects/piped.xml", 0600), 0);
    testsupport::FailIfStuck guard;
    for (const char* unreadable : {"missing.xml", "piped.xml"}) {
        SCOPED_TRACE(unreadable);
        EXPECT_FALSE(openProject(unreadable));
        EXPECT_FALSE(projectOpen);
        EXPECT_EQ(editorState.projectFile, unreadable);  // keeps the new name
        EXPECT_EQ(editorState.projectPath, "");
    }

    writeFile("Projects/garden.xml", kTemplate);
    EXPECT_TRUE(openProject("garden.xml"));
    EXPECT_TRUE(projectOpen);
    EXPECT_EQ(editorState.projectFile, "garden.xml");
    EXPECT_EQ(editorState.projectPath, "Projects/garden.xml");
}

}  // namespace
