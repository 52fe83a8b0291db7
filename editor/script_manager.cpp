#include "editor/script_manager.h"

#include "editor/project_file.h"
#include "editor/project_launcher.h"
#include "engine/scene/korva_object.h"
#include "platform/platform.h"

#include <imgui.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

bool showCreateScriptDialog = false;
bool showDeleteScriptDialog = false;
bool scriptNameRejected = false;
bool codeEditorMissing = false;
CodeEditorOutcome codeEditorOutcome;
int32_t scriptOwnerIndex = -1;

// Eight lines, "\n" line ends, none after the last.
const char scriptTemplate[] =
    "-- >>> KorvaEngine Lua Script File <<< \n"
    "\n"
    "--Enter code here that will run on application startup\n"
    "\n"
    "function frame()\n"
    "--Enter code here that will run every frame.\n"
    "--IMPORTANT: This code might not be called at the same frequency in all machines and depends on "
    "the speed of the machine itself.\n"
    "end";

namespace {

constexpr const char* defaultScriptName = "name of script";

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Refuses every typed character but a letter, so that digits, punctuation and
// blanks vanish as they are typed; the buffer is also cut to its letters every frame.
int keepLettersOnly(ImGuiInputTextCallbackData* data) {
    return data->EventChar < 128 && isAsciiLetter(static_cast<char>(data->EventChar)) ? 0 : 1;
}

void sanitizeScriptNameBuffer() {
    char* letters = sanitizeName(scriptNameBuffer);
    std::strncpy(scriptNameBuffer, letters, scriptNameBufferSize - 1);
    scriptNameBuffer[scriptNameBufferSize - 1] = '\0';
    std::free(letters);
}

void drawDeleteConfirmation() {
    showCreateScriptDialog = false;
    const std::string title = "Delete Script: " + scriptToDelete.scriptName;
    ImGui::Begin(title.c_str());
    ImGui::TextUnformatted("Are you sure you want to continue? This action may not be undone...");
    if (ImGui::Button("Continue...")) deleteScript(scriptToDelete);
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) showDeleteScriptDialog = false;
    ImGui::End();
}

void drawCreateDialog() {
    ImGui::Begin("Create New Script");
    ImGui::InputText("Name", scriptNameBuffer, scriptNameBufferSize,
                     ImGuiInputTextFlags_CharsNoBlank | ImGuiInputTextFlags_CallbackCharFilter,
                     keepLettersOnly);
    sanitizeScriptNameBuffer();
    if (scriptNameRejected)
        ImGui::TextColored(errorColor, "%s", "Script name may only consist of 'A-Z' and '0-9'");
    if (ImGui::Button("Create")) {
        scriptNameRejected = !isPlainScriptName(scriptNameBuffer);
        if (std::strcmp(scriptNameBuffer, defaultScriptName) != 0 && !scriptNameRejected) {
            createScriptFile();
            showCreateScriptDialog = false;
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) showCreateScriptDialog = false;
    ImGui::End();
}

void drawScriptRows() {
    int row = 0;
    for (size_t i = 0; i < scriptList.size(); ++i) {
        if (scriptList[i].objectModelId != selectedObject.getModelId()) continue;
        const ScriptEntry& script = scriptList[i];
        ImGui::PushID(row++);
        ImGui::AlignTextToFramePadding();  // the name level with its buttons
        ImGui::Bullet();
        ImGui::SameLine();
        ImGui::TextUnformatted(script.scriptName.c_str());
        ImGui::SameLine();
        ImGui::TextUnformatted("  -- Lua Script File");
        ImGui::SameLine();
        if (ImGui::Button("Edit")) editScript(script);
        ImGui::SameLine();
        if (ImGui::Button("Delete")) {
            showDeleteScriptDialog = true;
            scriptToDelete = script;
        }
        if (codeEditorMissing) {
            ImGui::TextColored(errorColor, "%s", "ERROR: visual studio code installation not found! ");
            ImGui::TextColored(errorColor, "%s", "Will open all scripts in the default text editor instead!");
        }
        ImGui::NewLine();
        ImGui::PopID();
    }
}

}  // namespace

std::string scriptFilePath(const std::string& name) {
    return "Projects/assets/" + editorState.projectFile + "/" + name + ".lua";
}

