// One physics step with 1,000 boxes through PhysicsWorld beside the same scene
// in a bare Bullet world: the ratio is the wrapper's cost.
// Scene: 100 stacks of 10 unit boxes (half-extents 0.5) on a static ground,
// gravity towards the ground, settled for 120 steps before timing. Bodies are
// kept awake, so every step does the full work of resting contact.
//
// usage: physics_bench [steps]
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "bench_timing.h"

#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

btTransform at(float x, float y, float z) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(x, y, z));
    return t;
}

// Box k of the 1,000: stack k / 10, level k % 10, gravity pulls towards -y.
btTransform boxPlace(int k) {
    const int stack = k / 10, level = k % 10;
    return at(2.0f * (stack % 10), 0.5f + 1.0f * level, 2.0f * (stack / 10));
}

}  // namespace

int main(int argc, char** argv) {
    const int steps = argc > 1 ? std::atoi(argv[1]) : 300;
    const float dt = 1.0f / 60.0f;
    gravity = -9.8f;

    // Through PhysicsWorld, made the way the editor makes its bodies.
    PhysicsWorld* world = new PhysicsWorld();
    std::vector<KorvaObject> objects(1000);
    btBoxShape groundShape(btVector3(50, 0.5f, 50));
    world->createRigidBody(0.0f, at(10, -0.5f, 10), &groundShape, nullptr, -1);
    for (int k = 0; k < 1000; ++k) {
        btRigidBody* body = world->createBoxBody(1.0f, k, &objects[k], glm::vec3(0.5f));
        body->setWorldTransform(boxPlace(k));
        body->getMotionState()->setWorldTransform(boxPlace(k));
        body->setActivationState(DISABLE_DEACTIVATION);
    }

    // The same scene in a bare Bullet world.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld bare(&dispatcher, &broadphase, &solver, &configuration);
    bare.setGravity(btVector3(0, gravity, 0));
    btDefaultMotionState groundMotion(at(10, -0.5f, 10));
    btRigidBody ground(btRigidBody::btRigidBodyConstructionInfo(0.0f, &groundMotion, &groundShape));
    bare.addRigidBody(&ground);
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int k = 0; k < 1000; ++k) {
        shapes.emplace_back(new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
        btVector3 inertia(0, 0, 0);
        shapes.back()->calculateLocalInertia(1.0f, inertia);
        motions.emplace_back(new btDefaultMotionState(boxPlace(k)));
        bodies.emplace_back(new btRigidBody(
            btRigidBody::btRigidBodyConstructionInfo(1.0f, motions.back().get(), shapes.back().get(), inertia)));
        bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        bare.addRigidBody(bodies.back().get());
    }
    // Settle both, then time them in turns, so that a busy machine slows
    // both alike.
    for (int i = 0; i < 120; ++i) {
        world->step(dt);
        bare.stepSimulation(dt, 1, dt);
    }
    std::vector<double> wrappedMs, directMs;
    for (int i = 0; i < steps; ++i) {
        double start = nowMs();
        world->step(dt);
        wrappedMs.push_back(nowMs() - start);
        start = nowMs();
        bare.stepSimulation(dt, 1, dt);
        directMs.push_back(nowMs() - start);
    }
    const double wrapped = 1000.0 * median(wrappedMs), direct = 1000.0 * median(directMs);
    for (auto& body : bodies) bare.removeRigidBody(body.get());
    bare.removeRigidBody(&ground);

    std::printf("one step with 1,000 boxes, median of %d steps:\n", steps);
    std::printf("  bare Bullet world: %8.1f us\n", direct);
    std::printf("  PhysicsWorld:      %8.1f us  (x%.2f)\n", wrapped, wrapped / direct);
    std::fflush(stdout);
    delete world;
    return 0;
}
