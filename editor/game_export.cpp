/*
 * Exports the open project into a folder next to its file. buildProject first checks the target
 * with checkExportFolder, then removes and remakes it. It copies the runtime files and their
 * Shaders, fonts and Textures sub-folders, the project file and the project's assets, and writes
 * Game.txt. drawBuildMenu calls it through exportWithNotes, which turns a runtime error into false
 * and sets buildFilesInUse for the red notes; only a successful export can start the game.
 */
#include "editor/game_export.h"

#include "editor/editor_state.h"
#include "engine/render/gpu_resources.h"
#include "platform/platform.h"

#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace fs = std::filesystem;

// Kept across frames: a failed export sets it and the next successful one clears it.
bool buildFilesInUse = false;

namespace {

const char* const engineBinariesFolder = "EngineBinaries";
const char* const projectsPrefix = "Projects/";

// Copies the files directly inside `from`; folders inside it are left out.
void copyFilesDirectlyInside(const fs::path& from, const fs::path& to) {
    // directory_iterator throws filesystem_error, which is a runtime_error, when `from` is
    // missing, so a missing runtime folder aborts the export.
    for (const fs::directory_entry& entry : fs::directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

std::string cutBeforeLastDot(const std::string& text) {
    const size_t dot = text.rfind('.');
    // Example: "Projects/demo.xml" gives "Projects/demo"; a text with no dot comes back whole.
    return dot == std::string::npos ? text : text.substr(0, dot);
}

}  // namespace

std::string exportFolderFor(const std::string& projectPath) { return cutBeforeLastDot(projectPath); }

void checkExportFolder(const std::string& folder, const std::string& projectPath) {
    const std::string prefix = projectsPrefix;
    // A folder outside Projects/ gets an empty name and is refused; "Projects/demo" gives "demo",
    // while "Projects/a/b" gives "a/b", which is refused for its slash.
    const std::string name = folder.compare(0, prefix.size(), prefix) == 0 ? folder.substr(prefix.size()) : "";
    // A project path with no dot yields a folder equal to the path itself, and the last test
    // refuses it, so the project file is never removed.
    if (name.empty() || name == "." || name == ".." || name == "assets" ||
        name.find('/') != std::string::npos || folder == projectPath) {
        throw std::runtime_error("refusing to rebuild \"" + folder +
                                 "\": an export folder must be a sub-folder of Projects/ of its own");
    }
    // symlink_status does not follow links, so a symbolic link counts as not a folder and is
    // refused; a folder that does not exist yet passes.
    const fs::file_status status = fs::symlink_status(folder);
    if (fs::exists(status) && !fs::is_directory(status))
        throw std::runtime_error("refusing to rebuild \"" + folder + "\": it is not a folder");
}

std::string gameStartCommand(const std::string& folder) { return "cd \"" + folder + "\" && ./Game"; }

void buildProject() {
    const std::string folder = exportFolderFor(editorState.projectPath);
    std::cout << "building files to: " << folder << std::endl;
    // The check must come before remove_all, because every step below assumes the folder may be
    // erased.
    checkExportFolder(folder, editorState.projectPath);

    fs::remove_all(folder);
    fs::create_directory(folder);
    copyFilesDirectlyInside(engineBinariesFolder, folder);
    for (const char* sub : {"/Shaders", "/fonts", "/Textures"}) {
        fs::create_directory(folder + sub);
        copyFilesDirectlyInside(std::string(engineBinariesFolder) + sub, folder + sub);
    }

    const std::string projectTarget = folder + "/" + editorState.projectFile;
    std::cout << projectTarget << std::endl;
    fs::copy_file(editorState.projectPath, projectTarget, fs::copy_options::overwrite_existing);

    fs::create_directories(folder + "/assets");
    // The assets come from the same folder the renderer loads textures from: "Projects/assets/"
    // plus the project file name.
    copyFilesDirectlyInside(projectsPrefix + std::string("assets/") + editorState.projectFile, folder + "/assets");

    std::ofstream gameTxt(folder + "/Game.txt", std::ios::binary | std::ios::trunc);
    // Example: project file "demo.xml" writes "demo", with no line end.
    gameTxt << cutBeforeLastDot(editorState.projectFile);
    gameTxt.close();
    // Closing first flushes the text, so a failed open or write shows in the stream state and is
    // thrown.
    if (!gameTxt) throw std::runtime_error("could not write " + folder + "/Game.txt");
}

namespace {

// True when the export succeeded; a failure shows the red notes until the
// next success.
bool exportWithNotes() {
    try {
        buildProject();
    } catch (const std::runtime_error& error) {
        std::cout << "build failed: " << error.what() << std::endl;
        buildFilesInUse = true;
        return false;
    }
    buildFilesInUse = false;
    return true;
}

}  // namespace

void drawBuildMenu() {
    const std::string folder = exportFolderFor(editorState.projectPath);
    ImGui::SetNextWindowSize(ImVec2(550.0f, 300.0f), ImGuiCond_Always);
    ImGui::Begin("Build Menu", &showBuildMenu);
    ImGui::TextUnformatted("Platform: linux 64 bit");
    if (ImGui::Button("Build for selected platform")) exportWithNotes();
    // Because of the && order, the export runs only on a click, and the game starts only when the
    // export succeeded.
    if (ImGui::Button("Build for selected platform and run") && exportWithNotes()) {
        std::cout << gameStartCommand(folder) << std::endl;
        // The printed line only shows the start; the game itself is started as "./Game" in the
        // export folder through the platform layer.
        platform::runCommandDetached({"./Game"}, true, folder);
    }
    ImGui::NewLine();
    ImGui::NewLine();
    ImGui::TextColored(ImVec4(0.3f, 1.0f, 0.3f, 1.0f), "%s", ("building to folder: " + folder).c_str());
    ImGui::SameLine();
    // The export folder is a relative path, so it is joined to the executable's folder before it
    // is opened.
    if (ImGui::Button("Open Build folder")) openInExplorer(platform::executableFolder() + "/" + folder);
    if (buildFilesInUse) {
        // Wrapped: the first note is wider than the window's fixed width.
        ImGui::PushStyleColor(ImGuiCol_Text, errorColor);
        ImGui::TextWrapped("%s", "Files in use! Please close the running KorvaEngine applications!");
        ImGui::TextWrapped("%s", "(THEY MAY TAKE LONGER TO CLOSE IN THE BACKGROUND)");
        ImGui::PopStyleColor();
    }
    ImGui::End();
}
