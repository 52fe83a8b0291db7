#include "editor/window_title.h"

#include "editor/editor_state.h"
#include "editor/project_file.h"
#include "engine/engine_context.h"

#include <cstdio>

bool saveShortcutLatched = false;

void handleSaveShortcut() {
    GLFWwindow* window = engineContext.window;
    // Only the left Ctrl key: right Ctrl+S is left free on purpose.
    const bool sDown = glfwGetKey(window, GLFW_KEY_S) == GLFW_PRESS;
    const bool ctrlDown = glfwGetKey(window, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS;
    if (!saveShortcutLatched && sDown && ctrlDown) {
        saveShortcutLatched = true;
        std::printf("saving project files!\n");
        std::fflush(stdout);
        saveProject();
    } else if (!sDown || !ctrlDown) {
        saveShortcutLatched = false;
    }
}

void updateWindowTitle() {
    handleSaveShortcut();
    // Written only when it changes: each write is a round of requests to the
    // X server, every frame.
    static const char* shownTitle = nullptr;
    const char* title = editorState.unsavedChanges ? "Scene Editor - Unsaved changes are present" : "Scene Editor";
    if (title == shownTitle) return;
    glfwSetWindowTitle(engineContext.window, title);
    shownTitle = title;
}
