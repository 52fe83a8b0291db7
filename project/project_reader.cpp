/*
 * Turns each element under the document's "kvproj" root into a KorvaObject appended to objectList,
 * gives it a box rigid body from physicsWorld, and sets that body's mass, numbering objects from
 * nextModelId.
 */
#include "project/project_reader.h"

#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "project/project_xml.h"

#include <btBulletDynamicsCommon.h>

void addProjectObjects(const pugi::xml_node& document, int32_t& nextModelId) {
    for (pugi::xml_node node : document.child("kvproj").children()) {
        // Comments, text and other non-element children are skipped without using up a model id.
        if (node.type() != pugi::node_element) continue;
        const ProjectObjectValues values = readObjectElement(node);

        KorvaObject object;
        object.setModelId(nextModelId);
        object.setObjectName(makeObjectNameBuffer(values.name));
        object.setModelPath(values.file);
        object.setObjectPosition(values.position);
        object.setObjectRotation(values.rotation);
        object.setObjectScale(values.scale);
        object.setColliderSize(values.colliderSize);
        objectList.push_back(object);

        // The body designates the list's own record, which never moves.
        KorvaObject& record = objectList.back();
        btRigidBody* body = physicsWorld->createBoxBody(1.0f, record.getModelId(), &record,
                                                        record.getColliderSize());
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        // With a mass of zero the inertia stays zero, which Bullet treats as a static body.
        if (values.mass != 0.0f) body->getCollisionShape()->calculateLocalInertia(values.mass, inertia);
        body->setMassProps(values.mass, inertia);
        record.setRigidBody(body);
        // Starting at 5 with three elements gives ids 5, 6 and 7 and leaves nextModelId at 8 for
        // the caller.
        ++nextModelId;
    }
}
