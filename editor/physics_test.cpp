#include "editor/physics_test.h"

#include "editor/editor_state.h"
#include "editor/property_editor.h"
#include "engine/engine_context.h"
#include "engine/scene/body_sync.h"
#include "engine/scene/korva_object.h"

#include <btBulletDynamicsCommon.h>
#include <imgui.h>

#include <algorithm>
#include <iostream>

bool physicsTestRunning = false;
bool physicsTestPrepared = false;

namespace {

// The object a body belongs to, found among the live objects through the
// body's user index (its model id) rather than the record the body was once
// told of: the id stays right whatever is created or deleted meanwhile.
const char* bodyObjectName(const btCollisionObject* body) {
    const KorvaObject* object = selectedLiveObject(body->getUserIndex());
    return object != nullptr ? object->getObjectName() : "";
}

void restoreSavedPositions() {
    // By model id: an object created during the test has no saved position
    // and stays where the test put it; a deleted one is not live any more.
    for (const SavedPosition& saved : physicsTestPositions) {
        KorvaObject* object = selectedLiveObject(saved.modelId);
        if (object != nullptr) object->setObjectPosition(saved.position);
    }
}

// The test's first frame: a new world with the current gravity, and every
// live object a new body of its mass and collider size at its position.
void prepareObject(KorvaObject& object, bool firstObject) {
    physicsTestPositions.push_back(SavedPosition{object.getModelId(), object.getObjectPosition()});
    if (firstObject) {
        physicsWorld->destroyDynamicsWorld();
        physicsWorld->createDynamicsWorld();
    }
    const btRigidBody* previous = object.getRigidBody();
    const float mass = previous != nullptr ? previous->getMass() : 0.0f;
    btRigidBody* body =
        physicsWorld->createBoxBody(mass, object.getModelId(), &object, object.getColliderSize());
    object.setRigidBody(body);
    placeBodyAtObject(object);
}

}  // namespace

std::string collisionLine(const CollisionPair& pair) {
    return std::string("Collision Detected between objects: \"") + bodyObjectName(pair.body0) + "\" and \"" +
           bodyObjectName(pair.body1) + "\"!!!";
}

void logNewCollisions() {
    // Each pair on its own: one that the frame before had is skipped, the
    // next is judged afresh; (A, B) and (B, A) are different pairs.
    for (const CollisionPair& pair : currentCollisions) {
        if (std::find(previousCollisions.begin(), previousCollisions.end(), pair) != previousCollisions.end())
            continue;
        logOutput(collisionLine(pair), whiteColor);
    }
}

void togglePhysicsTest() {
    const bool starting = !physicsTestRunning;
    if (starting) {
        std::cout << "Preparing for gravity test" << std::endl;
        propertyEditorOpen = false;
        previousCollisions.clear();
        currentCollisions.clear();
    } else {
        std::cout << "Resetting objects to original state!" << std::endl;
        restoreSavedPositions();
    }
    clearOutputLog();
    physicsTestRunning = starting;
    physicsTestPrepared = false;
    physicsTestPositions.clear();
    if (starting) std::cout << "finished prepare for gravity test... starting!" << std::endl;
}

void drawPhysicsTestButton() {
    if (ImGui::Button(physicsTestRunning ? "End Physics Test" : "Physics Test")) togglePhysicsTest();
}

void stepPhysicsTest() {
    physicsWorld->step(engineContext.deltaTime);
    previousCollisions = currentCollisions;

    const bool preparing = !physicsTestPrepared;
    bool firstObject = true;
    for (KorvaObject& object : objectList) {
        if (object.getModelId() == -1) continue;
        if (preparing) {
            prepareObject(object, firstObject);
            firstObject = false;
        }
        copyBodyPositionToObject(object);
    }
    // The bodies of the replaced world have all been given successors.
    if (preparing && !firstObject) physicsWorld->releaseDetachedBodies();

    currentCollisions = physicsWorld->checkCollisions();
    logNewCollisions();
    physicsTestPrepared = true;
}
