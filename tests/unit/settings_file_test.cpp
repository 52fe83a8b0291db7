// The preferences file: reading with missing or bad values, "Apply" after
// "Reset to defaults", the F1 theme switch, and the guard that keeps an
// unread file from being overwritten.
#include "editor/editor_state.h"
#include "editor/settings_file.h"
#include "engine/engine_context.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Runs each test in a folder of its own with a "Settings/" folder, as the
// program runs in its run folder.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories("Settings");
        settingsDocument.reset();
        settingsFileRead = false;
        themeMode = 0;
        appliedLookSensitivity = pendingLookSensitivity = 0.1f;
        appliedFlySpeed = pendingFlySpeed = 2.5f;
        engineContext.renderer.darkTheme = true;
    }
    void writeSettings(const std::string& text) { writeFile(settingsFilePath, text); }
    std::string settingsText() { return readFile(settingsFilePath); }

    testsupport::TempFolder folder{"korva-settings"};
    testsupport::WorkingFolder inFolder{folder.path()};
};

struct ReadCase {
    const char* label;
    const char* fileText;  // nullptr: no file at all
    float sens;
    float speed;
};

TEST_F(SettingsFileTest, ReadingTakesDefaultsForBadValuesAndHoldsTheRestToTheSliderRanges) {
    const ReadCase cases[] = {
        {"both values", "<s><Camera sens=\"0.5\" speed=\"10\"/><theme theme=\"dark\"/></s>", 0.5f, 10.0f},
        {"no file", nullptr, 0.1f, 2.5f},
        {"empty file", "", 0.1f, 2.5f},
        {"broken xml", "<s><Camera sens=\"0.5\" speed=\"10\"", 0.1f, 2.5f},
        {"no Camera", "<s><theme theme=\"dark\"/></s>", 0.1f, 2.5f},
        {"camera in lower case", "<s><camera sens=\"0.5\" speed=\"10\"/></s>", 0.1f, 2.5f},
        {"no sens", "<s><Camera speed=\"7\"/></s>", 0.1f, 7.0f},
        {"no speed", "<s><Camera sens=\"0.3\"/></s>", 0.3f, 2.5f},
        {"words", "<s><Camera sens=\"fast\" speed=\"slow\"/></s>", 0.1f, 2.5f},
        {"empty texts", "<s><Camera sens=\"\" speed=\"\"/></s>", 0.1f, 2.5f},
        {"leading number counts", "<s><Camera sens=\"0.25abc\" speed=\"4 m/s\"/></s>", 0.25f, 4.0f},
        {"not finite", "<s><Camera sens=\"nan\" speed=\"inf\"/></s>", 0.1f, 2.5f},
        {"out of range", "<s><Camera sens=\"1e999\" speed=\"-1e999\"/></s>", 0.1f, 2.5f},
        // Held to what the "Preferences" sliders offer.
        {"far above the ranges", "<s><Camera sens=\"1e30\" speed=\"3e38\"/></s>", 1.0f, 40.0f},
        {"below the ranges", "<s><Camera sens=\"0.001\" speed=\"-7\"/></s>", 0.02f, 0.0f},
        {"negative sensitivity", "<s><Camera sens=\"-5\" speed=\"40\"/></s>", 0.02f, 40.0f},
        {"the ranges' ends", "<s><Camera sens=\"0.02\" speed=\"0\"/></s>", 0.02f, 0.0f},
        {"Camera not first", "<s><theme theme=\"x\"/><Camera sens=\"0.6\" speed=\"6\"/></s>", 0.6f, 6.0f},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(settingsFilePath);
        if (c.fileText) writeSettings(c.fileText);
        settingsDocument.reset();
        appliedLookSensitivity = pendingLookSensitivity = -1.0f;
        appliedFlySpeed = pendingFlySpeed = -1.0f;

        loadEditorSettings();

        EXPECT_FLOAT_EQ(pendingLookSensitivity, c.sens);
        EXPECT_FLOAT_EQ(appliedLookSensitivity, c.sens);
        EXPECT_FLOAT_EQ(pendingFlySpeed, c.speed);
        EXPECT_FLOAT_EQ(appliedFlySpeed, c.speed);
    }
}

