#include "editor/project_launcher.h"

#include "editor/editor_state.h"
#include "editor/name_button.h"
#include "editor/settings_file.h"
#include "engine/engine_context.h"
#include "engine/render/renderer.h"
#include "platform/platform.h"

#include <imgui.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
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

namespace {

fs::filesystem_error fileError(const char* what, const std::string& path, int error) {
    return fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A shipped file, read whole. Only a regular file: anything else could block
// the read or give bytes no project should start from.
std::string readShippedFile(const std::string& path) {
    std::string bytes;
    platform::FileProblem problem;
    if (!platform::readRegularFile(path, bytes, problem)) {
        const bool regular = problem.kind != platform::FileProblem::notRegular;
        throw fileError("cannot read the shipped file", path, regular ? problem.error : EINVAL);
    }
    return bytes;
}

// Creates path with the bytes, with the permissions of a new file of the
// user, never those of the file the bytes came from. False when something
// already stands at path (left as it is); raises when the file cannot be
// made or written, leaving none behind.
bool writeNewFile(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw fileError("cannot create", path, errno);
    }
    size_t written = 0;
    int error = 0;
    while (error == 0 && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        else written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(path.c_str());
        throw fileError("cannot write", path, error);
    }
    return true;
}

}  // namespace

void createProject(const std::string& name) {
    const std::string projectFilePath = "Projects/" + name + ".xml";
    const std::string assetFolder = "Projects/assets/" + name + ".xml";
    // The listing compares names exactly; this also catches a file that
    // differs only in letter case on a file system that ignores case, and
    // anything else already standing at that path.
    if (fs::exists(fs::symlink_status(projectFilePath))) {
        throw std::runtime_error(projectFilePath + " already exists");
    }
    // Everything that can be refused is refused before anything is made: a
    // project from a template that does not parse could never be saved.
    const std::string templatePath = "Settings/projecttemplate.xml";
    const std::string templateText = readShippedFile(templatePath);
    pugi::xml_document templateDocument;
    const pugi::xml_parse_result parsed = templateDocument.load_buffer(templateText.data(), templateText.size());
    if (!parsed) {
        throw std::runtime_error(templatePath + " is not a usable project template (" + parsed.description() +
                                 "): no project was created.");
    }
    const std::string box = readShippedFile("box.obj");

    const bool madeFolder = fs::create_directory(assetFolder);
    const std::string boxPath = assetFolder + "/box.obj";
    bool madeBox = false;
    try {
        // A box.obj left in an asset folder of an earlier project stays as it is.
        madeBox = writeNewFile(boxPath, box);
        if (!writeNewFile(projectFilePath, templateText)) throw std::runtime_error(projectFilePath + " already exists");
    } catch (...) {
        // A failed creation leaves nothing of its own behind.
        std::error_code ignored;
        if (madeBox) fs::remove(boxPath, ignored);
        if (madeFolder) fs::remove(assetFolder, ignored);
        throw;
    }
}

bool openProject(const std::string& fileName) {
    editorState.projectFile = fileName;
    const std::string path = "Projects/" + fileName;
    {
        // Only a regular file: opening a FIFO to see whether it can be read
        // would wait for a writer.
        platform::FileProblem problem;
        if (!platform::opensAsRegularFile(path, problem)) return false;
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
