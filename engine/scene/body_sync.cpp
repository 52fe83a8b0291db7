/*
 * Keeps scene objects and their Bullet rigid bodies in step. makeBoxObject builds a record with a
 * unit box body, and appendLoadedObject stores it once its model id is known. placeBodyAtObject
 * pushes the object's position into the body, and copyBodyPositionToObject pulls the body's origin
 * back after a step.
 */
#include "engine/scene/body_sync.h"

#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>

void placeBodyAtObject(KorvaObject& object) {
    btRigidBody* body = object.getRigidBody();
    if (body == nullptr) return;
    const glm::vec3 p = object.getObjectPosition();
    btTransform transform;
    transform.setIdentity();
    transform.setOrigin(btVector3(p.x, p.y, p.z));
    body->setWorldTransform(transform);
    // The motion state hands the transform back after each step: it must
    // start from the same place.
    if (body->getMotionState() != nullptr) body->getMotionState()->setWorldTransform(transform);
}

void copyBodyPositionToObject(KorvaObject& object) {
    const btRigidBody* body = object.getRigidBody();
    if (body == nullptr) return;
    const btVector3& origin = body->getWorldTransform().getOrigin();
    object.setObjectPosition(glm::vec3(std::min<float>(origin.x(), maxObjectCoordinate),
                                       std::min<float>(origin.y(), maxObjectCoordinate),
                                       std::min<float>(origin.z(), maxObjectCoordinate)));
}

KorvaObject makeBoxObject(const std::string& name, const std::string& modelPath) {
    KorvaObject object;
    object.setObjectName(makeObjectNameBuffer(name));
    object.setModelPath(modelPath);
    object.setObjectPosition(glm::vec3(0.0f));
    object.setObjectScale(glm::vec3(1.0f));

    // The body is made before the model is loaded, so it gets the model id the fresh record holds;
    // appendLoadedObject later sets the real one as the body's user index.
    btRigidBody* body = physicsWorld->createBoxBody(1.0f, object.getModelId(), nullptr, glm::vec3(1.0f));
    btVector3 inertia(0.0f, 0.0f, 0.0f);
    // Inertia comes from the box shape for the same mass of 1.
    body->getCollisionShape()->calculateLocalInertia(1.0f, inertia);
    body->setMassProps(1.0f, inertia);
    object.setRigidBody(body);
    object.setColliderSize(glm::vec3(1.0f));
    return object;
}

void appendLoadedObject(KorvaObject object, int32_t modelId) {
    object.setModelId(modelId);
    object.getRigidBody()->setUserIndex(modelId);
    objectList.push_back(object);
    // The user pointer names the copy inside objectList, not the parameter, which is gone once
    // this returns.
    object.getRigidBody()->setUserPointer(&objectList.back());
}