TEST_F(SettingsFileTest, ApplyAfterResetWritesDefaultsAndKeepsTheRestInOrder) {
    writeSettings(
        "<?xml version=\"1.0\"?>\n"
        "<Prefs version=\"3\" owner=\"me\">\n"
        "\t<Camera speed=\"10\" extra=\"kept\" sens=\"0.5\" />\n"
        "\t<Window width=\"800\" height=\"600\" />\n"
        "\t<theme theme=\"light\" />\n"
        "\t<Recent>\n\t\t<Item name=\"a\" />\n\t\t<Item name=\"b\" />\n\t</Recent>\n"
        "</Prefs>\n");
    loadEditorSettings();
    ASSERT_TRUE(settingsFileRead);

    resetPreferences();
    // A reset alone changes nothing in use and nothing in the file.
    EXPECT_FLOAT_EQ(appliedLookSensitivity, 0.5f);
    EXPECT_FLOAT_EQ(appliedFlySpeed, 10.0f);
    EXPECT_NE(settingsText().find("sens=\"0.5\""), std::string::npos);

    applyPreferences();
    EXPECT_FLOAT_EQ(appliedLookSensitivity, 0.1f);
    EXPECT_FLOAT_EQ(appliedFlySpeed, 2.5f);
    EXPECT_EQ(settingsText(),
              "<?xml version=\"1.0\"?>\n"
              "<Prefs version=\"3\" owner=\"me\">\n"
              "\t<Camera speed=\"2.500000\" extra=\"kept\" sens=\"0.100000\" />\n"
              "\t<Window width=\"800\" height=\"600\" />\n"
              "\t<theme theme=\"light\" />\n"
              "\t<Recent>\n\t\t<Item name=\"a\" />\n\t\t<Item name=\"b\" />\n\t</Recent>\n"
              "</Prefs>\n");
    // The write went through a temporary file that is gone again.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator("Settings")) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFileTest, ApplyWritesIntoTheFirstChildAndAddsNothing) {
    const std::string text =
        "<?xml version=\"1.0\"?>\n"
        "<s>\n"
        "\t<theme theme=\"dark\" />\n"
        "\t<Camera sens=\"0.5\" speed=\"10\" />\n"
        "</s>\n";
    writeSettings(text);
    loadEditorSettings();
    pendingLookSensitivity = 0.9f;
    applyPreferences();
    // The first child has no sens or speed: nothing is created.
    EXPECT_EQ(settingsText(), text);
    EXPECT_FLOAT_EQ(appliedLookSensitivity, 0.9f);
}

TEST_F(SettingsFileTest, F1SwitchAlternatesAndRecordsTheTheme) {
    writeSettings("<s><Camera sens=\"0.1\" speed=\"2.5\"/><theme theme=\"light\"/></s>");
    loadEditorSettings();

    // The first switch of a run selects dark, which the renderer already shows.
    switchTheme();
    EXPECT_EQ(themeMode, 1);
    EXPECT_TRUE(engineContext.renderer.darkTheme);
    EXPECT_NE(settingsText().find("<theme theme=\"dark\" />"), std::string::npos);

    switchTheme();
    EXPECT_EQ(themeMode, 0);
    EXPECT_FALSE(engineContext.renderer.darkTheme);
    EXPECT_NE(settingsText().find("<theme theme=\"light\" />"), std::string::npos);
}

TEST_F(SettingsFileTest, SwitchWithoutThemeElementStillSwitchesAndWritesTheRest) {
    writeSettings("<s><Camera sens=\"0.1\" speed=\"2.5\"/></s>");
    loadEditorSettings();
    switchTheme();
    switchTheme();
    EXPECT_FALSE(engineContext.renderer.darkTheme);
    EXPECT_EQ(settingsText(),
              "<?xml version=\"1.0\"?>\n<s>\n\t<Camera sens=\"0.1\" speed=\"2.5\" />\n</s>\n");
}

