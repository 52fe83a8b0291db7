// The physics world over Bullet: gravity, static bodies, the fixed step,
// collision pairs, the shape list and who frees what.
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

btVector3 origin(btRigidBody* body) {
    return body->getWorldTransform().getOrigin();
}

// Quiet construction: the world writes its start and clean-up lines.
std::unique_ptr<PhysicsWorld> makeWorld() {
    testing::internal::CaptureStdout();
    auto world = std::make_unique<PhysicsWorld>();
    testing::internal::GetCapturedStdout();
    return world;
}

}  // namespace

TEST(PhysicsWorld, WritesItsLinesAndFreesEverythingOnce) {
    testing::internal::CaptureStdout();
    {
        PhysicsWorld world;
        KorvaObject object;
        world.createBoxBody(1.0f, 0, &object, glm::vec3(1.0f));
        world.createBoxBody(0.0f, 1, &object, glm::vec3(1.0f));
        world.cleanup();  // a second clean-up, from the destructor, does nothing
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "initing physics engine\nloading physics visualization systems!\ncleaning up physics engine\n");
}

TEST(PhysicsWorld, DefaultGravityPullsDynamicBodiesTowardsPlusYAndStaticOnesStay) {
    auto world = makeWorld();
    KorvaObject object;
    object.setObjectPosition(glm::vec3(5.0f, 5.0f, 5.0f));
    btRigidBody* dynamic = world->createBoxBody(1.0f, 7, &object, glm::vec3(0.5f));
    // In a world of its own: two boxes at the same start would push apart.
    auto other = makeWorld();
    btRigidBody* fixed = other->createBoxBody(0.0f, 8, &object, glm::vec3(0.5f));
    // Every box starts at (0, 2, 0), wherever its object stands.
    EXPECT_EQ(origin(dynamic), btVector3(0, 2, 0));
    EXPECT_EQ(dynamic->getUserPointer(), &object);
    EXPECT_EQ(dynamic->getUserIndex(), 7);
    EXPECT_EQ(fixed->getUserIndex(), 8);
    EXPECT_FALSE(dynamic->isStaticObject());
    EXPECT_TRUE(fixed->isStaticObject());
    EXPECT_EQ(world->dynamicsWorld->getGravity(), btVector3(0.0f, 9.8f, 0.0f));

    for (int i = 0; i < 30; ++i) {
        world->step(1.0f / 30.0f);
        other->step(1.0f / 30.0f);
    }
    EXPECT_GT(origin(dynamic).y(), 2.0f);
    EXPECT_FLOAT_EQ(origin(dynamic).x(), 0.0f);
    EXPECT_EQ(origin(fixed), btVector3(0, 2, 0));
}

TEST(PhysicsWorld, StepAdvancesAtMostOneFixedSixtiethAndKeepsShortFrames) {
    // The same body in a bare Bullet world, stepped once by 1/60 s.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld bare(&dispatcher, &broadphase, &solver, &configuration);
    bare.setGravity(btVector3(0, 9.8f, 0));
    btBoxShape shape(btVector3(1, 1, 1));
    btVector3 inertia(0, 0, 0);
    shape.calculateLocalInertia(1.0f, inertia);
    btTransform start;
    start.setIdentity();
    start.setOrigin(btVector3(0, 2, 0));
    btDefaultMotionState motion(start);
    btRigidBody reference(btRigidBody::btRigidBodyConstructionInfo(1.0f, &motion, &shape, inertia));
    bare.addRigidBody(&reference);
    bare.stepSimulation(1.0f / 60.0f, 1, 1.0f / 60.0f);
    const float oneStep = reference.getWorldTransform().getOrigin().y();
    ASSERT_GT(oneStep, 2.0f);

    auto world = makeWorld();
    KorvaObject object;
    btRigidBody* body = world->createBoxBody(1.0f, 0, &object, glm::vec3(1.0f));
    world->step(1.0f / 120.0f);
    EXPECT_EQ(origin(body).y(), 2.0f) << "half a step advances nothing";
    world->step(1.0f / 120.0f + 1e-4f);
    EXPECT_FLOAT_EQ(origin(body).y(), oneStep) << "the halves add up to one step";

    auto longFrame = makeWorld();
    btRigidBody* other = longFrame->createBoxBody(1.0f, 0, &object, glm::vec3(1.0f));
    longFrame->step(0.5f);
    EXPECT_FLOAT_EQ(origin(other).y(), oneStep) << "a long frame advances one step and drops the rest";
    bare.removeRigidBody(&reference);
}

