#include "editor/project_launcher.h"

#include "editor/editor_state.h"
#include "editor/name_button.h"
#include "editor/settings_file.h"
#include "engine/engine_context.h"
#include "engine/render/renderer.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

bool settingsLoaded = false;
bool createMode = false;
bool projectCreated = false;
bool nameClash = false;
bool openRequested = false;
bool openFailed = false;
std::string launcherError;

namespace {

const ImVec4 createdColor(0.3f, 1.0f, 0.3f, 1.0f);

void printLine(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

bool endsInXml(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    return dot != std::string::npos && fileName.compare(dot + 1, std::string::npos, "xml") == 0;
}

void showLauncherError() {
    if (!launcherError.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, errorColor);
        ImGui::TextWrapped("%s", launcherError.c_str());
        ImGui::PopStyleColor();
    }
}

// Create mode. Returns false when the frame must end right away (a clash).
bool drawCreateMode() {
    if (projectCreated) {
        ImGui::TextColored(createdColor, "Project was successfully created!");
        return true;
    }

    ImGui::InputText("Enter project name (only characters a-z allowed)", projectNameBuffer,
                     projectNameBufferSize);
    char* clean = sanitizeName(projectNameBuffer);
    // Never longer than the buffer's text, so it always fits.
    std::strcpy(projectNameBuffer, clean);
    std::free(clean);

    if (ImGui::Button("Create!")) {
        const std::string name = projectNameBuffer;
        const std::string fileName = name + ".xml";
        try {
            for (const std::string& existing : listProjectFiles()) {
                if (existing == fileName) {
                    printLine("FOUND SAME NAME!");
                    nameClash = true;
                    return false;
                }
            }
            printLine("creating project!");
            createProject(name);
            projectCreated = true;
            launcherError.clear();
        } catch (const std::exception& error) {
            launcherError = error.what();
        }
    }

    if (nameClash) {
        ImGui::SameLine(180.0f);
        ImGui::TextColored(errorColor,
                           "NOTE: project name cannot equal that of another project! "
                           "Project creation canceled!");
    }
    return true;
}

void drawListMode() {
    ImGui::Text("Project list");

    std::vector<std::string> projects;
    std::string listError;
    try {
        projects = listProjectFiles();
    } catch (const std::exception& error) {
        listError = error.what();
    }

    int index = 0;
    for (const std::string& fileName : projects) {
        // The file name is shown whole, also one holding "##".
        ImGui::PushID(index);
        const bool clicked = nameButton(fileName.c_str(), ImVec2(400.0f, 50.0f));
        ImGui::PopID();
        if (clicked) {
            selectedProjectName = fileName;
            openRequested = true;
        }
        ++index;
    }
    if (projects.empty()) {
        ImGui::TextColored(errorColor, "No projects found! Create one!");
    }
    if (!listError.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, errorColor);
        ImGui::TextWrapped("%s", listError.c_str());
        ImGui::PopStyleColor();
    }
    if (openFailed) {
        ImGui::Text("Failed to open file.");
    }

    if (openRequested) {
        openRequested = false;
        if (openProject(selectedProjectName)) {
            launcherError.clear();
        } else {
            openFailed = true;
        }
    }
}

}  // namespace

char* sanitizeName(const std::string& text) {
    std::string letters;
    letters.reserve(text.size());
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters.push_back(static_cast<char>(c));
    }
    return duplicateString(letters.c_str());
}

std::vector<std::string> listProjectFiles() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("Projects/")) {
        // Only files count: the asset folders live one level down, and a
        // folder that happens to end in ".xml" is not a project.
        std::error_code ignored;
        if (!entry.is_regular_file(ignored)) continue;
        std::string fileName = entry.path().filename().string();
        if (endsInXml(fileName)) names.push_back(std::move(fileName));
    }
    return names;
}

void createProject(const std::string& name) {
    const std::string projectFilePath = "Projects/" + name + ".xml";
    const std::string assetFolder = "Projects/assets/" + name + ".xml";
    // The listing compares names exactly; this also catches a file that
    // differs only in letter case on a file system that ignores case, and
    // anything else already standing at that path.
    if (fs::exists(fs::symlink_status(projectFilePath))) {
        throw std::runtime_error(projectFilePath + " already exists");
    }
    fs::create_directory(assetFolder);
    // A box.obj left in an asset folder of an earlier project stays as it is.
    fs::copy_file("box.obj", assetFolder + "/box.obj", fs::copy_options::skip_existing);
    fs::copy_file("Settings/projecttemplate.xml", projectFilePath, fs::copy_options::none);
}

bool openProject(const std::string& fileName) {
    editorState.projectFile = fileName;
    const std::string path = "Projects/" + fileName;
    {
        std::ifstream test(path);
        if (!test.is_open()) return false;
    }
    editorState.projectPath = path;
    printLine("found a readable .kvproj (or .xml) file!");
    projectOpen = true;
    return true;
}

void windowCloseCallback(GLFWwindow* window) {
    if (!projectOpen) return;
    propertyEditorOpen = false;
    if (editorState.unsavedChanges && !quitWithoutSaving) {
        glfwSetWindowShouldClose(window, GLFW_FALSE);
        showUnsavedDialog = true;
    }
}

void drawProjectLauncher() {
    if (!settingsLoaded) {
        glfwSetWindowCloseCallback(engineContext.window, windowCloseCallback);
        loadEditorSettings();
        settingsLoaded = true;
    }

    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::Begin("Load a project", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse);

    // Whatever goes wrong with the file system, the window is ended and the
    // frame finishes; the user reads the error in the launcher.
    try {
        const bool wasCreateMode = createMode;
        ImGui::Checkbox("Create a project", &createMode);
        if (createMode != wasCreateMode) {
            projectCreated = false;
            nameClash = false;
            launcherError.clear();
        }
        ImGui::SameLine(static_cast<float>(static_cast<int>(io.DisplaySize.x)) - 300.0f);
        ImGui::Text("F1 to toggle dark/light mode");
        ImGui::NewLine();
        ImGui::NewLine();
        ImGui::NewLine();

        if (createMode) {
            if (drawCreateMode()) showLauncherError();
        } else {
            drawListMode();
            showLauncherError();
        }
    } catch (const std::exception& error) {
        launcherError = error.what();
    }
    ImGui::End();
}
