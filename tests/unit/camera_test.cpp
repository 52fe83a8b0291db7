// The editor camera: mouse look, movement and the matrices it hands the
// renderer. Runs without a window.
#include "engine/scene/camera.h"
#include "engine/engine_context.h"

#include <gtest/gtest.h>

namespace {

class Camera : public testing::Test {
protected:
    void SetUp() override {
        // The camera is shared global state, so every test starts from the same pose: at (0, 0,
        // 3), looking down -z, with the next mouse step treated as the first.
        cameraPos = glm::vec3(0.0f, 0.0f, 3.0f);
        cameraFront = glm::vec3(0.0f, 0.0f, -1.0f);
        yaw = -90.0f;
        pitch = 0.0f;
        fov = 45.0f;
        firstMouse = true;
        // Speed 2.5 and sensitivity 0.1: a 0.1 s frame moves the camera 0.25, and 100 cursor units
        // turn it 10 degrees.
        setCameraControls(2.5f, 0.1f);
    }
};

void expectNear(const glm::vec3& actual, const glm::vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

}  // namespace

TEST_F(Camera, FirstStepOfADragOnlyRecordsTheCursor) {
    // firstMouse is true here, so this call only records the cursor position.
    applyMouseLook(500.0, 300.0);
    EXPECT_EQ(yaw, -90.0f);
    EXPECT_EQ(pitch, 0.0f);
    expectNear(cameraFront, glm::vec3(0, 0, -1));

    // 100 units right and 50 up at sensitivity 0.1: 10 degrees of yaw, 5 of pitch.
    applyMouseLook(600.0, 250.0);
    EXPECT_FLOAT_EQ(yaw, -80.0f);
    EXPECT_FLOAT_EQ(pitch, 5.0f);
    expectNear(cameraFront, frontFromAngles(-80.0f, 5.0f));
    EXPECT_NEAR(glm::length(cameraFront), 1.0f, 1e-6f);
}

TEST_F(Camera, PitchStopsAt89AndYawIsNeverWrapped) {
    // Starting from (0, 0), moving to y -5000 asks for +500 degrees of pitch and is held at 89.
    // Moving to y 5000 asks for -1000 and is held at -89. Moving x by 10000 adds 1000 to the yaw:
    // -90 + 1000 = 910.
    applyMouseLook(0.0, 0.0);
    applyMouseLook(0.0, -5000.0);  // far up
    EXPECT_EQ(pitch, 89.0f);
    applyMouseLook(0.0, 5000.0);  // far down
    EXPECT_EQ(pitch, -89.0f);
    applyMouseLook(10000.0, 5000.0);
    EXPECT_FLOAT_EQ(yaw, 910.0f);
}

TEST_F(Camera, MovesOnlyWhileTheRightButtonIsHeldBySpeedTimesFrameTime) {
    const struct {
        const char* name;
        CameraKeys keys;
        glm::vec3 expected;
    } cases[] = {
        {"W without the button", {false, true, false, false, false}, {0, 0, 3}},
        {"all keys without the button", {false, true, true, true, true}, {0, 0, 3}},
        {"W", {true, true, false, false, false}, {0, 0, 2.75f}},
        {"S", {true, false, true, false, false}, {0, 0, 3.25f}},
        {"A", {true, false, false, true, false}, {-0.25f, 0, 3}},
        {"D", {true, false, false, false, true}, {0.25f, 0, 3}},
        {"W and S", {true, true, true, false, false}, {0, 0, 3}},
    };
    for (const auto& c : cases) {
        cameraPos = glm::vec3(0, 0, 3);
        moveCamera(c.keys, 0.1f);
        SCOPED_TRACE(c.name);
        expectNear(cameraPos, c.expected);
    }
}

TEST_F(Camera, StrafingSpeedDoesNotDependOnPitch) {
    // At 80 degrees of pitch, a right vector built from an unnormalized cross product would be
    // short. The full 2.5 shows it is normalized.
    cameraFront = frontFromAngles(-90.0f, 80.0f);
    moveCamera({true, false, false, false, true}, 1.0f);
    EXPECT_NEAR(glm::length(cameraPos - glm::vec3(0, 0, 3)), 2.5f, 1e-5f);
}

TEST_F(Camera, MatricesFollowTheRendererSizeAndAreFlippedForVulkan) {
    Renderer& renderer = engineContext.renderer;
    renderer.width = 200.0f;
    renderer.height = 100.0f;
    processCameraInput();  // no window: nothing moves, the matrices are rebuilt
    const glm::mat4& projection = renderer.viewProjection.projection;
    // A negative [1][1] is the y flip for Vulkan. With an aspect of 200/100 = 2, [0][0] = f/2 and
    // [1][1] = -f, so the ratio is 0.5.
    EXPECT_LT(projection[1][1], 0.0f);
    EXPECT_FLOAT_EQ(projection[0][0] / -projection[1][1], 0.5f);  // height / width
    // The camera at (0, 0, 3) looking down -z: the origin is 3 units ahead.
    const glm::vec4 origin = renderer.viewProjection.view * glm::vec4(0, 0, 0, 1);
    expectNear(glm::vec3(origin), glm::vec3(0, 0, -3));

    // At a field of view of 90 degrees, f = 1/tan(45°) = 1, so on a square viewport both diagonal
    // terms have magnitude 1.
    fov = 90.0f;
    renderer.width = renderer.height = 100.0f;
    updateCameraMatrices();
    EXPECT_FLOAT_EQ(renderer.viewProjection.projection[1][1], -1.0f);
    EXPECT_FLOAT_EQ(renderer.viewProjection.projection[0][0], 1.0f);

    // A viewport without area keeps the last projection instead of NaNs.
    renderer.width = renderer.height = 0.0f;
    updateCameraMatrices();
    EXPECT_FLOAT_EQ(renderer.viewProjection.projection[0][0], 1.0f);
}
