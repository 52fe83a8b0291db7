/*
 * Edits the selected object in the "property editor" window. selectObject copies a clicked object
 * into selectedObject and opens the window. drawPropertyEditor then finds the live list entry with
 * the same model id and edits it in place. After each drawn frame, writeObjectElement copies that
 * entry's name, transform, mass, collider and scale into its project element, found by its place
 * among the live objects, and the project is marked unsaved.
 */
#include "editor/property_editor.h"

#include "editor/editor_state.h"
#include "editor/project_file.h"

#include <btBulletDynamicsCommon.h>
#include <imgui.h>

#include <iostream>
#include <string>

namespace {

constexpr float kEditLimit = 4294967296.0f;  // 2^32

// A missing attribute is skipped, never created, so an element keeps exactly the attributes it
// already had.
void setIfPresent(pugi::xml_node element, const char* name, float value) {
    pugi::xml_attribute attribute = element.attribute(name);
    if (attribute) attribute.set_value(realText(value).c_str());
}

// Three fields on `value` without step buttons; the result is clamped.
glm::vec3 editTriple(const char* x, const char* y, const char* z, glm::vec3 value) {
    ImGui::InputFloat(x, &value.x, 0.0f, 0.0f, "%.3f");
    ImGui::InputFloat(y, &value.y, 0.0f, 0.0f, "%.3f");
    ImGui::InputFloat(z, &value.z, 0.0f, 0.0f, "%.3f");
    return value;
}

}  // namespace

// Caps each component from above only: (5e9, -5e9, 1) becomes (4294967296, -5e9, 1).
glm::vec3 clampEditValue(glm::vec3 value) {
    for (int i = 0; i < 3; ++i)
        if (value[i] > kEditLimit) value[i] = kEditLimit;
    return value;
}

KorvaObject* selectedLiveObject(int32_t modelId) {
    // Model id -1 marks an entry that is not live, so it never matches; otherwise the first entry
    // carrying that id is returned.
    if (modelId == -1) return nullptr;
    for (KorvaObject& object : objectList)
        if (object.getModelId() == modelId) return &object;
    return nullptr;
}

void writeObjectElement(const KorvaObject& object) {
    // A null element, because the id is not live or no element sits at that index, leaves nothing
    // to write.
    pugi::xml_node element = objectElementForModelId(object.getModelId());
    if (!element) return;
    pugi::xml_attribute name = element.attribute("name");
    if (name) name.set_value(object.getObjectName());
    const glm::vec3 position = object.getObjectPosition();
    const glm::vec3 rotation = object.getObjectRotation();
    const glm::vec3 collider = object.getColliderSize();
    const glm::vec3 scale = object.getObjectScale();
    setIfPresent(element, "posX", position.x);
    setIfPresent(element, "posY", position.y);
    setIfPresent(element, "posZ", position.z);
    setIfPresent(element, "rotX", rotation.x);
    setIfPresent(element, "rotY", rotation.y);
    setIfPresent(element, "rotZ", rotation.z);
    // The mass is read from the body, so an object without one keeps its stored mass text.
    if (object.getRigidBody() != nullptr) setIfPresent(element, "mass", object.getRigidBody()->getMass());
    setIfPresent(element, "collideX", collider.x);
    setIfPresent(element, "collideY", collider.y);
    setIfPresent(element, "collideZ", collider.z);
    setIfPresent(element, "scaleX", scale.x);
    setIfPresent(element, "scaleY", scale.y);
    setIfPresent(element, "scaleZ", scale.z);
}

void selectObject(KorvaObject object) {
    const std::string rule(60, '-');
    std::cout << rule << std::endl;
    std::cout << "clicked on model with name: " << object.getObjectName() << std::endl;
    std::cout << "clicked on model with ID: " << object.getModelId() << std::endl;
    std::cout << "clicked on model with model file directory: " << object.getModelPath() << std::endl;
    std::cout << rule << std::endl;
    // Stores a copy whose model id gates drawPropertyEditor; the fields being edited belong to the
    // list entry.
    selectedObject = object;
    propertyEditorOpen = true;
}

void drawPropertyEditor(KorvaObject selection) {
    // The window's close button clears propertyEditorOpen, which drops the selection here, so
    // later frames return early until selectObject runs again.
    if (!propertyEditorOpen) selectedObject.setModelId(-1);
    if (selectedObject.getModelId() == -1) return;
    // Values live in the list's entry; the copy only names it (and shares the
    // name buffer). An entry that is no longer live has nothing to edit.
    KorvaObject* object = selectedLiveObject(selection.getModelId());
    if (object == nullptr) return;

    ImGui::Begin("property editor", &propertyEditorOpen);
    ImGui::InputText("object name", object->getObjectName(), objectNameCapacity);
    ImGui::NewLine();

    if (ImGui::TreeNode("transform")) {
        editPosition = clampEditValue(
            editTriple("Position X", "Position Y", "Position Z", object->getObjectPosition()));
        object->setObjectPosition(editPosition);
        ImGui::NewLine();
        editRotation = clampEditValue(
            editTriple("Rotation X", "Rotation Y", "Rotation Z", object->getObjectRotation()));
        object->setObjectRotation(editRotation);
        ImGui::NewLine();
        editScale = clampEditValue(editTriple("Scale X", "Scale Y", "Scale Z", object->getObjectScale()));
        object->setObjectScale(editScale);
        ImGui::TreePop();
    }

    if (ImGui::TreeNode("Physics")) {
        btRigidBody* body = object->getRigidBody();
        // Read afresh from the body each frame, so the field shows the body's current mass, or 0
        // when there is no body.
        editMass = body != nullptr ? body->getMass() : 0.0f;
        ImGui::InputFloat("Mass (in Kg)", &editMass, 0.0f, 0.0f, "%.3f");
        if (body != nullptr) {
            btVector3 inertia(0.0f, 0.0f, 0.0f);
            // In Bullet a mass of 0 makes the body static and takes zero inertia; any other mass
            // gets the inertia its collision shape computes.
            if (editMass != 0.0f) body->getCollisionShape()->calculateLocalInertia(editMass, inertia);
            body->setMassProps(editMass, inertia);
        }
        ImGui::NewLine();
        ImGui::TextUnformatted("NOTE: if mass = 0, body will be rendered as static...");
        ImGui::TextUnformatted("recommended for static objects such as buildings...");
        ImGui::NewLine();
        ImGui::NewLine();
        // Unlike the transform triples, the collider size is not passed through clampEditValue.
        editColliderSize = editTriple("Collider Size X", "Collider Size Y", "Collider Size Z",
                                      object->getColliderSize());
        object->setColliderSize(editColliderSize);
        ImGui::TreePop();
    }

    ImGui::NewLine();
    if (ImGui::Button("Manage Scripts")) showScriptManager = true;
    ImGui::End();

    // Runs after End on every frame the window shows, so the element and the unsaved mark follow
    // each edit.
    writeObjectElement(*object);
    editorState.unsavedChanges = true;
}
