#include "editor/editor_frame.h"

#include "editor/editor_state.h"
#include "editor/game_export.h"
#include "editor/object_creation.h"
#include "editor/physics_test.h"
#include "editor/project_camera_window.h"
#include "editor/project_launcher.h"
#include "editor/property_editor.h"
#include "editor/scene_window.h"
#include "editor/script_manager.h"
#include "editor/settings_file.h"
#include "editor/toolbar.h"
#include "editor/update.h"
#include "engine/engine_context.h"

namespace {

// The scene editor's windows, in their drawing order. A flag that a window
// changes takes effect for the windows after it in this same call. The order:
//   1. the running physics test's step, before any window;
//   2. unless a script dialog is open:
//      toolbar, scene windows and property editor (or, in delete mode, the
//      delete-objects window instead of those three); the model-load error
//      window; the create-object dialog; the project camera's one-time read;
//      camera properties; build menu; project settings;
//   3. the script manager, last, on every frame.
void drawSceneEditor() {
    if (!deleteMode) {
        drawToolbar();
        drawSceneWindows();
        drawPropertyEditor(selectedObject);
    } else {
        drawDeleteObjects();
    }
    if (editorState.modelLoadErrorOpen) drawLoadErrorWindow();
    if (showCreateDialog) drawCreateObjectDialog();
    if (!cameraSettingsLoaded) loadCameraSettings();
    if (showCameraProperties) drawCameraProperties();
    if (showBuildMenu) drawBuildMenu();
    if (showProjectSettings) drawProjectSettings();
}

}  // namespace

void drawEditorFrame() {
    // F1 works on every screen, also before the settings file is read.
    toggleThemeOnF1();

    if (!projectOpen) {
        // The update window and the launcher each fill the window: the scene
        // under them is not drawn.
        engineContext.renderer.coverScene();
        // An offered update replaces the launcher for the rest of the run.
        if (editorState.updateAvailable) {
            drawUpdateWindow();
            return;
        }
        drawProjectLauncher();
        // No object is selected when the scene editor first shows.
        selectedObject.modelId = -1;
        return;
    }
    if (physicsTestRunning) stepPhysicsTest();
    // An open script dialog hides every window but the script manager's.
    if (!showCreateScriptDialog && !showDeleteScriptDialog) drawSceneEditor();
    drawScriptManager();
}