TEST(PhysicsWorld, CollisionPairsFollowTheManifolds) {
    CollisionPair ab{reinterpret_cast<btCollisionObject*>(0x10), reinterpret_cast<btCollisionObject*>(0x20)};
    CollisionPair ba{ab.body1, ab.body0};
    EXPECT_TRUE(ab == ab);
    EXPECT_FALSE(ab == ba);

    auto world = makeWorld();
    KorvaObject first, second;
    // Both boxes start at (0, 2, 0), so they overlap.
    btRigidBody* a = world->createBoxBody(1.0f, 0, &first, glm::vec3(1.0f));
    btRigidBody* b = world->createBoxBody(0.0f, 1, &second, glm::vec3(1.0f));
    EXPECT_TRUE(world->checkCollisions().empty()) << "a world never stepped has no manifolds";

    world->step(1.0f / 60.0f);
    const std::vector<CollisionPair> pairs = world->checkCollisions();
    ASSERT_EQ(pairs.size(), 1u);
    const bool sameOrder = pairs[0].body0 == a && pairs[0].body1 == b;
    const bool swapped = pairs[0].body0 == b && pairs[0].body1 == a;
    EXPECT_TRUE(sameOrder || swapped);
    EXPECT_EQ(static_cast<KorvaObject*>(pairs[0].body0->getUserPointer()), sameOrder ? &first : &second);
}

// Every body starts at the same point: pairs made on insertion would grow
// with the square of the body count while a project opens, and deleting the
// world would then scan them all once per body. The pairs come with the
// first step instead, and the world's deletion drops them in one go.
TEST(PhysicsWorld, OverlappingStartBodiesPairOnlyOnceTheWorldSteps) {
    auto world = makeWorld();
    constexpr int count = 40;
    std::vector<KorvaObject> objects(count);
    std::vector<btRigidBody*> bodies;
    for (int i = 0; i < count; ++i) bodies.push_back(world->createBoxBody(1.0f, i, &objects[i], glm::vec3(1.0f)));
    btOverlappingPairCache* cache = world->broadphase->getOverlappingPairCache();
    EXPECT_EQ(cache->getNumOverlappingPairs(), 0);

    world->step(1.0f / 60.0f);
    EXPECT_EQ(cache->getNumOverlappingPairs(), count * (count - 1) / 2);

    world->destroyDynamicsWorld();
    EXPECT_EQ(world->dynamicsWorld, nullptr);
    EXPECT_EQ(cache->getNumOverlappingPairs(), 0);
    for (btRigidBody* body : bodies) EXPECT_FALSE(body->isInWorld());
    world->releaseDetachedBodies();
    EXPECT_EQ(world->ownedBodyCount(), 0);
}

// Deferral ends with the first step that simulates: from then on Bullet's
// default pairs bodies as they move (left on, every later step would collide
// the whole trees again). Bodies that overlapped from the start still pair,
// also when a frame too short to simulate came first.
TEST(PhysicsWorld, DeferredPairingEndsWithTheFirstSimulatedStep) {
    auto world = makeWorld();
    KorvaObject objects[3];
    // The ground and the first box overlap from the start; the second box is
    // placed apart and brought next to the ground later.
    btRigidBody* ground = world->createBoxBody(0.0f, 0, &objects[0], glm::vec3(1.0f));
    btRigidBody* resting = world->createBoxBody(1.0f, 1, &objects[1], glm::vec3(1.0f));
    btRigidBody* moving = world->createBoxBody(1.0f, 2, &objects[2], glm::vec3(1.0f));
    btTransform apart;
    apart.setIdentity();
    apart.setOrigin(btVector3(20, 2, 0));
    moving->setWorldTransform(apart);
    moving->getMotionState()->setWorldTransform(apart);
    auto paired = [&](btRigidBody* a, btRigidBody* b) {
        for (const CollisionPair& pair : world->checkCollisions()) {
            if ((pair.body0 == a && pair.body1 == b) || (pair.body0 == b && pair.body1 == a)) return true;
        }
        return false;
    };

    world->step(1.0f / 120.0f);  // half a step simulates nothing
    world->step(1.0f / 120.0f + 1e-4f);
    EXPECT_FALSE(world->broadphase->m_deferedcollide);
    EXPECT_TRUE(paired(ground, resting)) << "the pair that overlapped from the start is found";
    EXPECT_FALSE(paired(ground, moving));

    btTransform beside;
    beside.setIdentity();
    beside.setOrigin(btVector3(0, 2, 1.5f));
    moving->setWorldTransform(beside);
    world->step(1.0f / 60.0f);
    EXPECT_TRUE(paired(ground, moving)) << "a body that moves later pairs without deferral";
    EXPECT_TRUE(paired(ground, resting));
}

