// The property editor: which element it writes, what it writes, and the selection.
#include "editor/editor_state.h"
#include "editor/project_file.h"
#include "editor/property_editor.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "scene_fixture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstring>
#include <string>

namespace {

// A scene of three objects read from a document in memory, as the project
// reader leaves it: element k belongs to the object with model id k.
class PropertyEditorTest : public testsupport::SceneTest {
protected:
    // Loads the in-memory project, then adds records with model ids 0, 1 and 2 in that order, each
    // with a unit box body, so record k and element k start out paired.
    void SetUp() override {
        SceneTest::SetUp();
        // pugixml's load_string result converts to true only on a successful parse. Node "c"
        // carries only name, file and posX, and the missing-attribute checks below rely on that.
        ASSERT_TRUE(projectDocument.load_string(
            "<kvproj>"
            "<node name=\"a\" file=\"box.obj\" posX=\"0\" posY=\"0\" posZ=\"0\" rotX=\"0\" rotY=\"0\" "
            "rotZ=\"0\" mass=\"1\" collideX=\"1\" collideY=\"1\" collideZ=\"1\" scaleX=\"1\" "
            "scaleY=\"1\" scaleZ=\"1\"/>"
            "<node name=\"b\" file=\"box.obj\" posX=\"0\" posY=\"0\" posZ=\"0\" rotX=\"0\" rotY=\"0\" "
            "rotZ=\"0\" mass=\"1\" collideX=\"1\" collideY=\"1\" collideZ=\"1\" scaleX=\"1\" "
            "scaleY=\"1\" scaleZ=\"1\"/>"
            "<node name=\"c\" file=\"box.obj\" posX=\"0\"/>"
            "</kvproj><settings/><Scripting/><camera/>"));
        const char* names[] = {"a", "b", "c"};
        for (int id = 0; id < 3; ++id) {
            KorvaObject object;
            object.setModelId(id);
            object.setObjectName(makeObjectNameBuffer(names[id]));
            object.setObjectScale(glm::vec3(1.0f));
            object.setColliderSize(glm::vec3(1.0f));
            objectList.push_back(object);
            // The body is given the address of the record inside objectList, not of the local copy
            // that was pushed into it.
            KorvaObject& record = objectList.back();
            record.setRigidBody(physicsWorld->createBoxBody(1.0f, id, &record, glm::vec3(1.0f)));
        }
        selectedObject = KorvaObject();
        propertyEditorOpen = true;
    }

