/*
 * Lua C functions through which scripts place, move, push, rotate, scale and query scene objects,
 * load meshes and read or set the physics world's gravity. Each names its object by a selector in
 * argument 1, which selectorId turns into a model id. A name that matches no live object is
 * handled differently per function: a bad-id report, id 0 or id -1. A position can land in three
 * places that are not kept in step: the renderer's model matrix (setRenderMatrix), the body's
 * origin (moveBodyTo) and the record's position field.
 */
#include "engine/script/object_functions.h"

#include "engine/engine_context.h"
#include "engine/scene/body_sync.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "engine/script/script_support.h"

#include <btBulletDynamicsCommon.h>
#include <glm/gtc/matrix_transform.hpp>
#include <lua.hpp>

#include <iostream>
#include <optional>

// Relative prefix joined to each file name that instantiateMesh receives, so "crate.obj" loads
// from assets/crate.obj under the working directory.
std::string assetsDirectory = "assets/";
// In this file only instantiateMesh reads it, and it only warns while this is false before loading
// the mesh anyway.
bool engineInitialized = false;

namespace {

// Only the origin changes: the transform is read back first, so the body keeps its rotation.
void moveBodyTo(btRigidBody* body, const glm::vec3& place) {
    btTransform transform = body->getWorldTransform();
    transform.setOrigin(btVector3(place.x, place.y, place.z));
    body->setWorldTransform(transform);
}

// The id that the selector at `index` gives. A wrong type writes the
// function's own notice and gives nothing; a name that no live object bears
// gives `unknownName`, or is reported as a bad id when there is none.
std::optional<int64_t> selectorId(lua_State* state, int index, const char* typeNotice,
                                  std::optional<int64_t> unknownName = std::nullopt) {
    const Selector selector = readSelector(state, index);
    if (selector.kind == Selector::BadType) {
        writeBare(typeNotice);
        return std::nullopt;
    }
    if (selector.kind == Selector::UnknownName) {
        if (!unknownName) reportBadObjectId();
        return unknownName;
    }
    return selector.id;
}

// The live object at the position that the first argument gives, or null
// once the reason has been written.
KorvaObject* objectAtSelector(lua_State* state, const char* typeNotice) {
    const std::optional<int64_t> id = selectorId(state, 1, typeNotice);
    if (!id) return nullptr;
    KorvaObject* object = liveObjectAt(*id);
    if (object == nullptr) reportBadObjectId();
    return object;
}

// Records keep the identity as their stored matrix, so a script's matrix is
// the transformation alone; it goes to the renderer's model of that id.
void setRenderMatrix(int64_t id, const glm::mat4& matrix) {
    // The id is narrowed to the 32 bits of a record's model id.
    engineContext.setModelMatrix(static_cast<int32_t>(id), matrix);
}

}  // namespace

