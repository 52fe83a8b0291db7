// The editor's working state: every process-wide record, document, flag,
// value and text buffer that the editor windows share on the main thread,
// with their start values, and the output log.
//
// Public operations:
//   logOutput(text, colour)   append one coloured line to the output log
//   clearOutputLog()          remove every line of the output log
//   drawOutputLog()           the "output" window (drawn by the scene windows)
//
// Everything here belongs to the main thread, except `commandMutex` and
// `updateThread`, which the code-editor runs and the update download use.
#pragma once

#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"

#include <imgui.h>
#include <glm/glm.hpp>
#include <pugixml.hpp>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One script of the open project: its name without ".lua" and the model id
// of the object that owns it.
struct ScriptEntry {
    std::string scriptName;
    int32_t objectModelId = -1;
};

// A live object's position when the physics test started, kept with the
// object's model id so that the end of the test finds the same object again
// whatever was created or deleted meanwhile.
struct SavedPosition {
    int32_t modelId = -1;
    glm::vec3 position{0.0f};
};

// One line of the output log.
struct LogLine {
    std::string text;
    ImVec4 colour = ImVec4(0.0f, 0.0f, 0.0f, 0.0f);
};

struct EditorState {
    std::string projectPath;           // "Projects/" + projectFile
    std::string projectFile;           // file name of the open project, with extension
    bool unsavedChanges = false;
    bool modelLoadErrorOpen = false;
    bool modelLoadErrorHandled = true;
    std::vector<LogLine> outputLog;
    bool updateAvailable = false;
};

// ---- colours --------------------------------------------------------------
extern const ImVec4 errorColor;   // (0.7, 0.0, 0.3, 1.0)
extern const ImVec4 whiteColor;   // (1.0, 1.0, 1.0, 1.0)

// ---- records and lists ----------------------------------------------------
extern EditorState editorState;
extern pugi::xml_document projectDocument;
extern pugi::xml_document settingsDocument;
extern std::vector<SavedPosition> physicsTestPositions;
extern glm::vec3 editPosition;
extern glm::vec3 editRotation;
extern glm::vec3 editScale;
extern glm::vec3 editColliderSize;
extern float editMass;
extern std::string selectedProjectName;
extern std::string changelogText;
extern std::thread updateThread;
extern std::mutex commandMutex;

// ---- values of the open project and of the preferences -------------------
// `gravity` (9.8) lives with the physics world, which reads it for every new world.
extern bool debugCam;                  // false
extern float debugCamSpeed;            // 2.5
extern float projectFov;               // 45
extern glm::vec3 projectCameraPosition;  // (0, 0, 0)
extern float appliedLookSensitivity;   // 0.1
extern float appliedFlySpeed;          // 2.5
extern float pendingLookSensitivity;   // 0.1
extern float pendingFlySpeed;          // 2.5
extern int32_t themeMode;              // 0; 1 dark, 0 light
extern int32_t nextModelId;            // 0

// ---- window flags -------------------------------------------------------------
extern bool projectOpen;
extern bool projectLoaded;
extern bool cameraSettingsLoaded;
extern bool showPreferences;
extern bool showProjectSettings;
extern bool showCameraProperties;
extern bool showBuildMenu;
extern bool showCreateDialog;
extern bool deleteMode;
extern bool showScriptManager;
extern bool propertyEditorOpen;        // true at start
extern bool showUnsavedDialog;
extern bool quitWithoutSaving;

// ---- text buffers of input fields (size includes the terminator) ---------
constexpr size_t projectNameBufferSize = 54;
constexpr size_t scriptNameBufferSize = 25;
constexpr size_t modelFileBufferSize = 100;
constexpr size_t objectNameBufferSize = 100;
extern char projectNameBuffer[projectNameBufferSize];   // ""
extern char scriptNameBuffer[scriptNameBufferSize];     // "name of script"
extern char modelFileBuffer[modelFileBufferSize];       // "box.obj"
extern char objectNameBuffer[objectNameBufferSize];     // "KorvaObject"

// ---- output log -------------------------------------------------------------
void logOutput(std::string text, ImVec4 colour);
void clearOutputLog();
void drawOutputLog();

// ---- state built on the scene, physics and script types -----------------
extern KorvaObject selectedObject;             // model id -1 = none selected
extern std::vector<KorvaObject> deleteSelection;
extern std::vector<ScriptEntry> scriptList;     // project-file order, then creation order
extern ScriptEntry scriptToDelete;             // named by the delete confirmation
extern std::vector<CollisionPair> previousCollisions;
extern std::vector<CollisionPair> currentCollisions;
