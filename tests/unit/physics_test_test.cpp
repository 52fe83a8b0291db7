// The physics test: which collisions reach the output log and how they read,
// and how ending the test gives the objects back their places.
#include "editor/editor_state.h"
#include "editor/physics_test.h"
#include "engine/engine_context.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "scene_fixture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds one project node; y and z default to zero because most boxes differ only in x and mass.
// With %g, -5 prints as "-5" and 5e9 as "5e+09".
std::string node(const char* name, float x, float mass, float y = 0.0f, float z = 0.0f) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "<node name=\"%s\" file=\"box.obj\" posX=\"%g\" posY=\"%g\" posZ=\"%g\" mass=\"%g\"/>",
                  name, x, y, z, mass);
    return text;
}

// std::to_string writes the gravity with six decimals, so 9.8 becomes "9.800000". The empty
// Scripting and camera elements complete the project text.
std::string project(const std::string& nodes, float gravityY) {
    return "<kvproj>" + nodes + "</kvproj><settings><GRAVITY GRAVITY=\"" + std::to_string(gravityY) +
           "\"/></settings><Scripting/><camera/>";
}

class PhysicsTestTest : public testsupport::SceneTest {
protected:
    // Clears every physics-test global so that no test sees state left by an earlier one. The
    // clamp test also calls this between its cases.
    void SetUp() override {
        SceneTest::SetUp();
        physicsTestRunning = false;
        physicsTestPrepared = false;
        physicsTestPositions.clear();
        previousCollisions.clear();
        currentCollisions.clear();
        engineContext.deltaTime = 1.0f / 60.0f;
    }

    // Captures stdout so the lines togglePhysicsTest prints are thrown away instead of mixing with
    // the test output.
    void toggle() {
        testing::internal::CaptureStdout();
        togglePhysicsTest();
        testing::internal::GetCapturedStdout();
    }
    void steps(int count) {
        for (int i = 0; i < count; ++i) stepPhysicsTest();
    }
    // Only the texts are compared per frame; the colours are checked once, after the last frame.
    std::vector<std::string> logTexts() const {
        std::vector<std::string> texts;
        for (const LogLine& line : editorState.outputLog) texts.push_back(line.text);
        return texts;
    }
};

TEST_F(PhysicsTestTest, LogsEachPairOnceWhileItPersistsAndNamesObjectsByTheirBodiesModelId) {
    loadProject(project(node("A", -5, 1) + node("B", 0, 1) + node("C", 5, 1), 0.0f));
    // The names come through the model id, not the record a body was told of.
    for (KorvaObject& object : objectList) object.getRigidBody()->setUserPointer(nullptr);
    const btCollisionObject* a = objectList[0].getRigidBody();
    const btCollisionObject* b = objectList[1].getRigidBody();
    const btCollisionObject* c = objectList[2].getRigidBody();
    // ab and ba hold the same bodies in swapped order. CollisionPair equality is order-sensitive,
    // so they count as two different pairs.
    const CollisionPair ab{a, b}, ba{b, a}, ac{a, c};

    EXPECT_EQ(collisionLine(ab), "Collision Detected between objects: \"A\" and \"B\"!!!");

    struct Frame {
        std::vector<CollisionPair> pairs;
        std::vector<std::string> logged;
    };
    const std::string lineAB = collisionLine(ab), lineBA = collisionLine(ba), lineAC = collisionLine(ac);
    const Frame frames[] = {
        {{ab}, {lineAB}},                // a new pair
        {{ab}, {}},                      // it persists: nothing more
        {{ab, ac}, {lineAC}},            // a second pair while the first persists
        {{ac}, {}},                      // the first is gone
        {{ab, ac}, {lineAB}},            // back after a frame without it
        {{ba, ac}, {lineBA}},            // (B, A) is not (A, B)
        {{ac, ab, ba}, {lineAB}},        // each pair judged on its own
    };
    // Each pass shifts current into previous before setting the new current, as one step would.
    // Only pairs absent from the previous frame are logged. For example, frame 2 has {ab, ac}
    // against {ab}, so only lineAC is logged.
    for (size_t f = 0; f < std::size(frames); ++f) {
        // Cleared each frame so that logTexts holds just this frame's lines.
        clearOutputLog();
        previousCollisions = currentCollisions;
        currentCollisions = frames[f].pairs;
        logNewCollisions();
        EXPECT_EQ(logTexts(), frames[f].logged) << "frame " << f;
    }
    for (const LogLine& line : editorState.outputLog) {
        EXPECT_EQ(line.colour.x, 1.0f);
        EXPECT_EQ(line.colour.w, 1.0f);
    }
}

