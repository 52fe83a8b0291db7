// The main loop's render matrices for scene objects.
#include "engine/scene/scene_transforms.h"
#include "engine/engine_context.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

TEST(SyncObjectTransforms, OffsetsRotationAndScale) {
    KorvaObject object;
    object.setObjectScale(glm::vec3(1.0f));
    // At the origin with unit scale the model is drawn at (-0.5, -2, -4).
    EXPECT_EQ(objectRenderMatrix(object), glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, -2.0f, -4.0f)));

    object.setObjectPosition(glm::vec3(10, 20, 30));
    object.setObjectScale(glm::vec3(2, 3, 4));
    object.setObjectRotation(glm::vec3(0, 90, 0));
    const glm::mat4 m = objectRenderMatrix(object);
    const glm::vec4 corner = m * glm::vec4(1, 1, 1, 1);
    // Scale (2, 3, 4), then 90 degrees about y: x goes to -z, z to x.
    EXPECT_NEAR(corner.x, 10 - 1 + 4, 1e-4f);
    EXPECT_NEAR(corner.y, 20 - 6 + 3, 1e-4f);
    EXPECT_NEAR(corner.z, 30 - 16 - 2, 1e-4f);
}

TEST(SyncObjectTransforms, OnlyLiveObjectsReachTheRenderer) {
    Renderer& renderer = engineContext.renderer;
    renderer.models.assign(2, MeshModel());
    objectList.clear();
    KorvaObject live;
    live.setModelId(1);
    live.setObjectScale(glm::vec3(1.0f));
    KorvaObject deleted;
    deleted.setModelId(-1);
    objectList.push_back(deleted);
    objectList.push_back(live);

    testing::internal::CaptureStdout();
    syncObjectTransforms();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(renderer.models[0].getModelMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(renderer.models[1].getModelMatrix(), objectRenderMatrix(live));
    // The record's own matrix never takes the result.
    EXPECT_EQ(objectList[1].getModelMatrix(), glm::mat4(1.0f));
    objectList.clear();
    renderer.models.clear();
}
