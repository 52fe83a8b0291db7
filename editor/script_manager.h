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
//   runCommandLocked(argv, exitCode)  worker body: runs argv under commandMutex, stores its exit code
//   scriptFilePath(name)         "Projects/assets/<project file>/<name>.lua"
//   isPlainScriptName(name)      letters and digits only (empty included)
//   scriptTemplate               the bytes of a new script file
//   showCreateScriptDialog, showDeleteScriptDialog, scriptNameRejected,
//   codeEditorMissing, codeEditorExitCode, scriptOwnerIndex
#pragma once

#include "editor/editor_state.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

extern bool showCreateScriptDialog;
extern bool showDeleteScriptDialog;
extern bool scriptNameRejected;
extern bool codeEditorMissing;             // never cleared during a run
// Written by the code-editor worker under commandMutex, read by the main
// thread every frame without it.
extern std::atomic<int32_t> codeEditorExitCode;
constexpr int32_t noCodeEditorExitCode = 65535;
extern int32_t scriptOwnerIndex;           // index in objectList; -1 none yet

extern const char scriptTemplate[];

void drawScriptManager();
void createScriptFile();
void deleteScript(const ScriptEntry& script);
void editScript(const ScriptEntry& script);
void runCommandLocked(const std::vector<std::string>& argv, std::atomic<int32_t>& exitCode);

std::string scriptFilePath(const std::string& name);
bool isPlainScriptName(const std::string& name);