namespace scriptfn {

int setObjectPosition(lua_State* state) {
    if (lua_gettop(state) != 4) {
        writeBare("function: setObjectPosition takes 4 mandatory parameter. Abort!");
        return 0;
    }
    const std::optional<int64_t> id =
        selectorId(state, 1, "Abort! Bad Paramater type given to function setObjectPosition!");
    if (!id) return 0;
    KorvaObject* object = liveObjectAt(*id);
    if (object == nullptr) {
        reportBadObjectId();
        return 0;
    }
    // Whole units only; the object's position field stays as it was.
    const glm::vec3 place(toInt32(lua_tonumber(state, 2)), toInt32(lua_tonumber(state, 3)),
                          toInt32(lua_tonumber(state, 4)));
    // The renderer gets a bare translation, so this replaces any rotation or scale that model's
    // matrix held.
    setRenderMatrix(*id, glm::translate(glm::mat4(1.0f), place));
    // A record without a body is still moved on screen.
    if (object->getRigidBody() != nullptr) moveBodyTo(object->getRigidBody(), place);
    return 0;
}

int translateObject(lua_State* state) {
    if (lua_gettop(state) != 4) {
        writeLine("function: translateObject takes 4 mandatory parameters");
        return 1;
    }
    // A name that no live object bears selects id 0, so it moves the first live object with model
    // id 0, if there is one.
    const std::optional<int64_t> id =
        selectorId(state, 1, "Abort! Bad Paramater type given to function translateObject!", 0);
    if (!id) return 0;
    KorvaObject* object = firstLiveObjectWithId(*id);
    if (object == nullptr || object->getRigidBody() == nullptr) {
        reportBadObjectId();
        return 1;
    }
    // From where the body stands, which physics may have moved.
    const btVector3 origin = object->getRigidBody()->getWorldTransform().getOrigin();
    // For example, a body at (0, 2, 0) and arguments 1, 0, 0 give (1, 2, 0) to the renderer, the
    // body and the record alike.
    const glm::vec3 place = glm::vec3(origin.x(), origin.y(), origin.z()) + readVector(state, 2);
    setRenderMatrix(*id, glm::translate(glm::mat4(1.0f), place));
    moveBodyTo(object->getRigidBody(), place);
    object->setObjectPosition(place);
    return 0;
}

int getObjectPosition(lua_State* state) {
    if (lua_gettop(state) != 1) {
        writeBare("function: getObjectPosition takes 1 mandatory parameter. Abort!");
        return 0;
    }
    const KorvaObject* object =
        objectAtSelector(state, "Abort! Bad Paramater type given to function getObjectPosition!");
    if (object == nullptr) return 0;
    // This is the record's field, which translateObject updates and setObjectPosition does not, so
    // after the latter it still gives the earlier place.
    pushVector(state, object->getObjectPosition());
    return 3;
}

int colliding(lua_State* state) {
    // Taken before the argument checks, so even a call that aborts collects the manifolds.
    const std::vector<CollisionPair> pairs = physicsWorld->checkCollisions();
    if (lua_gettop(state) != 2) {
        writeBare("function: colliding takes 2 mandatory parameter. Abort!");
        return 0;
    }
    const char* typeNotice = "Abort! Bad Paramater type given to function colliding!";
    const bool firstIsNumber = lua_isnumber(state, 1);
    const std::optional<int64_t> a = selectorId(state, 1, typeNotice);
    if (!a) return 0;
    if (firstIsNumber) std::cout << "model ID is: " << *a << std::endl;
    const std::optional<int64_t> b = selectorId(state, 2, typeNotice);
    if (!b) return 0;
    // An id that no object has touches nothing. Nor does -1, which only
    // deleted entries carry: it is also Bullet's default user index.
    bool touching = false;
    if (*a != *b && *a != -1 && *b != -1) {
        // A manifold counts when each of its bodies carries a or b: with a = 3 and b = 5, bodies
        // indexed 3 and 5 match, and so would two bodies both indexed 3.
        const auto carriesOne = [&](const btCollisionObject* body) {
            return body->getUserIndex() == *a || body->getUserIndex() == *b;
        };
        for (const CollisionPair& pair : pairs) {
            if (carriesOne(pair.body0) && carriesOne(pair.body1)) {
                touching = true;
                break;
            }
        }
    }
    // Calls that abort above push nothing, so the script receives nil rather than false.
    lua_pushboolean(state, touching);
    return 1;
}

int instantiateMesh(lua_State* state) {
    if (lua_gettop(state) != 2) {
        writeBare("function: instantiateMesh takes 2 mandatory parameter. Abort!");
        return 0;
    }
    if (!engineInitialized) {
        writeBare("function: instantiateMesh may ONLY BE CALLED AFTER Engine init (first call of the \"frame\" function)");
    }
    // lua_isstring also accepts numbers, which lua_tolstring below converts to strings in place.
    if (!lua_isstring(state, 1) || !lua_isstring(state, 2)) {
        writeBare("Abort! Bad Paramater type given to function instantiateMesh!");
        return 0;
    }
    // Lengths are taken explicitly, so names and paths keep any embedded zero bytes.
    size_t length = 0;
    const char* file = lua_tolstring(state, 1, &length);
    const std::string modelPath = assetsDirectory + std::string(file, length);
    const char* name = lua_tolstring(state, 2, &length);
    // The record is built before the model loads; destroyBody below ignores a null body and any
    // body this world did not make.
    KorvaObject object = makeBoxObject(std::string(name, length), modelPath);

    int32_t modelId = -1;
    try {
        modelId = engineContext.loadModel(modelPath);
    } catch (...) {
        // No object comes of it, so neither does a body in the world.
        physicsWorld->destroyBody(object.getRigidBody());
        // The exception reaches the caller with the body freed and no record appended.
        throw;
    }
    appendLoadedObject(object, modelId);
    lua_pushnumber(state, modelId);
    return 1;
}

int applyForce(lua_State* state) {
    const int count = lua_gettop(state);
    if (count < 4) {
        writeBare("function: applyForce takes 4 mandatory parameter (3 addition optional params available). Abort!");
        return 0;
    }
    // Seven arguments add a point of application relative to the body's centre, as Bullet's
    // applyForce takes it; four push at the centre.
    if (count != 4 && count != 7) {
        writeBare("Invalid amount of params during applyForce call!");
        return 0;
    }
    // An id or name that designates no object pushes nothing, silently: -1
    // matches no live object.
    const std::optional<int64_t> id =
        selectorId(state, 1, "Abort! Bad Paramater type given to function applyForce!", -1);
    if (!id) return 0;
    const glm::vec3 force = readVector(state, 2);
    const glm::vec3 offset = count == 7 ? readVector(state, 5) : glm::vec3(0.0f);
    // Each live object that has a body and carries the id is pushed, not just the first:
    // applyForce(3, 0, 10, 0) adds (0, 10, 0) at the centre of each such body with model id 3.
    for (KorvaObject& object : objectList) {
        if (object.getModelId() == -1 || object.getModelId() != *id || object.getRigidBody() == nullptr) continue;
        object.getRigidBody()->applyForce(btVector3(force.x, force.y, force.z),
                                          btVector3(offset.x, offset.y, offset.z));
    }
    return 0;
}

int rotateObject(lua_State* state) {
    if (lua_gettop(state) != 5) {
        writeLine("ERROR: function rotateObject takes EXACTLY 5 params");
        return 0;
    }
    // As in translateObject, a name that no live object bears selects id 0.
    const std::optional<int64_t> id =
        selectorId(state, 1, "Abort! Bad Paramater type given to function rotateObject!", 0);
    if (!id) return 0;
    const float angle = static_cast<float>(lua_tonumber(state, 2));
    const glm::vec3 axis = readVector(state, 3);
    // Whatever the id: the renderer reports a model it does not have.
    setRenderMatrix(*id, glm::rotate(glm::mat4(1.0f), glm::radians(angle), axis));
    for (KorvaObject& object : objectList) {
        if (object.getModelId() == -1 || object.getModelId() != *id) continue;
        // The rotation field takes the axis, not the angle.
        object.setObjectRotation(axis);
    }
    return 0;
}

int getObjectScale(lua_State* state) {
    if (lua_gettop(state) < 1) {
        writeBare("function: getObjectScale takes 1 mandatory parameter. Abort!");
        return 0;
    }
    // Arguments after the first are ignored, unlike getObjectPosition, which insists on exactly
    // one.
    const KorvaObject* object = objectAtSelector(state, "Abort! Bad Paramater type given to function getObjectScale!");
    if (object == nullptr) return 0;
    pushVector(state, object->getObjectScale());
    return 3;
}

int setObjectScale(lua_State* state) {
    if (lua_gettop(state) < 4) {
        writeBare("function: setObjectScale takes 4 mandatory parameter. Abort!");
        return 0;
    }
    KorvaObject* object = objectAtSelector(state, "Abort! Bad Paramater type given to function setObjectScale!");
    if (object == nullptr) return 0;
    // Only the record changes: the body's box keeps its half extents, and the renderer sees the
    // new scale once syncObjectTransforms rebuilds the matrix from this field.
    object->setObjectScale(readVector(state, 2));
    return 0;
}

int setGravity(lua_State* state) {
    if (lua_gettop(state) != 3) writeBare("function: setGravity() takes 3 mandatory paramaters!");
    const glm::vec3 value = readVector(state, 1);
    // Only the current world changes: the global gravity stays as it was, so a world made later by
    // createDynamicsWorld starts from that value again.
    physicsWorld->dynamicsWorld->setGravity(btVector3(value.x, value.y, value.z));
    return 0;
}

int getGravity(lua_State* state) {
    // Read from the current world, so it reflects a script's setGravity rather than the global
    // gravity.
    const btVector3 value = physicsWorld->dynamicsWorld->getGravity();
    pushVector(state, glm::vec3(value.x(), value.y(), value.z()));
    return 3;
}

int resetObjectVelocity(lua_State* state) {
    if (lua_gettop(state) < 1) {
        writeBare("function: resetObjectVelocity() takes 1 mandatory parameter. Abort!");
        return 0;
    }
    // A name that no live object bears selects -1, the id that deleted records carry, so it ends
    // in the bad-id notice below.
    const std::optional<int64_t> id =
        selectorId(state, 1, "Abort! Bad Paramater type given to function resetObjectVelocity() !", -1);
    if (!id) return 0;
    KorvaObject* object = firstLiveObjectWithId(*id);
    if (object == nullptr || object->getRigidBody() == nullptr) {
        writeBare("Abort! Bad model ID given to function: resetObjectVelocity");
        return 0;
    }
    btRigidBody* body = object->getRigidBody();
    // Besides linear and angular velocity, the interpolation velocities and the push and turn
    // velocities used by Bullet's split-impulse solving are zeroed too, so none of them carries
    // motion into the next step.
    const btVector3 zero(0.0f, 0.0f, 0.0f);
    body->setAngularVelocity(zero);
    body->setInterpolationAngularVelocity(zero);
    body->setInterpolationLinearVelocity(zero);
    body->setLinearVelocity(zero);
    body->setPushVelocity(zero);
    body->setTurnVelocity(zero);
    return 0;
}

}  // namespace scriptfn
