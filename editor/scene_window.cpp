/*
 * Draws the editor windows beside the scene each frame through drawSceneWindows, which first calls
 * loadProjectFile while projectLoaded is false. The "scene" list shows a button for each
 * objectList entry whose model id is not -1, passes a copy of the clicked entry to selectObject,
 * and sets showCameraProperties from its "Camera" button. The statistics appear only while F3 is
 * down. The full-screen unsaved-changes window appears while showUnsavedDialog is set.
 */
#include "editor/scene_window.h"

#include "editor/editor_state.h"
#include "editor/name_button.h"
#include "editor/project_file.h"
#include "editor/property_editor.h"
#include "engine/engine_context.h"
#include "engine/scene/korva_object.h"

#include <imgui.h>

#include <string>

namespace {

// Every caller of beginSceneWindow shares this flag, so the 200x600 size is set on the first Begin
// of a run only, and later resizes by the user are kept.
bool sceneWindowSized = false;

}  // namespace

void beginSceneWindow() {
    ImGui::Begin("scene");
    if (!sceneWindowSized) {
        ImGui::SetWindowSize(ImVec2(200.0f, 600.0f));
        sceneWindowSized = true;
    }
}

namespace {

void drawSceneList() {
    beginSceneWindow();
    if (ImGui::Button("Camera")) showCameraProperties = true;
    ImGui::TextUnformatted("______________________________");
    // A click may append nothing here, but index access keeps this safe even
    // if the list grows during the loop.
    for (size_t i = 0; i < objectList.size(); ++i) {
        if (objectList[i].getModelId() == -1) continue;
        // Using the index as the ImGui ID keeps apart the buttons of objects with equal names.
        ImGui::PushID(static_cast<int>(i));
        if (nameButton(objectList[i].getObjectName())) selectObject(objectList[i]);
        ImGui::PopID();
    }
    ImGui::End();
}

// The device never changes during a run: its name is asked for once.
const std::string& deviceName() {
    static std::string name;
    static bool known = false;
    // While the device handle is still null, the empty name is returned and the query is tried
    // again on the next call.
    if (!known && engineContext.renderer.physicalDevice != VK_NULL_HANDLE) {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(engineContext.renderer.physicalDevice, &properties);
        name = properties.deviceName;
        known = true;
    }
    return name;
}

void drawStatistics() {
    const std::string& device = deviceName();
    ImGui::Begin("Statistics");
    const float framerate = ImGui::GetIO().Framerate;
    // At 60 FPS this shows "16.667 ms/frame (60.0 FPS)".
    ImGui::Text("KorvaEngine average %.3f ms/frame (%.1f FPS)", 1000.0f / framerate, framerate);
    ImGui::TextUnformatted(device.c_str());
    ImGui::End();
}

}  // namespace

void drawUnsavedChangesWindow() {
    ImGuiIO& io = ImGui::GetIO();
    ImGui::Begin("Unsaved changes", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse);
    // Size and position are set every frame, so the window keeps covering the display when the
    // display changes size.
    ImGui::SetWindowSize(io.DisplaySize);
    ImGui::SetWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::TextUnformatted("Unsaved Changes are present, are you sure you want to quit KorvaEngine?");
    // Why "Save and exit" cannot save, before the user finds out by clicking.
    const std::string& problem = projectSaveProblem();
    if (!problem.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, errorColor);
        ImGui::TextWrapped("%s", problem.c_str());
        ImGui::PopStyleColor();
    }
    if (ImGui::Button("Save and exit")) {
        // A failed write keeps the window open: closing now would lose the work.
        if (saveProject()) glfwSetWindowShouldClose(engineContext.getWindow(), GLFW_TRUE);
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) showUnsavedDialog = false;
    ImGui::SameLine();
    if (ImGui::Button("Quit Without Saving")) {
        quitWithoutSaving = true;
        glfwSetWindowShouldClose(engineContext.getWindow(), GLFW_TRUE);
    }
    ImGui::End();
}

void drawSceneWindows() {
    if (!projectLoaded) loadProjectFile();
    drawSceneList();
    // The key is polled each frame, so the window disappears as soon as F3 is released.
    if (glfwGetKey(engineContext.getWindow(), GLFW_KEY_F3) == GLFW_PRESS) drawStatistics();
    drawOutputLog();
    if (showUnsavedDialog) drawUnsavedChangesWindow();
}
