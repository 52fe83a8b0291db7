#include "engine/scene/physics_world.h"

#include <btBulletDynamicsCommon.h>

#include <cstdio>

PhysicsWorld* physicsWorld = nullptr;
float gravity = 9.8f;

namespace {
void writeLine(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}
}  // namespace

PhysicsWorld::PhysicsWorld() {
    init();
}

PhysicsWorld::~PhysicsWorld() {
    cleanup();
}

void PhysicsWorld::init() {
    writeLine("initing physics engine");
    broadphase = new btDbvtBroadphase();
    // Every body starts at the same point, so all of them overlap: looking for
    // pairs on every insertion would make n*(n-1)/2 pairs while a project
    // opens, for a world that the editor never steps. Deferred, the pairs are
    // found by the first step of the world, before its narrow phase. (Only
    // until then, see step, or until the world is replaced, see
    // destroyDynamicsWorld.)
    broadphase->m_deferedcollide = true;
    btDefaultCollisionConstructionInfo constructionInfo;
    collisionConfiguration = new btDefaultCollisionConfiguration(constructionInfo);
    dispatcher = new btCollisionDispatcher(collisionConfiguration);
    solver = new btSequentialImpulseConstraintSolver();
    createDynamicsWorld();
    setDebugDrawing();
}

void PhysicsWorld::cleanup() {
    // Only a clean-up leaves the world without its configuration.
    if (collisionConfiguration == nullptr) return;
    writeLine("cleaning up physics engine");
    // The world goes first: its destruction detaches every body that is still
    // in it, after which bodies, motion states and shapes can be freed.
    destroyDynamicsWorld();
    delete solver;
    solver = nullptr;
    delete broadphase;
    broadphase = nullptr;
    delete dispatcher;
    dispatcher = nullptr;
    delete collisionConfiguration;
    collisionConfiguration = nullptr;

    for (int i = 0; i < ownedBodies.size(); ++i) {
        delete ownedBodies[i]->getMotionState();
        delete ownedBodies[i];
    }
    ownedBodies.clear();
    for (int i = 0; i < ownedShapes.size(); ++i) delete ownedShapes[i];
    ownedShapes.clear();
    shapes.clear();
}

void PhysicsWorld::destroyDynamicsWorld() {
    if (dynamicsWorld == nullptr) return;
    // Each body that leaves a world scans every pair of the cache, which is
    // quadratic per body when many overlap. Removed from the back first, the
    // pairs cost one hash look-up each. (Not while the world goes on: bodies
    // that have not moved lately would not pair again.)
    btOverlappingPairCache* cache = broadphase->getOverlappingPairCache();
    while (cache->getNumOverlappingPairs() > 0) {
        const btBroadphasePair& last = cache->getOverlappingPairArray()[cache->getNumOverlappingPairs() - 1];
        cache->removeOverlappingPair(last.m_pProxy0, last.m_pProxy1, dispatcher);
    }
    delete dynamicsWorld;
    dynamicsWorld = nullptr;
    // A world made after this one is made to be stepped (the physics test's,
    // its bodies where their objects stand): its pairs are found as bodies
    // are added, Bullet's default, which keeps its simulation the same.
    broadphase->m_deferedcollide = false;
}

void PhysicsWorld::createDynamicsWorld() {
    dynamicsWorld = new btDiscreteDynamicsWorld(dispatcher, broadphase, solver, collisionConfiguration);
    dynamicsWorld->setGravity(btVector3(0.0f, gravity, 0.0f));
}

void PhysicsWorld::setDebugDrawing() {
    writeLine("loading physics visualization systems!");
    dynamicsWorld->setDebugDrawer(nullptr);
    dynamicsWorld->debugDrawWorld();
}

void PhysicsWorld::step(float dt) {
    const int simulated = dynamicsWorld->stepSimulation(dt, 1, 1.0f / 60.0f);
    // Deferred, the broadphase collides its whole trees again on every step
    // (a step of 1,000 boxes costs a tenth more than with Bullet's default).
    // Once a simulated step has found the pairs of the bodies already in the
    // world in that one pass, Bullet's default keeps them up to date from the
    // bodies that move. A frame too short to simulate collided nothing, so
    // the deferral waits for the step that does.
    if (simulated > 0) broadphase->m_deferedcollide = false;
}

