/*
 * Creates and deletes scene objects while keeping the object list, the renderer's models, the
 * physics world and the project XML in step. The create dialog calls addObject, which builds a box
 * object, appends its XML element and loads its model. If the load fails, addObject removes the
 * element and the body again and opens the error window, which logs the failure once. Delete mode
 * takes the scene window's place: live objects are picked into deleteSelection, and
 * deleteSelectedObjects removes each one's model, shape, body and element, marks it with model id
 * -1 and saves. Objects with id -1 stay in objectList, and the loops here skip them.
 */
#include "editor/object_creation.h"

#include "editor/editor_state.h"
#include "editor/name_button.h"
#include "editor/project_file.h"
#include "editor/scene_window.h"
#include "engine/engine_context.h"
#include "engine/scene/body_sync.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"

#include <btBulletDynamicsCommon.h>
#include <imgui.h>

#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>

namespace {

// Takes a body and its shape entry out of the physics world at once, for an
// object that never became live.
void discardBody(btRigidBody* body) {
    btCollisionShape* shape = body->getCollisionShape();
    for (int i = 0; i < physicsWorld->shapes.size(); ++i) {
        if (physicsWorld->shapes[i].shape == shape) {
            // Swapping with the last entry and then popping removes it without shifting, so the
            // order of shapes is not kept; only the first match is removed.
            physicsWorld->shapes.swap(i, physicsWorld->shapes.size() - 1);
            physicsWorld->shapes.pop_back();
            break;
        }
    }
    physicsWorld->destroyBody(body);
}

}  // namespace

bool liveObjectNamed(const char* name) {
    for (const KorvaObject& object : objectList) {
        // A deleted object keeps its name, so skipping it lets a new object reuse that name; the
        // comparison is exact and case-sensitive.
        if (object.getModelId() == -1) continue;
        if (std::strcmp(object.getObjectName(), name) == 0) return true;
    }
    return false;
}

void addObject(std::string modelFile, std::string name) {
    KorvaObject object = makeBoxObject(name, modelFile);
    btRigidBody* body = object.getRigidBody();

    pugi::xml_node element = appendObjectElement(projectObjectsElement(), name, modelFile);

    Renderer& renderer = engineContext.renderer;
    // Set here too, so the load below reads from the open project's asset folder, for example
    // "Projects/assets/demo.xml/" followed by the model path.
    renderer.textureFolder = "Projects/assets/" + editorState.projectFile + "/";
    try {
        const int32_t id = engineContext.loadModel(renderer.textureFolder + object.getModelPath());
        engineContext.setModelMatrix(id, object.getModelMatrix());
        // Reached only when both the load and the matrix call succeed, so a failed object never
        // enters the list.
        appendLoadedObject(object, id);
    } catch (const std::runtime_error&) {
        // The first flag shows the error window; the second, set to false, makes that window write
        // its log line once.
        editorState.modelLoadErrorOpen = true;
        editorState.modelLoadErrorHandled = false;
        // Nothing of the failed object stays behind: its element goes now (so
        // a save before the error window's next frame cannot record it) and
        // its body leaves the world before it is ever stepped.
        if (element) element.parent().remove_child(element);
        discardBody(body);
    }
    // Set on both paths, and the dialog closes whatever the outcome.
    editorState.unsavedChanges = true;
    showCreateDialog = false;
}

void drawCreateObjectDialog() {
    ImGui::Begin("Create a new KorvaObject node");
    ImGui::InputText("Object mesh filename", modelFileBuffer, modelFileBufferSize);
    ImGui::InputText("Object name", objectNameBuffer, objectNameBufferSize);
    if (!liveObjectNamed(objectNameBuffer)) {
        if (ImGui::Button("create")) addObject(modelFileBuffer, objectNameBuffer);
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) showCreateDialog = false;
    } else {
        ImGui::TextColored(errorColor, "%s", "There is already an object with the same name!");
        if (ImGui::Button("Cancel")) showCreateDialog = false;
    }
    ImGui::End();
}