    // Counts the objects element's current children, so after a removal the same k names a
    // different element.
    pugi::xml_node element(size_t k) { return elementChildAt(projectObjectsElement(), k); }
};

TEST_F(PropertyEditorTest, WritesEveryValueWithSixDecimalsAndOnlyExistingAttributes) {
    KorvaObject& b = objectList[1];
    // 4294967296 is 2^32, the upper bound that OnlyAnUpperLimit checks; a float holds it exactly,
    // so it prints with six zero decimals.
    b.setObjectPosition({1.5f, -2.0f, 4294967296.0f});
    b.setObjectRotation({90.0f, 0.0f, -45.0f});
    b.setObjectScale({2.0f, 3.0f, 4.0f});
    b.setColliderSize({0.5f, 0.25f, 8.0f});
    // The body was made with mass 1. The expected "0.000000" below shows that the written mass
    // follows this change to the body.
    b.getRigidBody()->setMassProps(0.0f, btVector3(0, 0, 0));
    std::strcpy(b.getObjectName(), "renamed");
    writeObjectElement(b);

    pugi::xml_node e = element(1);
    const std::pair<const char*, const char*> expected[] = {
        {"name", "renamed"},       {"file", "box.obj"},     {"posX", "1.500000"},
        {"posY", "-2.000000"},     {"posZ", "4294967296.000000"},
        {"rotX", "90.000000"},     {"rotY", "0.000000"},    {"rotZ", "-45.000000"},
        {"mass", "0.000000"},      {"collideX", "0.500000"}, {"collideY", "0.250000"},
        {"collideZ", "8.000000"},  {"scaleX", "2.000000"},  {"scaleY", "3.000000"},
        {"scaleZ", "4.000000"},
    };
    // Streaming the attribute name shows which of the fifteen values failed.
    for (const auto& [name, value] : expected) EXPECT_STREQ(e.attribute(name).value(), value) << name;
    // The other elements are untouched.
    EXPECT_STREQ(element(0).attribute("posX").value(), "0");

    // A missing attribute is not added.
    objectList[2].setObjectPosition({7.0f, 8.0f, 9.0f});
    // Of the written values, element 2 has only posX, so only posX changes. For absent attributes
    // pugixml's attribute() returns an empty attribute that tests false.
    writeObjectElement(objectList[2]);
    EXPECT_STREQ(element(2).attribute("posX").value(), "7.000000");
    EXPECT_FALSE(element(2).attribute("posY"));
    EXPECT_FALSE(element(2).attribute("scaleX"));
}

TEST_F(PropertyEditorTest, AfterDeletingTheFirstObjectTheThirdWritesTheSecondChild) {
    // The element is looked up while record 0 still has model id 0. Only after that is the record
    // marked deleted with -1.
    projectObjectsElement().remove_child(objectElementForModelId(0));
    objectList[0].setModelId(-1);

    objectList[2].setObjectPosition({3.0f, 0.0f, 0.0f});
    // The children are now b, then c, so c's element has index 1 even though its record keeps
    // model id 2. The write must land there and leave b's posX at "0".
    writeObjectElement(objectList[2]);
    EXPECT_STREQ(element(1).attribute("name").value(), "c");
    EXPECT_STREQ(element(1).attribute("posX").value(), "3.000000");
    EXPECT_STREQ(element(0).attribute("name").value(), "b");
    EXPECT_STREQ(element(0).attribute("posX").value(), "0");
}

TEST(PropertyEditorLimits, OnlyAnUpperLimit) {
    // Each component is capped at 2^32 on its own: 5e9 and 5e30 drop to 4294967296, while -5e9
    // passes because there is no lower bound.
    EXPECT_EQ(clampEditValue({5e9f, -5e9f, 1.0f}), glm::vec3(4294967296.0f, -5e9f, 1.0f));
    EXPECT_EQ(clampEditValue({4294967296.0f, 0.0f, 5e30f}), glm::vec3(4294967296.0f, 0.0f, 4294967296.0f));
}

// The window itself, driven through a user-interface frame without a renderer.
class PropertyEditorWindowTest : public PropertyEditorTest {
protected:
    // Each window test gets its own ImGui context. A null IniFilename stops ImGui from writing a
    // settings file, and building the font atlas with GetTexDataAsRGBA32 lets NewFrame run with no
    // renderer to upload it.
    void SetUp() override {
        PropertyEditorTest::SetUp();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 720);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        PropertyEditorTest::TearDown();
    }
    // One frame with no Render call. drawPropertyEditor receives the current selection, and
    // EndFrame closes the frame.
    void frame() {
        ImGui::NewFrame();
        drawPropertyEditor(selectedObject);
        ImGui::EndFrame();
    }
};

TEST_F(PropertyEditorWindowTest, SelectingPrintsFiveLinesAndEveryFrameWritesAndMarks) {
    testing::internal::CaptureStdout();
    // Selecting prints a rule of 60 dashes, then the name, the model id and the model file
    // directory, then the rule again. The directory is empty here because no record was given one.
    selectObject(objectList[1]);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string rule(60, '-');
    EXPECT_EQ(out, rule + "\nclicked on model with name: b\nclicked on model with ID: 1\n"
                          "clicked on model with model file directory: \n" + rule + "\n");

    // Both sections start collapsed: the element still gets the object's values.
    objectList[1].setObjectPosition({0.0f, 6.0f, 0.0f});
    frame();
    EXPECT_TRUE(editorState.unsavedChanges);
    EXPECT_STREQ(element(1).attribute("posY").value(), "6.000000");

    // A save clears the mark; the next frame with the window open sets it again.
    editorState.unsavedChanges = false;
    frame();
    EXPECT_TRUE(editorState.unsavedChanges);

    // Closing drops the selection: the next frame draws and writes nothing.
    propertyEditorOpen = false;
    editorState.unsavedChanges = false;
    // With propertyEditorOpen false, the frame resets the selection to model id -1 and leaves the
    // mark cleared, which shows nothing was written.
    frame();
    EXPECT_EQ(selectedObject.getModelId(), -1);
    EXPECT_FALSE(editorState.unsavedChanges);
}

}  // namespace