TEST(PhysicsWorld, RemoveShapeTakesTheFirstMatchingEntryOnly) {
    auto world = makeWorld();
    KorvaObject object;
    for (int32_t id : {3, 5, 3, 9}) world->createBoxBody(1.0f, id, &object, glm::vec3(1.0f));
    btCollisionShape* firstThree = world->shapes[0].shape;

    world->removeShape(42);
    EXPECT_EQ(world->shapes.size(), 4);

    world->removeShape(3);
    ASSERT_EQ(world->shapes.size(), 3);
    // The last entry took the removed one's place.
    EXPECT_EQ(world->shapes[0].id, 9);
    EXPECT_EQ(world->shapes[1].id, 5);
    EXPECT_EQ(world->shapes[2].id, 3);
    for (int i = 0; i < world->shapes.size(); ++i) EXPECT_NE(world->shapes[i].shape, firstThree);
}

TEST(PhysicsWorld, GravityIsTakenWhenAWorldIsMade) {
    auto world = makeWorld();
    const float saved = gravity;
    gravity = -3.0f;
    EXPECT_EQ(world->dynamicsWorld->getGravity(), btVector3(0, 9.8f, 0));
    delete world->dynamicsWorld;
    world->createDynamicsWorld();
    EXPECT_EQ(world->dynamicsWorld->getGravity(), btVector3(0, -3.0f, 0));
    gravity = saved;
}

TEST(PhysicsWorld, BodiesAreFreedOutsideTheWorldAndOnlyOnce) {
    auto world = makeWorld();
    KorvaObject object;
    btRigidBody* kept = world->createBoxBody(1.0f, 0, &object, glm::vec3(1.0f));
    btRigidBody* gone = world->createBoxBody(1.0f, 1, &object, glm::vec3(1.0f));
    EXPECT_EQ(world->ownedBodyCount(), 2);
    EXPECT_EQ(world->dynamicsWorld->getNumCollisionObjects(), 2);

    world->destroyBody(gone);
    EXPECT_EQ(world->ownedBodyCount(), 1);
    EXPECT_EQ(world->dynamicsWorld->getNumCollisionObjects(), 1);
    EXPECT_EQ(world->shapes.size(), 1) << "a freed shape leaves no entry behind";
    world->destroyBody(gone);  // already freed: nothing happens
    btBoxShape strangerShape(btVector3(1, 1, 1));
    btRigidBody stranger(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, &strangerShape));
    world->destroyBody(&stranger);  // not ours: left alone
    EXPECT_EQ(world->ownedBodyCount(), 1);

    // The world is replaced, as the physics test does: the old body belongs
    // to no world any more and can be freed while the new one stays.
    delete world->dynamicsWorld;
    world->createDynamicsWorld();
    EXPECT_FALSE(kept->isInWorld());
    btRigidBody* fresh = world->createBoxBody(1.0f, 0, &object, glm::vec3(1.0f));
    world->releaseDetachedBodies();
    EXPECT_EQ(world->ownedBodyCount(), 1);
    EXPECT_TRUE(fresh->isInWorld());
    world->step(1.0f / 60.0f);
    // Whatever is left goes with the world; the sanitizer build checks that
    // nothing is freed twice or leaked.
}