void drawLoadErrorWindow() {
    // The close button clears modelLoadErrorOpen, so the scene editor stops drawing this window
    // from the next frame.
    ImGui::Begin("Error loading model!", &editorState.modelLoadErrorOpen);
    // Wrapped to the window: the longest line is wider than a 1280-pixel screen.
    ImGui::PushStyleColor(ImGuiCol_Text, errorColor);
    ImGui::TextWrapped("%s", "This error could be caused by the following, check the console for more info:");
    ImGui::PopStyleColor();
    for (const char* cause :
         {"The most common reason: model file(s) were not found at the specifified path",
          "Texture file associated with the model could not be found in the specified location. Note that "
          "texture files MUST be placed in the \"asset path\" of your project.",
          "Unsupported or corrupted model file.", "Unsupported or corrupted texture file."}) {
        ImGui::Bullet();
        ImGui::TextWrapped("%s", cause);
    }
    ImGui::End();
    // Runs once per failure, because the flag is set back right after the line is logged.
    if (!editorState.modelLoadErrorHandled) {
        logOutput("FAILED TO LOAD A MODEL FILE! Aborting KorvaObject creation!", errorColor);
        editorState.modelLoadErrorHandled = true;
    }
}

void deleteSelectedObjects() {
    std::cout << "deleting objects..." << std::endl;
    for (const KorvaObject& entry : deleteSelection) {
        const int32_t id = entry.getModelId();
        if (id == -1) continue;
        engineContext.renderer.deleteModel(id);
        physicsWorld->removeShape(id);
        // The body the object has now: the picked copy's can be stale once a
        // physics test has given the object a new one.
        for (KorvaObject& object : objectList) {
            if (object.getModelId() != id) continue;
            physicsWorld->destroyBody(object.getRigidBody());
            // Cleared so the object holds no pointer to the destroyed body.
            object.setRigidBody(nullptr);
            break;
        }
        // Looked up before the ids become -1, since the element is found by model id.
        pugi::xml_node element = objectElementForModelId(id);
        if (element) element.parent().remove_child(element);
        // Every object with this id is marked, not just the first.
        for (KorvaObject& object : objectList)
            if (object.getModelId() == id) object.setModelId(-1);
    }
    deleteSelection.clear();
    deleteMode = false;
    // Saved at once, so the deletion reaches the project file without the unsaved-changes flag.
    saveProject();
    // Closed because the selected object may be one of those just deleted.
    propertyEditorOpen = false;
}

void drawDeleteObjects() {
    // The pick is held until the scene window has ended, then added to the selection in the second
    // window.
    std::optional<KorvaObject> picked;
    beginSceneWindow();
    for (size_t i = 0; i < objectList.size(); ++i) {
        if (objectList[i].getModelId() == -1) continue;
        // The list index scopes each button's ID, as nameButton requires for lists of names.
        ImGui::PushID(static_cast<int>(i));
        if (nameButton(objectList[i].getObjectName())) picked = objectList[i];
        ImGui::PopID();
    }
    if (glfwGetKey(engineContext.getWindow(), GLFW_KEY_F4) == GLFW_PRESS) deleteMode = false;
    ImGui::End();

    ImGui::Begin("DELETE OBJECT");
    ImGui::TextUnformatted(
        "Select an object in the scene menu to delete. Click on the objects to cancel deletion. USE "
        "F4 TO ABORT!");
    if (picked) {
        bool alreadySelected = false;
        for (const KorvaObject& entry : deleteSelection)
            if (entry.getModelId() == picked->getModelId()) alreadySelected = true;
        if (!alreadySelected) deleteSelection.push_back(*picked);
    }
    for (size_t n = 0; n < deleteSelection.size(); ++n) {
        if (deleteSelection[n].getModelId() == -1) continue;
        ImGui::PushID(static_cast<int>(n));
        // Unselecting sets the copy's id to -1: the entry is hidden here and skipped by the
        // delete, but it stays in the vector.
        if (nameButton(deleteSelection[n].getObjectName())) deleteSelection[n].setModelId(-1);
        ImGui::PopID();
        if (n + 1 < deleteSelection.size()) ImGui::SameLine();
    }
    static const std::string rule(112, '_');
    ImGui::TextUnformatted(rule.c_str());
    // The button is drawn every frame, but deletion runs only when the selection is not empty.
    if (ImGui::Button("DELETE ALL SELECTED") && !deleteSelection.empty()) deleteSelectedObjects();
    if (deleteSelection.empty()) {
        ImGui::TextColored(errorColor, "%s",
                           "No objects are selected! Select at least one object for deletion or strike "
                           "the \"f4\" key to abort!");
    }
    ImGui::End();
}
