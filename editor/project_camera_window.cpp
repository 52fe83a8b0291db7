/*
 * Shows the "Camera Properties" and "Project Settings" windows, which edit the globals projectFov,
 * projectCameraPosition, gravity, debugCam and debugCamSpeed in place through ImGui, and copies
 * them into projectDocument so a later save carries them. loadCameraSettings fills the camera
 * globals from the document and sets cameraSettingsLoaded. Each draw function then writes back on
 * every frame it runs: camera values go under the top-level camera element and settings under the
 * top-level settings element. Neither writer creates its top-level element, so a document lacking
 * it keeps the edits in memory only.
 */
#include "editor/project_camera_window.h"

#include "editor/editor_state.h"
#include "project/project_xml.h"

#include <imgui.h>

namespace {

// Returns the first child of that name, or appends an empty one when pugixml gives back a null
// node, so repeated calls never add a duplicate.
pugi::xml_node childOrAppend(pugi::xml_node parent, const char* name) {
    pugi::xml_node child = parent.child(name);
    if (!child) child = parent.append_child(name);
    return child;
}

// Same rule for attributes: an existing one is reused, otherwise an empty one is appended for
// set_value to fill.
pugi::xml_attribute attributeOrAppend(pugi::xml_node node, const char* name) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    return attribute;
}

}  // namespace

void loadCameraSettings() {
    // Starts from the current values, so whatever readProjectCamera leaves unchanged keeps its
    // present value.
    ProjectCameraValues values{projectFov, projectCameraPosition};
    readProjectCamera(projectDocument, values);
    projectFov = values.fov;
    projectCameraPosition = values.position;
    cameraSettingsLoaded = true;
}

void storeCameraSettings() {
    // Without a camera element nothing can be appended: the values stay in memory only.
    pugi::xml_node camera = projectDocument.child("camera");
    if (!camera) return;
    // FOV is an attribute named FOV on a child named FOV, i.e. camera/FOV@FOV, while the position
    // is three attributes on one POSITION child.
    attributeOrAppend(childOrAppend(camera, "FOV"), "FOV").set_value(realText(projectFov).c_str());
    pugi::xml_node position = childOrAppend(camera, "POSITION");
    attributeOrAppend(position, "X").set_value(realText(projectCameraPosition.x).c_str());
    attributeOrAppend(position, "Y").set_value(realText(projectCameraPosition.y).c_str());
    attributeOrAppend(position, "Z").set_value(realText(projectCameraPosition.z).c_str());
}

void storeProjectSettings() {
    pugi::xml_node settings = projectDocument.child("settings");
    if (!settings) return;
    // Only DEBUG_CAM_SPEED is created when missing; the other two are stored
    // only where the file has them.
    pugi::xml_attribute gravityAttribute = settings.child("GRAVITY").attribute("GRAVITY");
    if (gravityAttribute) gravityAttribute.set_value(realText(gravity).c_str());
    pugi::xml_attribute debugAttribute = settings.child("DEBUG_CAM").attribute("DEBUG_CAM");
    if (debugAttribute) debugAttribute.set_value(debugCam ? "1" : "0");
    pugi::xml_node speed = settings.child("DEBUG_CAM_SPEED");
    if (!speed) {
        speed = settings.append_child("DEBUG_CAM_SPEED");
        speed.append_attribute("DEBUG_CAM_SPEED");
    }
    pugi::xml_attribute speedAttribute = speed.attribute("DEBUG_CAM_SPEED");
    if (speedAttribute) speedAttribute.set_value(realText(debugCamSpeed).c_str());
}

void drawCameraProperties() {
    ImGui::Begin("Camera Properties", &showCameraProperties);
    ImGui::TextUnformatted("The camera is the object from which your scene is viewed from...");
    ImGui::InputFloat("Field of View", &projectFov, 0.0f, 0.0f, "%.3f");
    ImGui::NewLine();
    ImGui::TextUnformatted("TRANSFORM");
    ImGui::TextUnformatted("___________");
    ImGui::NewLine();
    ImGui::InputFloat("Position X", &projectCameraPosition.x, 0.0f, 0.0f, "%.3f");
    ImGui::InputFloat("Position Y", &projectCameraPosition.y, 0.0f, 0.0f, "%.3f");
    ImGui::InputFloat("Position Z", &projectCameraPosition.z, 0.0f, 0.0f, "%.3f");
    // Runs on every frame the window is open, so the document follows each keystroke, and the
    // unsaved mark is set on each of those frames whether or not a field changed.
    storeCameraSettings();
    editorState.unsavedChanges = true;
    ImGui::End();
}

void drawProjectSettings() {
    ImGui::Begin("Project Settings", &showProjectSettings);
    ImGui::TextUnformatted("-- physics --");
    ImGui::InputFloat("Gravity", &gravity, 0.0f, 0.0f, "%.3f");
    ImGui::TextUnformatted("-- debug --");
    ImGui::Checkbox("Debug Camera", &debugCam);
    if (debugCam) ImGui::InputFloat("Debug Camera Speed", &debugCamSpeed, 0.0f, 0.0f, "%.3f");
    ImGui::End();
    // Called after End and only while the window is drawn; unlike the camera window, it leaves the
    // unsaved mark as it is.
    storeProjectSettings();
}
