/*
 * Draws the "decorations" strip across the top of the display each frame. It polls the editor
 * shortcuts, draws the KorvaObject and File popups and the Preferences window, and then draws a
 * row of buttons. Most buttons and shortcuts only set shared flags, such as showCreateDialog,
 * deleteMode, showPreferences, showBuildMenu and showProjectSettings, for other windows to act on.
 * shortcutLatched carries a shortcut's state between frames so that each hold fires once.
 */
#include "editor/toolbar.h"

#include "editor/editor_state.h"
#include "editor/physics_test.h"
#include "editor/project_file.h"
#include "editor/settings_file.h"
#include "engine/engine_context.h"
#include "engine/render/gpu_resources.h"
#include "platform/platform.h"

#include <imgui.h>
#include <imgui_internal.h>

// Holding Ctrl+N for three frames sets showCreateDialog once; the latch clears only on a frame
// where neither combination is held.
bool shortcutLatched = false;

namespace {

bool keyHeld(int key) { return glfwGetKey(engineContext.getWindow(), key) == GLFW_PRESS; }

}  // namespace

// Key states arrive as arguments, and handleEditorShortcuts passes the live ones.
void applyEditorShortcuts(bool ctrlHeld, bool nHeld, bool deleteHeld) {
    // N is tested first, so Delete pressed while Ctrl+N is held does nothing.
    if (ctrlHeld && nHeld) {
        if (!shortcutLatched) {
            showCreateDialog = true;
            shortcutLatched = true;
        }
        return;
    }
    // Moving from Ctrl+N straight to Ctrl+Delete keeps the latch, so delete mode waits until the
    // keys are released and pressed again.
    if (ctrlHeld && deleteHeld) {
        if (!shortcutLatched) {
            deleteMode = true;
            shortcutLatched = true;
        }
        return;
    }
    shortcutLatched = false;
}

void handleEditorShortcuts() {
    const bool ctrl = keyHeld(GLFW_KEY_LEFT_CONTROL) || keyHeld(GLFW_KEY_RIGHT_CONTROL);
    applyEditorShortcuts(ctrl, keyHeld(GLFW_KEY_N), keyHeld(GLFW_KEY_DELETE));
}

void drawObjectMenu() {
    // The "KorvaObject" button below opens this popup through the same ID; because that button
    // runs later in the frame, the popup shows from the next frame.
    if (ImGui::BeginPopup("KorvaObject")) {
        // The shortcut text is only shown here; applyEditorShortcuts handles the keys.
        if (ImGui::MenuItem("new KorvaObject node", "ctrl + n", false)) showCreateDialog = true;
        if (ImGui::MenuItem("Delete KorvaObjects", "ctrl + delete")) deleteMode = true;
        ImGui::EndPopup();
    }
}

void drawFileMenu() {
    // Nothing opens this popup: it is kept for a later "File" button.
    if (ImGui::BeginPopup("File")) {
        if (ImGui::MenuItem("save", "ctrl + s")) saveProject();
        if (ImGui::MenuItem("quit", "alt + f4")) glfwSetWindowShouldClose(engineContext.getWindow(), GLFW_TRUE);
        ImGui::EndPopup();
    }
}

void showAssetNotice() {
    platform::showNotice("Asset filesystem NOTICE",
                         "IMPORTANT: please take a copy of your assets in a different folder as "
                         "KorvaEngine is free to convert them to a raw format!");
}

void openAssetsFolder() {
    openInExplorer(platform::executableFolder() + "/" + engineContext.renderer.textureFolder);
    // The notice runs on its own detached thread inside the platform layer.
    showAssetNotice();
}

void drawToolbar() {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x, 2.0f), ImGuiCond_Always);
    ImGui::Begin("decorations", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBackground);
    handleEditorShortcuts();
    drawObjectMenu();
    drawFileMenu();
    drawPreferences();

    if (ImGui::Button("KorvaObject")) ImGui::OpenPopup("KorvaObject");
    ImGui::SameLine();
    if (ImGui::Button("Prefs")) showPreferences = true;
    ImGui::SameLine();
    if (ImGui::Button("Build")) showBuildMenu = true;
    ImGui::SameLine();
    if (ImGui::Button("Project Settings")) showProjectSettings = true;
    ImGui::SameLine();
    drawPhysicsTestButton();
    ImGui::SameLine();
    if (ImGui::Button("Assets Folder")) openAssetsFolder();
    ImGui::SameLine();

    // A hint shaped like a button: dimmed and not clickable.
    ImVec4& buttonColour = ImGui::GetStyle().Colors[ImGuiCol_Button];
    // The shared style colour is changed in place, so it must be restored before any other button
    // is drawn.
    const float previousAlpha = buttonColour.w;
    buttonColour.w = 0.3f;
    // The disabled flag, from imgui_internal.h, makes the button ignore clicks.
    ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    ImGui::Button("\"P\" key to preview camera");
    ImGui::PopItemFlag();
    buttonColour.w = previousAlpha;

    ImGui::End();
}