TEST_F(PhysicsTestTest, EndingRestoresByModelIdWhateverWasCreatedOrDeletedMeanwhile) {
    // Boxes two units wide with room between them, pulled towards +Y.
    loadProject(project(node("A", -5, 1) + node("B", 0, 1, 1.0f) + node("C", 5, 0, 2.0f), 9.8f));
    logOutput("old line", errorColor);
    toggle();
    EXPECT_TRUE(physicsTestRunning);
    EXPECT_TRUE(editorState.outputLog.empty());
    // Gravity is +9.8 here, so the dynamic box A rises. C has mass 0 and must stay where it was
    // placed.
    steps(20);
    EXPECT_GT(objectList[0].getObjectPosition().y, 0.5f) << "a body with mass did not move";
    EXPECT_EQ(objectList[2].getObjectPosition(), glm::vec3(5.0f, 2.0f, 0.0f)) << "a static body moved";
    EXPECT_TRUE(editorState.outputLog.empty()) << "objects apart reported a collision";

    // B is deleted and D created while the test runs.
    physicsWorld->destroyBody(objectList[1].getRigidBody());
    // Deletion leaves the record in place with no body and model id -1, so nothing saved can match
    // it. It keeps the place it had when deleted.
    objectList[1].setRigidBody(nullptr);
    objectList[1].setModelId(-1);
    // D is made after the test started, so nothing was saved for it; ending must leave it where it
    // stands.
    KorvaObject d;
    d.setModelId(3);
    d.setColliderSize(glm::vec3(1.0f));
    objectList.push_back(d);
    // The body gets the address of the element inside objectList, not of the local d.
    objectList.back().setRigidBody(physicsWorld->createBoxBody(1.0f, 3, &objectList.back(), glm::vec3(1.0f)));
    steps(5);
    const glm::vec3 bWhenDeleted = objectList[1].getObjectPosition();
    const glm::vec3 dBeforeEnd = objectList[3].getObjectPosition();

    logOutput("a line", whiteColor);
    toggle();
    EXPECT_FALSE(physicsTestRunning);
    EXPECT_TRUE(editorState.outputLog.empty());
    EXPECT_TRUE(physicsTestPositions.empty());
    EXPECT_EQ(objectList[0].getObjectPosition(), glm::vec3(-5.0f, 0.0f, 0.0f));
    EXPECT_EQ(objectList[2].getObjectPosition(), glm::vec3(5.0f, 2.0f, 0.0f));
    EXPECT_EQ(objectList[1].getObjectPosition(), bWhenDeleted);
    EXPECT_EQ(objectList[3].getObjectPosition(), dBeforeEnd);
}

TEST_F(PhysicsTestTest, EachPositionComponentIsHeldAtTwoToThe32OnItsOwn) {
    // 2^32, exactly representable as a float.
    constexpr float limit = 4294967296.0f;
    struct Case {
        glm::vec3 start;
        glm::vec3 expected;
    };
    const Case cases[] = {
        {{5e9f, 1.0f, 2.0f}, {limit, 1.0f, 2.0f}},
        {{1.0f, 5e9f, 2.0f}, {1.0f, limit, 2.0f}},
        {{1.0f, 2.0f, 5e9f}, {1.0f, 2.0f, limit}},
        {{-5e9f, -5e9f, -5e9f}, {-5e9f, -5e9f, -5e9f}},  // no lower bound
    };
    for (const Case& c : cases) {
        // TearDown then SetUp gives each case a fresh scene and fresh globals within one test.
        TearDown();
        SetUp();
        loadProject(project(node("S", c.start.x, 0, c.start.y, c.start.z), 0.0f));
        toggle();
        // The node has mass 0, so only the clamp can change its position over these two steps.
        steps(2);
        EXPECT_EQ(objectList[0].getObjectPosition(), c.expected)
            << c.start.x << " " << c.start.y << " " << c.start.z;
    }
}

}  // namespace
