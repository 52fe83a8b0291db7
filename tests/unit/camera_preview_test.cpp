// The P-key preview of the project camera.
#include "editor/editor_state.h"
#include "editor/project_loop_steps.h"
#include "engine/scene/camera.h"

#include <gtest/gtest.h>

namespace {

TEST(CameraPreview, HoldingPShowsTheProjectCameraAndReleasingRestores) {
    cameraPos = glm::vec3(0.0f, 0.0f, 30.0f);
    yaw = 10.0f;
    pitch = 20.0f;
    fov = 70.0f;
    cameraFront = frontFromAngles(yaw, pitch);
    projectCameraPosition = glm::vec3(1.0f, 2.0f, 3.0f);
    projectFov = 60.0f;
    cameraPreviewActive = false;

    for (int pass = 0; pass < 3; ++pass) {
        // Movement between passes is put back on every held pass.
        cameraPos += glm::vec3(5.0f);
        yaw += 3.0f;
        updateCameraPreview(true);
        EXPECT_TRUE(cameraPreviewActive);
        EXPECT_EQ(cameraPos, glm::vec3(1.0f, 2.0f, 3.0f));
        EXPECT_FLOAT_EQ(yaw, -90.0f);
        EXPECT_FLOAT_EQ(pitch, 0.0f);
        EXPECT_FLOAT_EQ(fov, 60.0f);
        EXPECT_NEAR(cameraFront.x, 0.0f, 1e-6f);
        EXPECT_NEAR(cameraFront.y, 0.0f, 1e-6f);
        EXPECT_NEAR(cameraFront.z, -1.0f, 1e-6f);
    }

    updateCameraPreview(false);
    EXPECT_FALSE(cameraPreviewActive);
    // The values from before the first held pass, and 45 whatever fov was before.
    EXPECT_EQ(cameraPos, glm::vec3(5.0f, 5.0f, 35.0f));
    EXPECT_FLOAT_EQ(yaw, 13.0f);
    EXPECT_FLOAT_EQ(pitch, 20.0f);
    EXPECT_FLOAT_EQ(fov, 45.0f);
    // The direction stays the preview's until the next mouse-look step.
    EXPECT_NEAR(cameraFront.z, -1.0f, 1e-6f);

    // Released passes without a preview change nothing.
    cameraPos = glm::vec3(9.0f);
    updateCameraPreview(false);
    EXPECT_EQ(cameraPos, glm::vec3(9.0f));
}

}  // namespace
