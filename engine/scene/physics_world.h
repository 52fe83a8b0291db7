// The physics world: one Bullet discrete dynamics world whose bodies are the
// boxes of the scene objects.
//
// Public operations:
//   PhysicsWorld(), ~PhysicsWorld(), init, cleanup, createDynamicsWorld, destroyDynamicsWorld,
//   setDebugDrawing, step, createBoxBody, createRigidBody, addRigidBody,
//   checkCollisions, removeShape, destroyBody, releaseDetachedBodies
//   physicsWorld (the program's one instance), gravity
//
// Ownership: the world owns every body, motion state and box shape that it
// makes. Never delete one yourself: destroyBody takes a body out of the world
// (when it is still in it) and frees it; whatever is left is freed by cleanup,
// after the dynamics world is gone.
#pragma once

#include <LinearMath/btAlignedObjectArray.h>
#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

class btBroadphaseInterface;
class btCollisionDispatcher;
class btCollisionObject;
class btCollisionShape;
class btDbvtBroadphase;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btSequentialImpulseConstraintSolver;
class btTransform;
class KorvaObject;

struct ShapeEntry {
    btCollisionShape* shape = nullptr;
    int32_t id = -1;
};

// The two bodies of one contact manifold, in the manifold's order.
struct CollisionPair {
    const btCollisionObject* body0 = nullptr;
    const btCollisionObject* body1 = nullptr;
    bool operator==(const CollisionPair& other) const {
        return body0 == other.body0 && body1 == other.body1;
    }
};

class PhysicsWorld {
public:
    PhysicsWorld();
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    void init();
    void cleanup();
    // The caller deletes an earlier world first; bodies of that world stay
    // owned here and can be freed with releaseDetachedBodies.
    void createDynamicsWorld();
    // Deletes the dynamics world in time linear in its bodies and pairs; its
    // bodies stay owned here (see releaseDetachedBodies).
    void destroyDynamicsWorld();
    void setDebugDrawing();
    void step(float dt);

    btRigidBody* createBoxBody(float mass, int32_t id, KorvaObject* object, glm::vec3 halfExtents);
    btRigidBody* createRigidBody(float mass, const btTransform& startTransform, btCollisionShape* shape,
                                 void* userPointer, int32_t userIndex);
    void addRigidBody(btRigidBody* body);
    std::vector<CollisionPair> checkCollisions();
    void removeShape(int32_t id);

    // Takes the body out of the current world when it is in it, then frees it
    // with its motion state, and its box shape once no other body uses it.
    // A body that this world did not make, or already freed, is left alone.
    void destroyBody(btRigidBody* body);
    // Frees every body that belongs to no world any more (for instance after
    // the dynamics world was replaced). Records still pointing at such bodies
    // must have been given new ones first.
    void releaseDetachedBodies();
    int ownedBodyCount() const { return ownedBodies.size(); }

    btAlignedObjectArray<ShapeEntry> shapes;
    btDefaultCollisionConfiguration* collisionConfiguration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    btDiscreteDynamicsWorld* dynamicsWorld = nullptr;

private:
    void freeBody(int index);
    btAlignedObjectArray<btRigidBody*> ownedBodies;
    btAlignedObjectArray<btCollisionShape*> ownedShapes;
};

// The program's one world: made after the engine context, deleted before the
// context shuts down.
extern PhysicsWorld* physicsWorld;
// Y component of every new dynamics world's gravity, used as it is: the
// default pulls dynamic bodies towards +Y.
extern float gravity;
