/*
 * Defines the storage and start values of the editor's shared state declared in the header, and
 * its output log. logOutput appends coloured lines to editorState.outputLog. drawOutputLog shows
 * them each frame in the "output" window, with a button that empties the log through
 * clearOutputLog.
 */
#include "editor/editor_state.h"

const ImVec4 errorColor(0.7f, 0.0f, 0.3f, 1.0f);
const ImVec4 whiteColor(1.0f, 1.0f, 1.0f, 1.0f);

// Each object below is a namespace-scope global, so it exists before main runs and lives for the
// whole process.
EditorState editorState;
pugi::xml_document projectDocument;
pugi::xml_document settingsDocument;
std::vector<SavedPosition> physicsTestPositions;
glm::vec3 editPosition(0.0f);
glm::vec3 editRotation(0.0f);
glm::vec3 editScale(0.0f);
glm::vec3 editColliderSize(0.0f);
float editMass = 0.0f;
std::string selectedProjectName;
std::string changelogText;
std::thread updateThread;
std::mutex commandMutex;

KorvaObject selectedObject;
std::vector<KorvaObject> deleteSelection;
std::vector<ScriptEntry> scriptList;
ScriptEntry scriptToDelete;
std::vector<CollisionPair> previousCollisions;
std::vector<CollisionPair> currentCollisions;

bool debugCam = false;
float debugCamSpeed = 2.5f;
float projectFov = 45.0f;
glm::vec3 projectCameraPosition(0.0f);
float appliedLookSensitivity = 0.1f;
float appliedFlySpeed = 2.5f;
// The pending values start equal to the applied ones, 0.1 and 2.5; the main loop feeds only the
// applied pair to the camera.
float pendingLookSensitivity = 0.1f;
float pendingFlySpeed = 2.5f;
int32_t themeMode = 0;
int32_t nextModelId = 0;

bool projectOpen = false;
bool projectLoaded = false;
bool cameraSettingsLoaded = false;
bool showPreferences = false;
bool showProjectSettings = false;
bool showCameraProperties = false;
bool showBuildMenu = false;
bool showCreateDialog = false;
bool deleteMode = false;
bool showScriptManager = false;
bool propertyEditorOpen = true;
bool showUnsavedDialog = false;
bool quitWithoutSaving = false;

// Each buffer has the size given in the header, so its start text plus terminator must fit;
// "KorvaObject" takes 12 of its 100 bytes.
char projectNameBuffer[projectNameBufferSize] = "";
char scriptNameBuffer[scriptNameBufferSize] = "name of script";
char modelFileBuffer[modelFileBufferSize] = "box.obj";
char objectNameBuffer[objectNameBufferSize] = "KorvaObject";

void logOutput(std::string text, ImVec4 colour) {
    // Nothing here drops lines: the log grows until clearOutputLog empties it.
    editorState.outputLog.push_back(LogLine{std::move(text), colour});
}

void clearOutputLog() {
    editorState.outputLog.clear();
}

void drawOutputLog() {
    // A start size, once per run; the user's size stays afterwards.
    ImGui::SetNextWindowSize(ImVec2(600.0f, 200.0f), ImGuiCond_Once);
    ImGui::Begin("output");
    for (const LogLine& line : editorState.outputLog) {
        // Log lines carry names and file paths: never a format string.
        ImGui::PushStyleColor(ImGuiCol_Text, line.colour);
        ImGui::TextUnformatted(line.text.c_str(), line.text.c_str() + line.text.size());
        ImGui::PopStyleColor();
    }
    // Clearing only after the loop leaves the vector unchanged while it is being iterated.
    if (ImGui::Button("Clear Output Log")) {
        clearOutputLog();
    }
    ImGui::End();
}
