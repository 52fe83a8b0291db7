// The scene-object record: defaults, shared names, the ignored matrix and a
// scene list whose records stay where they are.
#include "engine/scene/korva_object.h"

#include <gtest/gtest.h>

#include <cstring>

// Covers defaults (model id -1, name "object", zero scale and collider, no rigid body, identity
// matrix), a model matrix that is not stored, and what a copy shares with its source.
TEST(KorvaObject, DefaultsCopiesAndTheIgnoredMatrix) {
    KorvaObject object;
    EXPECT_EQ(object.getModelId(), -1);
    EXPECT_STREQ(object.getObjectName(), "object");
    EXPECT_EQ(object.getModelPath(), "");
    EXPECT_EQ(object.getObjectScale(), glm::vec3(0.0f));
    EXPECT_EQ(object.getColliderSize(), glm::vec3(0.0f));
    EXPECT_EQ(object.getRigidBody(), nullptr);
    EXPECT_EQ(object.getModelMatrix(), glm::mat4(1.0f));

    char name[50] = "first";
    object.setObjectName(name);
    object.setModelMatrix(glm::mat4(3.0f));
    // setModelMatrix has no visible effect: the getter still returns identity.
    EXPECT_EQ(object.getModelMatrix(), glm::mat4(1.0f));

    KorvaObject copy = object;
    copy.setObjectPosition(glm::vec3(1, 2, 3));
    EXPECT_EQ(object.getObjectPosition(), glm::vec3(0.0f));
    // Writing through the copy's name pointer renames the original too, so copies share one name
    // buffer while their positions stay separate.
    std::strcpy(copy.getObjectName(), "renamed");
    EXPECT_STREQ(object.getObjectName(), "renamed");
}

TEST(KorvaObject, ListRecordsKeepTheirAddressesAsTheListGrows) {
    // Clearing before and after keeps the global list empty for other tests; 10000 pushes must not
    // move the first record, so pointers to records stay valid.
    objectList.clear();
    objectList.push_back(KorvaObject());
    KorvaObject* first = &objectList.front();
    for (int i = 0; i < 10000; ++i) objectList.push_back(KorvaObject());
    EXPECT_EQ(first, &objectList.front());
    objectList.clear();
}