TEST_F(SettingsFileTest, AFileThatWasNotReadIsNeverWritten) {
    const std::string original = "<s><Camera sens=\"0.4\" speed=\"4\"/><theme theme=\"light\"/></s>";
    writeSettings(original);

    // F1 before the launcher's first frame (or in the update window).
    switchTheme();
    switchTheme();
    applyPreferences();
    EXPECT_EQ(settingsText(), original);
    EXPECT_FALSE(engineContext.renderer.darkTheme);  // the display still switches

    // A file that does not parse is not replaced by what was understood of it.
    const std::string broken = "<s><Camera sens=\"0.4\" speed=\"4\"/><theme theme=\"light\">";
    writeSettings(broken);
    loadEditorSettings();
    EXPECT_FALSE(settingsFileRead);
    switchTheme();
    applyPreferences();
    EXPECT_EQ(settingsText(), broken);
}

// Anything but a regular file is refused at once with its reason, gives the
// defaults and is left where it stands.
TEST_F(SettingsFileTest, ASettingsFileThatIsNoRegularFileIsRefusedAndLeftAlone) {
    const struct {
        const char* what;
        void (*make)(const char* path);
        bool (*stillThere)(const fs::path& path);
    } cases[] = {
        {"FIFO", [](const char* path) { ASSERT_EQ(mkfifo(path, 0600), 0); },
         [](const fs::path& path) { return fs::is_fifo(path); }},
        {"folder", [](const char* path) { fs::create_directory(path); },
         [](const fs::path& path) { return fs::is_directory(path); }},
    };
    testsupport::FailIfStuck guard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(settingsFilePath);
        c.make(settingsFilePath);
        appliedLookSensitivity = pendingLookSensitivity = -1.0f;

        testing::internal::CaptureStdout();
        loadEditorSettings();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "settings file parse result: not a regular file\n"
                  "settings file: Camera sens is missing or not a number, using 0.100000\n"
                  "settings file: Camera speed is missing or not a number, using 2.500000\n");
        EXPECT_FALSE(settingsFileRead);
        EXPECT_FLOAT_EQ(appliedLookSensitivity, 0.1f);

        switchTheme();
        applyPreferences();
        EXPECT_TRUE(c.stillThere(settingsFilePath));
    }
}

// The "Preferences" window itself, in a user-interface context without a
// renderer, clicked the way the mouse does it.
class PreferencesWindowTest : public SettingsFileTest {
protected:
    void SetUp() override {
        SettingsFileTest::SetUp();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        unsigned char* pixels;
        int width, height;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        SettingsFileTest::TearDown();
    }
    void frame(ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        drawPreferences();
        ImGui::Render();
    }
    void click(ImVec2 at) {
        // A new window is laid out unseen on its first frame and can be
        // hovered from the frame after it has been drawn.
        frame(at, false);
        frame(at, false);
        frame(at, true);
        frame(at, false);
    }
    // The default 13-pixel font is 7 pixels wide per character: the window's
    // first row holds "Apply" (x 8..51) and "Reset to defaults" (x 59..186), y 27..46.
    const ImVec2 applyButton{29.0f, 36.0f};
    const ImVec2 resetButton{122.0f, 36.0f};
};

TEST_F(PreferencesWindowTest, ResetThenApplyWritesTheDefaults) {
    writeSettings("<s><Camera sens=\"0.5\" speed=\"10\"/><theme theme=\"dark\"/></s>");
    loadEditorSettings();
    showPreferences = true;

    click(resetButton);
    EXPECT_FLOAT_EQ(pendingLookSensitivity, 0.1f);
    EXPECT_FLOAT_EQ(pendingFlySpeed, 2.5f);
    EXPECT_FLOAT_EQ(appliedLookSensitivity, 0.5f);
    EXPECT_NE(settingsText().find("sens=\"0.5\""), std::string::npos);

    click(applyButton);
    EXPECT_FLOAT_EQ(appliedLookSensitivity, 0.1f);
    EXPECT_FLOAT_EQ(appliedFlySpeed, 2.5f);
    EXPECT_EQ(settingsText(),
              "<?xml version=\"1.0\"?>\n<s>\n\t<Camera sens=\"0.100000\" speed=\"2.500000\" />\n"
              "\t<theme theme=\"dark\" />\n</s>\n");
}

TEST_F(PreferencesWindowTest, DrawsNothingWhileHidden) {
    writeSettings("<s><Camera sens=\"0.5\" speed=\"10\"/></s>");
    loadEditorSettings();
    showPreferences = false;
    click(resetButton);
    EXPECT_FLOAT_EQ(pendingLookSensitivity, 0.5f);
}

}  // namespace
