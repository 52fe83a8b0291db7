// Objects and their bodies: where a body starts, and what an object takes
// back from it after a step.
#include "engine/scene/body_sync.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

namespace {

class BodySyncTest : public ::testing::Test {
protected:
    // Gives the object a box body of mass 1 and collider size 1, created in this fixture's world.
    KorvaObject objectWithBody(glm::vec3 position) {
        KorvaObject object;
        object.setModelId(0);
        object.setObjectPosition(position);
        object.setRigidBody(world.createBoxBody(1.0f, 0, nullptr, glm::vec3(1.0f)));
        return object;
    }
    void moveBodyTo(KorvaObject& object, btVector3 origin) {
        btTransform transform;
        transform.setIdentity();
        transform.setOrigin(origin);
        object.getRigidBody()->setWorldTransform(transform);
    }
    // gravity is shared state that createDynamicsWorld reads, so it is reset to keep other tests
    // unaffected.
    void TearDown() override { gravity = 9.8f; }
    PhysicsWorld world;
};

TEST_F(BodySyncTest, ABodyStartsAtItsObjectAndTheObjectFollowsItsSteps) {
    gravity = -10.0f;
    // The world is rebuilt so that it takes the new gravity of -10.
    delete world.dynamicsWorld;
    world.createDynamicsWorld();  // takes the gravity above
    KorvaObject object = objectWithBody(glm::vec3(3.0f, 5.0f, -7.0f));
    object.setObjectRotation(glm::vec3(0.0f, 45.0f, 0.0f));
    placeBodyAtObject(object);
    // One step of 1/60 s at a gravity of 10 moves the body down by about 10/3600, roughly 0.003,
    // so y ends between 4.9 and 5. The rotation is not copied back to the object.
    world.step(1.0f / 60.0f);
    copyBodyPositionToObject(object);

    const glm::vec3 p = object.getObjectPosition();
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_LT(p.y, 5.0f);
    EXPECT_GT(p.y, 4.9f);
    EXPECT_FLOAT_EQ(p.z, -7.0f);
    EXPECT_EQ(object.getObjectRotation(), glm::vec3(0.0f, 45.0f, 0.0f));
}

// Each coordinate above maxObjectCoordinate is clamped on its own. Large negative values pass
// unchanged, and a value exactly at the limit is kept.
TEST_F(BodySyncTest, EachCoordinateAbove2To32IsHeldThereOnItsOwnAndNoneBelow) {
    const float big = 1e12f;
    const struct {
        btVector3 origin;
        glm::vec3 expected;
    } cases[] = {
        {btVector3(big, 1.0f, 2.0f), glm::vec3(maxObjectCoordinate, 1.0f, 2.0f)},
        {btVector3(1.0f, big, 2.0f), glm::vec3(1.0f, maxObjectCoordinate, 2.0f)},
        {btVector3(1.0f, 2.0f, big), glm::vec3(1.0f, 2.0f, maxObjectCoordinate)},
        {btVector3(-big, -big, -big), glm::vec3(-big, -big, -big)},
        {btVector3(maxObjectCoordinate, 0.0f, 0.0f), glm::vec3(maxObjectCoordinate, 0.0f, 0.0f)},
    };
    for (const auto& c : cases) {
        KorvaObject object = objectWithBody(glm::vec3(0.0f));
        moveBodyTo(object, c.origin);
        copyBodyPositionToObject(object);
        EXPECT_EQ(object.getObjectPosition(), c.expected);
    }
}

TEST_F(BodySyncTest, AnObjectWithoutABodyIsLeftAlone) {
    KorvaObject object;
    object.setObjectPosition(glm::vec3(1.0f, 2.0f, 3.0f));
    placeBodyAtObject(object);
    copyBodyPositionToObject(object);
    EXPECT_EQ(object.getObjectPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
}

}  // namespace
