#include "engine/scene/body_sync.h"

#include "engine/scene/korva_object.h"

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