btRigidBody* PhysicsWorld::createBoxBody(float mass, int32_t id, KorvaObject* object, glm::vec3 halfExtents) {
    btCollisionShape* shape = new btBoxShape(btVector3(halfExtents.x, halfExtents.y, halfExtents.z));
    ownedShapes.push_back(shape);
    ShapeEntry entry;
    entry.shape = shape;
    entry.id = id;
    shapes.push_back(entry);

    btTransform startTransform;
    startTransform.setIdentity();
    startTransform.setOrigin(btVector3(0.0f, 2.0f, 0.0f));
    return createRigidBody(mass, startTransform, shape, object, id);
}

btRigidBody* PhysicsWorld::createRigidBody(float mass, const btTransform& startTransform, btCollisionShape* shape,
                                           void* userPointer, int32_t userIndex) {
    btVector3 localInertia(0.0f, 0.0f, 0.0f);
    if (mass != 0.0f) shape->calculateLocalInertia(mass, localInertia);

    btDefaultMotionState* motionState = new btDefaultMotionState(startTransform);
    btRigidBody::btRigidBodyConstructionInfo info(mass, motionState, shape, localInertia);
    btRigidBody* body = new btRigidBody(info);
    body->setUserIndex(userIndex);
    body->setUserPointer(userPointer);
    ownedBodies.push_back(body);

    addRigidBody(body);
    return body;
}

void PhysicsWorld::addRigidBody(btRigidBody* body) {
    dynamicsWorld->addRigidBody(body);
}

std::vector<CollisionPair> PhysicsWorld::checkCollisions() {
    std::vector<CollisionPair> pairs;
    btDispatcher* worldDispatcher = dynamicsWorld->getDispatcher();
    const int count = worldDispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold* manifold = worldDispatcher->getManifoldByIndexInternal(i);
        CollisionPair pair;
        pair.body0 = manifold->getBody0();
        pair.body1 = manifold->getBody1();
        pairs.push_back(pair);
    }
    return pairs;
}

void PhysicsWorld::removeShape(int32_t id) {
    for (int i = 0; i < shapes.size(); ++i) {
        if (shapes[i].id == id) {
            shapes.swap(i, shapes.size() - 1);
            shapes.pop_back();
            return;
        }
    }
}

void PhysicsWorld::destroyBody(btRigidBody* body) {
    if (body == nullptr) return;
    const int index = ownedBodies.findLinearSearch(body);
    if (index == ownedBodies.size()) return;
    freeBody(index);
}

void PhysicsWorld::releaseDetachedBodies() {
    for (int i = ownedBodies.size() - 1; i >= 0; --i) {
        if (!ownedBodies[i]->isInWorld()) freeBody(i);
    }
}

void PhysicsWorld::freeBody(int index) {
    btRigidBody* body = ownedBodies[index];
    if (body->isInWorld() && dynamicsWorld != nullptr) dynamicsWorld->removeRigidBody(body);
    ownedBodies.swap(index, ownedBodies.size() - 1);
    ownedBodies.pop_back();

    btCollisionShape* shape = body->getCollisionShape();
    delete body->getMotionState();
    delete body;

    // A shape outlives every body that uses it; only shapes made here are freed.
    const int shapeIndex = ownedShapes.findLinearSearch(shape);
    if (shapeIndex == ownedShapes.size()) return;
    for (int i = 0; i < ownedBodies.size(); ++i) {
        if (ownedBodies[i]->getCollisionShape() == shape) return;
    }
    ownedShapes.swap(shapeIndex, ownedShapes.size() - 1);
    ownedShapes.pop_back();
    for (int i = 0; i < shapes.size(); ++i) {
        if (shapes[i].shape == shape) {
            shapes.swap(i, shapes.size() - 1);
            shapes.pop_back();
            break;
        }
    }
    delete shape;
}
