// Creating and deleting scene objects without a drawing device: a failed
// creation, deletion of picked objects, the name check and the shortcuts.
#include "editor/editor_state.h"
#include "editor/object_creation.h"
#include "editor/project_file.h"
#include "editor/toolbar.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "scene_fixture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <string>

namespace {

bool inWorld(btRigidBody* body) {
    const btCollisionObjectArray& objects = physicsWorld->dynamicsWorld->getCollisionObjectArray();
    return objects.findLinearSearch(body) != objects.size();
}

// A project of three objects "a", "b" and "c", read from its file.
class ObjectCreationTest : public testsupport::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        deleteSelection.clear();
        deleteMode = false;
        showCreateDialog = false;
        propertyEditorOpen = true;
        loadProject("<kvproj><node name=\"a\" file=\"box.obj\"/><node name=\"b\" file=\"box.obj\"/>"
                    "<node name=\"c\" file=\"box.obj\"/></kvproj><settings/><Scripting/><camera/>");
    }
    void TearDown() override {
        deleteSelection.clear();
        SceneTest::TearDown();
    }

    std::string savedFile() { return testsupport::readFile(editorState.projectPath); }
};

TEST_F(ObjectCreationTest, FailedCreationLeavesNoObjectNoElementAndNoBody) {
    const int bodies = physicsWorld->ownedBodyCount();
    const int inWorldBefore = physicsWorld->dynamicsWorld->getNumCollisionObjects();
    showCreateDialog = true;
    testing::internal::CaptureStdout();
    addObject("no-such-model.obj", "ghost");
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(objectList.size(), 3u);
    EXPECT_EQ(countElementChildren(projectObjectsElement()), 3u);
    EXPECT_EQ(physicsWorld->ownedBodyCount(), bodies);
    EXPECT_EQ(physicsWorld->dynamicsWorld->getNumCollisionObjects(), inWorldBefore);
    EXPECT_TRUE(editorState.modelLoadErrorOpen);
    EXPECT_FALSE(editorState.modelLoadErrorHandled);
    EXPECT_TRUE(editorState.unsavedChanges);
    EXPECT_FALSE(showCreateDialog);
    // The texture folder points at the project's assets.
    EXPECT_FALSE(liveObjectNamed("ghost"));
}

TEST_F(ObjectCreationTest, DeletingPickedObjectsRemovesTheirElementsAndLiveBodiesAndSaves) {
    // The picked copy of "b" holds the body it had when picked; a physics test
    // has since given the live object a new one.
    KorvaObject pickedB = objectList[1];
    btRigidBody* oldBody = pickedB.getRigidBody();
    btRigidBody* newBody = physicsWorld->createBoxBody(1.0f, 1, &objectList[1], glm::vec3(1.0f));
    objectList[1].setRigidBody(newBody);

    deleteSelection.push_back(objectList[0]);
    KorvaObject takenBack = objectList[2];
    takenBack.setModelId(-1);  // picked, then clicked again in the selection row
    deleteSelection.push_back(takenBack);
    deleteSelection.push_back(pickedB);
    deleteMode = true;
    editorState.unsavedChanges = true;

    testing::internal::CaptureStdout();
    deleteSelectedObjects();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("deleting objects...\n"), std::string::npos) << out;

    EXPECT_EQ(objectList.size(), 3u);
    EXPECT_EQ(objectList[0].getModelId(), -1);
    EXPECT_EQ(objectList[1].getModelId(), -1);
    EXPECT_EQ(objectList[2].getModelId(), 2);
    EXPECT_FALSE(inWorld(newBody));
    EXPECT_TRUE(inWorld(oldBody));
    EXPECT_TRUE(inWorld(objectList[2].getRigidBody()));

    EXPECT_TRUE(deleteSelection.empty());
    EXPECT_FALSE(deleteMode);
    EXPECT_FALSE(propertyEditorOpen);
    EXPECT_FALSE(editorState.unsavedChanges);
    const std::string file = savedFile();
    EXPECT_EQ(file.find("name=\"a\""), std::string::npos) << file;
    EXPECT_EQ(file.find("name=\"b\""), std::string::npos) << file;
    EXPECT_NE(file.find("name=\"c\""), std::string::npos) << file;
    // The survivor is now the first element and still found by its model id.
    EXPECT_STREQ(objectElementForModelId(2).attribute("name").value(), "c");
}

TEST_F(ObjectCreationTest, OnlyLiveObjectsTakeANameAndComparisonIsExact) {
    objectList[0].setModelId(-1);
    struct Case {
        const char* name;
        bool taken;
    };
    const Case cases[] = {{"a", false}, {"b", true}, {"B", false}, {"b ", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(liveObjectNamed(c.name), c.taken) << '"' << c.name << '"';
}

TEST(EditorShortcuts, CombinationsActOncePerPress) {
    struct Step {
        bool ctrl, n, del;
        bool createAfter, deleteAfter;
    };
    // Each row is one frame; the flags are cleared after each row so that a
    // second action shows.
    const Step steps[] = {
        {true, true, false, true, false},    // Ctrl+N opens the dialog
        {true, true, false, false, false},   // still held: nothing again
        {true, true, true, false, false},    // Delete while Ctrl+N is held: ignored
        {true, false, true, false, false},   // N released, Delete held: latched, nothing
        {true, false, false, false, false},  // both released: re-armed
        {true, false, true, false, true},    // Ctrl+Delete enters delete mode
        {false, true, false, false, false},  // N without Ctrl re-arms only
        {true, true, false, true, false},
    };
    shortcutLatched = false;
    int row = 0;
    for (const Step& s : steps) {
        showCreateDialog = false;
        deleteMode = false;
        applyEditorShortcuts(s.ctrl, s.n, s.del);
        EXPECT_EQ(showCreateDialog, s.createAfter) << "row " << row;
        EXPECT_EQ(deleteMode, s.deleteAfter) << "row " << row;
        ++row;
    }
}

}  // namespace
