// Lua script files of scene objects: created from a fixed template in the open
// project's asset folder, recorded in the project file's Scripting element,
// listed per object in the "Script Manager" window, opened in an outside code
// editor and deleted there. The editor never runs a script.
//
// Public operations:
//   drawScriptManager()          the delete confirmation, the manager window and the
//                                create dialog (the editor frame calls it last)
//   createScriptFile()           the script named by scriptNameBuffer, for selectedObject
//   deleteScript(script)         what "Continue..." does: file, list entry, Scripting child, save
//   editScript(script)           "Edit": the code editor on the script, on a worker thread
//   runCommandLocked(argv, outcome)  worker body: runs argv under commandMutex, stores its
//                                exit code with its script (last argument) in outcome
//   CodeEditorOutcome::takeFailedScript()  the script of a failed command, once
//   scriptFilePath(name)         "Projects/assets/<project file>/<name>.lua"
//   isPlainScriptName(name)      letters and digits only (empty included)
//   scriptTemplate               the bytes of a new script file
//   showCreateScriptDialog, showDeleteScriptDialog, scriptNameRejected,
//   codeEditorMissing, codeEditorOutcome, scriptOwnerIndex
#pragma once

#include "editor/editor_state.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

constexpr int32_t noCodeEditorExitCode = 65535;

// The last code-editor command's exit code and the script it was run on. A
// second "Edit" may start its command before the main thread has seen the
// first one fail, so the script travels with the code: the worker stores
// both under `mutex`. The main thread reads `exitCode` every frame without
// any lock, and takes `mutex` only once a command has failed.
struct CodeEditorOutcome {
    std::atomic<int32_t> exitCode{noCodeEditorExitCode};
    std::mutex mutex;
    std::string script;

    // The script of the failed command, once: the exit code goes back to
    // none. Nothing while no command has failed since.
    std::optional<std::string> takeFailedScript();
};

extern bool showCreateScriptDialog;
extern bool showDeleteScriptDialog;
extern bool scriptNameRejected;
extern bool codeEditorMissing;             // never cleared during a run
extern CodeEditorOutcome codeEditorOutcome;
extern int32_t scriptOwnerIndex;           // index in objectList; -1 none yet

extern const char scriptTemplate[];

void drawScriptManager();
void createScriptFile();
void deleteScript(const ScriptEntry& script);
void editScript(const ScriptEntry& script);
void runCommandLocked(const std::vector<std::string>& argv, CodeEditorOutcome& outcome);

std::string scriptFilePath(const std::string& name);
bool isPlainScriptName(const std::string& name);