bool isPlainScriptName(const std::string& name) {
    for (char c : name) {
        if (!isAsciiLetter(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::optional<std::string> CodeEditorOutcome::takeFailedScript() {
    const auto failed = [this] {
        const int32_t code = exitCode;
        return code != noCodeEditorExitCode && code != 0;
    };
    if (!failed()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    // Again under the lock: a later command may have stored its own code,
    // and its script with it, meanwhile.
    if (!failed()) return std::nullopt;
    exitCode = noCodeEditorExitCode;
    return script;
}

void runCommandLocked(const std::vector<std::string>& argv, CodeEditorOutcome& outcome) {
    std::lock_guard<std::mutex> lock(commandMutex);
    // A program that cannot be started counts as a failed one.
    const int32_t exitCode = platform::runCommand(argv);
    std::lock_guard<std::mutex> outcomeLock(outcome.mutex);
    outcome.script = argv.back();
    outcome.exitCode = exitCode;
}

void editScript(const ScriptEntry& script) {
    platform::startDetachedThread(
        [argv = std::vector<std::string>{"code", scriptFilePath(script.scriptName)}]() {
            runCommandLocked(argv, codeEditorOutcome);
        },
        true);
}

void createScriptFile() {
    const std::string name = scriptNameBuffer;
    const std::string path = scriptFilePath(name);
    // Whatever stands at the path is the user's, whether this user can read
    // it or not (a write-only file, a FIFO, a link to nowhere): it is never
    // opened, emptied or removed here.
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
        logOutput("Script file already exists!", errorColor);
        return;
    }
    std::cout << "creating new script: " << name << std::endl;
    // Created only where nothing stands, so the file is this call's own and
    // may be removed again when it cannot be written whole.
    platform::FileProblem problem;
    const int fd = platform::openRegularFile(path, problem, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) {
        const bool standing = problem.error == EEXIST || problem.kind == platform::FileProblem::notRegular;
        if (standing)
            logOutput("Script file already exists!", errorColor);
        else
            logOutput("can't access the output file! Failed to create new script!", errorColor);
        return;
    }
    const size_t templateSize = sizeof scriptTemplate - 1;
    FILE* out = fdopen(fd, "wb");
    bool written = out != nullptr && std::fwrite(scriptTemplate, 1, templateSize, out) == templateSize;
    if (out != nullptr)
        written = std::fclose(out) == 0 && written;
    else
        ::close(fd);
    if (!written) {
        // A half-written file would block the name for good ("already exists").
        std::remove(path.c_str());
        logOutput("can't access the output file! Failed to create new script!", errorColor);
        return;
    }
    const int32_t owner = selectedObject.getModelId();
    pugi::xml_node scripting = projectDocument.child("Scripting");
    if (!scripting) {
        // Without the element the file would exist but the saved project would
        // not know it, and the script would be gone from the next opening.
        // It goes where a template puts it: before the camera.
        const pugi::xml_node camera = projectDocument.child("camera");
        scripting = camera ? projectDocument.insert_child_before("Scripting", camera)
                           : projectDocument.append_child("Scripting");
    }
    pugi::xml_node script = scripting.append_child("script");
    script.append_attribute("file") = name.c_str();
    script.append_attribute("object") = owner;
    scriptList.push_back(ScriptEntry{name, owner});
    saveProject();
}

void deleteScript(const ScriptEntry& script) {
    // A name read from a project file can hold anything ("../../x"): only a
    // plain name stays inside the asset folder. The records go either way.
    if (isPlainScriptName(script.scriptName)) {
        platform::deleteFile(scriptFilePath(script.scriptName));
    } else {
        std::cout << "not deleting a script file whose name is not letters and digits: "
                  << script.scriptName << std::endl;
    }
    for (auto entry = scriptList.begin(); entry != scriptList.end(); ++entry) {
        if (entry->scriptName == script.scriptName) {
            scriptList.erase(entry);
            break;
        }
    }
    pugi::xml_node scripting = projectDocument.child("Scripting");
    pugi::xml_node element = scripting.find_child_by_attribute("script", "file", script.scriptName.c_str());
    if (element) scripting.remove_child(element);
    saveProject();
    showDeleteScriptDialog = false;
}

void drawScriptManager() {
    if (deleteMode) showScriptManager = false;
    if (showDeleteScriptDialog) drawDeleteConfirmation();
    if (!showScriptManager) return;

    const bool dialogShown = showCreateScriptDialog || showDeleteScriptDialog;
    ImGui::SetNextWindowSize(ImVec2(600.0f, 600.0f), ImGuiCond_Always);
    ImGui::Begin("Script Manager", dialogShown ? nullptr : &showScriptManager);

    if (selectedObject.getModelId() != -1) {
        for (size_t i = 0; i < objectList.size(); ++i) {
            if (objectList[i].getModelId() == selectedObject.getModelId()) {
                scriptOwnerIndex = static_cast<int32_t>(i);
                break;
            }
        }
    }
    std::string heading = "Scriping manager for object: ";
    if (scriptOwnerIndex != -1) heading += objectList[static_cast<size_t>(scriptOwnerIndex)].getObjectName();
    ImGui::TextUnformatted(heading.c_str());

    if (showCreateScriptDialog) drawCreateDialog();

    if (ImGui::Button("Create NEW script file")) showCreateScriptDialog = true;
    ImGui::TextUnformatted("______________________________");

    if (std::optional<std::string> failed = codeEditorOutcome.takeFailedScript()) {
        platform::runCommandDetached({"xdg-open", *failed}, true);
        codeEditorMissing = true;
    }

    drawScriptRows();
    ImGui::End();
}
