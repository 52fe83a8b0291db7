// Reading and writing the project file, and finding an object's element.
#include "editor/editor_state.h"
#include "editor/project_camera_window.h"
#include "editor/project_file.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "scene_fixture.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Tests load project XML through the scene fixture's loadProject and readProject, then check what
// reading leaves in the shared editor globals: objectList, their physics bodies, the settings, the
// camera values and editorState's log and marks. Other tests change projectDocument or those
// globals and call storeProjectSettings, storeCameraSettings or saveProject, then read back the
// document or the file on disk. kTail supplies the settings, Scripting and camera elements that
// follow kvproj in most test projects, with GRAVITY -3.5, DEBUG_CAM 0 and no DEBUG_CAM_SPEED. Loop
// tests reset the globals before each case because every load writes into the same state.
const char* kTail =
    "<settings><GRAVITY GRAVITY=\"-3.5\"/><DEBUG_CAM DEBUG_CAM=\"0\"/></settings>"
    "<Scripting/>"
    "<camera><FOV FOV=\"50\"/><POSITION X=\"1\" Y=\"2\" Z=\"3\"/></camera>";

class ProjectFileTest : public testsupport::SceneTest {
protected:
    // Known start values after the base setup let a test tell a value read from the file, such as
    // kTail's -3.5, from one left alone (9.8, false, 2.5).
    void SetUp() override {
        SceneTest::SetUp();
        gravity = 9.8f;
        debugCam = false;
        debugCamSpeed = 2.5f;
    }
};

// Every element child of kvproj becomes an object whatever its tag, so "other" counts too, while
// the stray text and the comment are skipped; a, b and c get ids 0, 1 and 2 and nextModelId ends
// one past the last.
TEST_F(ProjectFileTest, ObjectsAreNumberedInFileOrderAndOnlyElementsCount) {
    const std::string out = loadProject(
        "<kvproj>stray text"
        "<node name=\"a\" file=\"a.obj\" posX=\"1\" posY=\"2\" posZ=\"3\" rotX=\"10\" rotY=\"20\" "
        "rotZ=\"30\" mass=\"0\" collideX=\"2\" collideY=\"3\" collideZ=\"4\" scaleX=\"5\" "
        "scaleY=\"6\" scaleZ=\"7\"/>"
        "<!-- a comment --><other name=\"b\" file=\"b.obj\"/>"
        "<node name=\"c\" file=\"c.obj\" mass=\"2.5\"/></kvproj>" +
        std::string(kTail));

    EXPECT_NE(out.find("Project parse result: No error\n"), std::string::npos) << out;
    EXPECT_NE(out.find("found 3 objects\n"), std::string::npos) << out;
    // ASSERT stops the test before the loop indexes three entries of a shorter list.
    ASSERT_EQ(objectList.size(), 3u);
    EXPECT_EQ(nextModelId, 3);
    EXPECT_TRUE(projectLoaded);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        const KorvaObject& object = objectList[i];
        EXPECT_EQ(object.getModelId(), i);
        EXPECT_STREQ(object.getObjectName(), names[i]);
        EXPECT_EQ(object.getModelPath(), std::string(names[i]) + ".obj");
        ASSERT_NE(object.getRigidBody(), nullptr);
        // The body names the list's own record and carries the model id.
        EXPECT_EQ(object.getRigidBody()->getUserPointer(), &objectList[i]);
        EXPECT_EQ(object.getRigidBody()->getUserIndex(), i);
    }
    const KorvaObject& a = objectList[0];
    EXPECT_EQ(a.getObjectPosition(), glm::vec3(1, 2, 3));
    EXPECT_EQ(a.getObjectRotation(), glm::vec3(10, 20, 30));
    EXPECT_EQ(a.getColliderSize(), glm::vec3(2, 3, 4));
    EXPECT_EQ(a.getObjectScale(), glm::vec3(5, 6, 7));
    // A mass of zero leaves the local inertia at zero, while c's mass of 2.5 gets a positive
    // inertia.
    EXPECT_EQ(a.getRigidBody()->getMass(), 0.0f);
    EXPECT_EQ(a.getRigidBody()->getLocalInertia(), btVector3(0, 0, 0));
    EXPECT_FLOAT_EQ(objectList[2].getRigidBody()->getMass(), 2.5f);
    EXPECT_GT(objectList[2].getRigidBody()->getLocalInertia().x(), 0.0f);

    // kTail has no DEBUG_CAM_SPEED, so the speed keeps its SetUp value of 2.5.
    EXPECT_FLOAT_EQ(gravity, -3.5f);
    EXPECT_FALSE(debugCam);
    EXPECT_FLOAT_EQ(debugCamSpeed, 2.5f);
}

// A kvproj with no children still counts as a loaded project, with the count printed as 0.
TEST_F(ProjectFileTest, EmptySceneReportsZeroObjects) {
    const std::string out = loadProject("<kvproj/>" + std::string(kTail));
    EXPECT_NE(out.find("found 0 objects\n"), std::string::npos) << out;
    EXPECT_TRUE(objectList.empty());
    EXPECT_TRUE(projectLoaded);
}

TEST_F(ProjectFileTest, SettingsValues) {
    struct Case {
        const char* settings;
        float gravity;
        bool debugCam;
        float debugCamSpeed;
    };
    // Worked cases: DEBUG_CAM "2" and "-1" both read as on and "yes" leaves it off; "heavy",
    // "nan", "1e99" (beyond a float) and a GRAVITY with no attribute all leave 9.8, while "1e-50"
    // reads as 0.
    const Case cases[] = {
        {"<GRAVITY GRAVITY=\"1.5\"/><DEBUG_CAM DEBUG_CAM=\"2\"/><DEBUG_CAM_SPEED DEBUG_CAM_SPEED=\"7\"/>",
         1.5f, true, 7.0f},
        {"<GRAVITY GRAVITY=\"1.5\"/><DEBUG_CAM DEBUG_CAM=\"0\"/>", 1.5f, false, 2.5f},
        // Missing or unreadable values never end the program: gravity keeps 9.8.
        {"<DEBUG_CAM DEBUG_CAM=\"yes\"/>", 9.8f, false, 2.5f},
        {"<GRAVITY GRAVITY=\"heavy\"/><DEBUG_CAM_SPEED DEBUG_CAM_SPEED=\"fast\"/>", 9.8f, false, 2.5f},
        {"<GRAVITY GRAVITY=\"nan\"/><DEBUG_CAM DEBUG_CAM=\"-1\"/>", 9.8f, true, 2.5f},
        {"<GRAVITY GRAVITY=\"1e99\"/>", 9.8f, false, 2.5f},
        // Too small for a float is still a number, read as its nearest value.
        {"<GRAVITY GRAVITY=\"1e-50\"/><DEBUG_CAM_SPEED DEBUG_CAM_SPEED=\"-1e-40\"/>", 0.0f, false, -1e-40f},
        {"<GRAVITY/>", 9.8f, false, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        // Each load writes into the same globals and appends to objectList, so both are reset
        // before every case.
        gravity = 9.8f;
        debugCam = false;
        debugCamSpeed = 2.5f;
        objectList.clear();
        // An empty camera element keeps the camera read from changing anything these cases check.
        loadProject(std::string("<kvproj/><settings>") + c.settings + "</settings><Scripting/><camera/>");
        EXPECT_FLOAT_EQ(gravity, c.gravity);
        EXPECT_EQ(debugCam, c.debugCam);
        EXPECT_FLOAT_EQ(debugCamSpeed, c.debugCamSpeed);
    }
}

// Each unreadable number, including "inf" and the empty posY, falls back to the value a newly
// created element carries (position and rotation 0; scale, collider and mass 1), and the missing
// name and file read as empty strings.
TEST_F(ProjectFileTest, BadObjectValuesTakeCreationDefaults) {
    loadProject(
        "<kvproj><node posX=\"abc\" posY=\"\" rotZ=\"x1\" mass=\"heavy\" collideY=\"inf\" "
        "scaleX=\"big\"/></kvproj>" +
        std::string(kTail));
    ASSERT_EQ(objectList.size(), 1u);
    const KorvaObject& object = objectList[0];
    EXPECT_STREQ(object.getObjectName(), "");
    EXPECT_EQ(object.getModelPath(), "");
    EXPECT_EQ(object.getObjectPosition(), glm::vec3(0.0f));
    EXPECT_EQ(object.getObjectRotation(), glm::vec3(0.0f));
    EXPECT_EQ(object.getObjectScale(), glm::vec3(1.0f));
    EXPECT_EQ(object.getColliderSize(), glm::vec3(1.0f));
    EXPECT_FLOAT_EQ(object.getRigidBody()->getMass(), 1.0f);
}

TEST_F(ProjectFileTest, NameBuffersHoldAFullEditedName) {
    loadProject("<kvproj><node name=\"x\" file=\"box.obj\"/></kvproj>" + std::string(kTail));
    ASSERT_EQ(objectList.size(), 1u);
    // The property editor may write 49 characters and the terminator in place.
    char* name = objectList[0].getObjectName();
    // Writes through the pointer getObjectName returns, so the stored name itself must change, as
    // the strlen read back shows.
    std::memset(name, 'n', 49);
    name[49] = '\0';
    EXPECT_EQ(std::strlen(objectList[0].getObjectName()), 49u);
}

// Three ways the file cannot be read: truncated XML, no file, and a FIFO; each must give an empty
// loaded scene, one red log line giving the reason, and a save that is refused and leaves the path
// as it was.
TEST_F(ProjectFileTest, UnreadableFileGivesEmptySceneAndIsNeverOverwritten) {
    enum class Stands { file, nothing, fifo };
    struct Case {
        const char* text;
        Stands stands;
        const char* why;
    };
    const Case cases[] = {
        {"<kvproj><node name=\"a\"/><node name=\"b\"", Stands::file, "Error parsing"},
        {"", Stands::nothing, "File was not found"},
        {"", Stands::fifo, "not a regular file"},
    };
    // Held across the whole loop because opening a FIFO for reading waits for a writer.
    testsupport::FailIfStuck guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        objectList.clear();
        editorState.outputLog.clear();
        const fs::path path = folder / "broken.xml";
        // Clears what the previous case left at the path; fs::remove returns false rather than
        // throwing when nothing is there.
        fs::remove(path);
        if (c.stands == Stands::file) writeFile(path, c.text);
        if (c.stands == Stands::fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        const std::string out = readProject(path);
        EXPECT_NE(out.find(std::string("Project parse result: ") + c.why), std::string::npos) << out;
        EXPECT_NE(out.find("found 0 objects"), std::string::npos) << out;
        EXPECT_TRUE(objectList.empty());
        EXPECT_TRUE(projectLoaded);
        // The user sees why in the editor, not only on standard output, and
        // the close guard can say it before "Save and exit" is tried.
        ASSERT_EQ(editorState.outputLog.size(), 1u);
        EXPECT_NE(editorState.outputLog[0].text.find(c.why), std::string::npos);
        // Only the x and z parts of the colour are compared with errorColor.
        EXPECT_EQ(editorState.outputLog[0].colour.x, errorColor.x);
        EXPECT_EQ(editorState.outputLog[0].colour.z, errorColor.z);
        EXPECT_NE(projectSaveProblem().find(c.why), std::string::npos) << projectSaveProblem();

        // With the mark set, the refused save must keep it and add exactly one log entry of its
        // own.
        editorState.unsavedChanges = true;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(saveProject());
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(editorState.unsavedChanges);
        EXPECT_EQ(editorState.outputLog.size(), 2u) << "the refused save is not in the log";
        // The path exists afterwards exactly when the case created something there, so the refused
        // save creates no file in the "nothing" case.
        EXPECT_EQ(fs::exists(path), c.stands != Stands::nothing);
        if (c.stands == Stands::file) {
            EXPECT_EQ(readFile(path), c.text);
        }
        if (c.stands == Stands::fifo) {
            EXPECT_TRUE(fs::is_fifo(path));
        }
    }
}

// The loaded node had only name and file, so it is written back with just those two; the
// declaration, tab indents and top-level order come from the save.
TEST_F(ProjectFileTest, SaveWritesDeclarationTabsAndTheFourElementsInOrder) {
    loadProject("<kvproj><node name=\"a\" file=\"box.obj\"/></kvproj>" + std::string(kTail));
    editorState.unsavedChanges = true;
    ASSERT_TRUE(saveProject());
    EXPECT_FALSE(editorState.unsavedChanges);
    // No temporary ".saving" file may stay beside the project after a successful save.
    EXPECT_FALSE(fs::exists(editorState.projectPath + ".saving"));

    const std::string expected =
        "<?xml version=\"1.0\"?>\n"
        "<kvproj>\n"
        "\t<node name=\"a\" file=\"box.obj\" />\n"
        "</kvproj>\n"
        "<settings>\n"
        "\t<GRAVITY GRAVITY=\"-3.5\" />\n"
        "\t<DEBUG_CAM DEBUG_CAM=\"0\" />\n"
        "</settings>\n"
        "<Scripting />\n"
        "<camera>\n"
        "\t<FOV FOV=\"50\" />\n"
        "\t<POSITION X=\"1\" Y=\"2\" Z=\"3\" />\n"
        "</camera>\n";
    EXPECT_EQ(readFile(editorState.projectPath), expected);
}

// Two targets the save cannot write: a path under a missing folder, and a path held by a folder;
// each must return false, print the failure, keep the unsaved mark and leave no ".saving" file.
TEST_F(ProjectFileTest, FailedWriteKeepsTheMarkAndSaysSo) {
    loadProject("<kvproj/>" + std::string(kTail));
    const std::string original = readFile(editorState.projectPath);
    struct Case {
        std::string path;
        const char* what;
    };
    const Case cases[] = {
        {(folder / "missing" / "scene.xml").string(), "folder does not exist"},
        // A folder where the project file should be: the rename fails.
        {(folder / "isafolder").string(), "target is a folder"},
    };
    // The child keeps the folder nonempty, so nothing can be renamed onto it.
    fs::create_directories(folder / "isafolder" / "inside");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editorState.projectPath = c.path;
        editorState.unsavedChanges = true;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(saveProject());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("failed to save the project file!"), std::string::npos) << out;
        EXPECT_TRUE(editorState.unsavedChanges);
        EXPECT_FALSE(fs::exists(c.path + ".saving"));
    }
    // The project loaded at the start is untouched by both failed attempts.
    EXPECT_EQ(readFile(folder / "scene.xml"), original);
}

// A document without kvproj still yields an objects element, so an object added to it is saved and
// comes back when the file is read again.
TEST_F(ProjectFileTest, ProjectWithoutKvprojKeepsTheObjectsCreatedInIt) {
    loadProject("<settings/>");
    ASSERT_TRUE(projectObjectsElement());
    appendObjectElement(projectObjectsElement(), "made", "box.obj");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(saveProject());
    testing::internal::GetCapturedStdout();
    // Clearing the list and the id counter makes the reread start like a fresh open, so the
    // object's count and name come only from the file.
    objectList.clear();
    nextModelId = 0;
    readProject(editorState.projectPath);
    ASSERT_EQ(objectList.size(), 1u);
    EXPECT_STREQ(objectList[0].getObjectName(), "made");
    // Writers take the first element as kvproj.
    EXPECT_STREQ(projectDocument.first_child().name(), "kvproj");
}

TEST_F(ProjectFileTest, SaveThroughASymbolicLinkWritesItsTarget) {
    fs::create_directories(folder / "elsewhere");
    const fs::path target = folder / "elsewhere" / "real.xml";
    writeFile(target, "<kvproj/>" + std::string(kTail));
    const fs::path link = folder / "linked.xml";
    // The relative target is resolved from the link's own folder.
    fs::create_symlink("elsewhere/real.xml", link);
    readProject(link);
    appendObjectElement(projectObjectsElement(), "kept", "box.obj");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(saveProject());
    testing::internal::GetCapturedStdout();
    // The save writes into the target and the link stays a link instead of being replaced by a
    // file.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(readFile(target).find("name=\"kept\""), std::string::npos);
    // The temporary file was made beside the target and is gone.
    for (const auto& folderToCheck : {folder.path(), folder / "elsewhere"})
        for (const auto& entry : fs::directory_iterator(folderToCheck))
            EXPECT_EQ(entry.path().filename().string().rfind(".", 0), std::string::npos) << entry.path();
}

// Hidden files named after this project with a six-character suffix, like the two in ours, are
// removed both when the project is opened and when it is saved; near misses in name, another
// project's file, a folder and a link stay.
TEST_F(ProjectFileTest, LeftoversOfACutOffSaveGoAtOpenAndSaveOthersStay) {
    const std::string ours[] = {".scene.xml.a1B2c3", ".scene.xml.XXXXX9"};
    // A word a person chose, another program's file, another project's
    // leftover, a folder, and a link are not ours.
    const std::string theirs[] = {".scene.xml.backup", ".scene.xml.swp", ".other.xml.a1B2c3",
                                  "scene.xml.a1B2c3", ".scene.xml.a1B2c"};
    const auto plant = [&] {
        // Ours hold text like a cut-off save; theirs hold other text.
        for (const std::string& name : ours) writeFile(folder / name, "<kvproj");
        for (const std::string& name : theirs) writeFile(folder / name, "mine");
        fs::create_directories(folder / ".scene.xml.F0lder");
        fs::create_symlink("scene.xml", folder / ".scene.xml.L1nked");
    };
    const auto check = [&](const char* when) {
        for (const std::string& name : ours) EXPECT_FALSE(fs::exists(folder / name)) << when << " " << name;
        for (const std::string& name : theirs) EXPECT_TRUE(fs::exists(folder / name)) << when << " " << name;
        EXPECT_TRUE(fs::is_directory(folder / ".scene.xml.F0lder")) << when;
        EXPECT_TRUE(fs::is_symlink(folder / ".scene.xml.L1nked")) << when;
    };
    writeFile(folder / "scene.xml", "<kvproj/>" + std::string(kTail));
    plant();
    readProject(folder / "scene.xml");
    check("open");
    // The folder and link are removed before plant runs again, because create_symlink throws when
    // the link already exists.
    fs::remove(folder / ".scene.xml.L1nked");
    fs::remove(folder / ".scene.xml.F0lder");
    plant();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(saveProject());
    testing::internal::GetCapturedStdout();
    check("save");
}

// With no project path the save returns false, prints nothing and leaves the mark as it was.
TEST_F(ProjectFileTest, NoOpenProjectWritesNothing) {
    editorState.projectPath.clear();
    editorState.unsavedChanges = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(saveProject());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(editorState.unsavedChanges);
}

// Deleting objects removes their elements but leaves the other ids unchanged, so a model id stops
// matching the child position; objectElementForModelId goes through the object's rank among
// objects whose id is not -1.
TEST_F(ProjectFileTest, ElementOfTheKthLiveObjectAfterDeletions) {
    loadProject(
        "<kvproj><node name=\"a\"/><node name=\"b\"/><node name=\"c\"/><node name=\"d\"/></kvproj>" +
        std::string(kTail));
    ASSERT_EQ(objectList.size(), 4u);
    // Before any deletion the element is the child at the model id.
    for (int id = 0; id < 4; ++id)
        EXPECT_STREQ(objectElementForModelId(id).attribute("name").value(), objectList[id].getObjectName());

    // Delete "a" and "c" the way delete mode does: the element first, then the id.
    for (int id : {0, 2}) {
        // The element is looked up before the id becomes -1, because the lookup needs the id to be
        // live.
        pugi::xml_node element = objectElementForModelId(id);
        ASSERT_TRUE(element);
        projectObjectsElement().remove_child(element);
        for (KorvaObject& object : objectList)
            if (object.getModelId() == id) object.setModelId(-1);
    }
    EXPECT_FALSE(objectElementForModelId(0));
    EXPECT_FALSE(objectElementForModelId(2));
    // Worked: after a (0) and c (2) go, b's id 1 is live index 0 and d's id 3 is live index 1, so
    // they map to the first and second remaining children.
    EXPECT_EQ(liveObjectIndex(1), 0);
    EXPECT_EQ(liveObjectIndex(3), 1);
    EXPECT_STREQ(objectElementForModelId(1).attribute("name").value(), "b");
    EXPECT_STREQ(objectElementForModelId(3).attribute("name").value(), "d");
    // A deleted id, -1 and an id past the end all give an empty node.
    EXPECT_FALSE(objectElementForModelId(-1));
    EXPECT_FALSE(objectElementForModelId(17));
}

// A stored flag is written as "1" or "0" whatever text was read, reals go through the six-decimal
// form, and a missing DEBUG_CAM_SPEED element is added.
TEST_F(ProjectFileTest, DebugCamTwoReadsAsOnAndIsWrittenAsOne) {
    loadProject("<kvproj/><settings><GRAVITY GRAVITY=\"9.8\"/><DEBUG_CAM DEBUG_CAM=\"2\"/></settings>"
         "<Scripting/><camera/>");
    EXPECT_TRUE(debugCam);
    gravity = -1.25f;
    storeProjectSettings();
    pugi::xml_node settings = projectDocument.child("settings");
    EXPECT_STREQ(settings.child("DEBUG_CAM").attribute("DEBUG_CAM").value(), "1");
    EXPECT_STREQ(settings.child("GRAVITY").attribute("GRAVITY").value(), "-1.250000");
    // A project without DEBUG_CAM_SPEED gets one holding the start value.
    EXPECT_STREQ(settings.child("DEBUG_CAM_SPEED").attribute("DEBUG_CAM_SPEED").value(), "2.500000");
    debugCam = false;
    storeProjectSettings();
    EXPECT_STREQ(settings.child("DEBUG_CAM").attribute("DEBUG_CAM").value(), "0");
    // The second store rewrites the same three elements and adds no duplicates.
    EXPECT_EQ(countElementChildren(settings), 3u);
}

// GRAVITY and DEBUG_CAM are only updated where the file already has them, yet DEBUG_CAM_SPEED is
// added even to an empty settings element.
TEST_F(ProjectFileTest, ProjectSettingsStoreOnlyWhatTheFileHas) {
    loadProject("<kvproj/><settings/><Scripting/><camera/>");
    gravity = 3.0f;
    debugCam = true;
    storeProjectSettings();
    pugi::xml_node settings = projectDocument.child("settings");
    EXPECT_FALSE(settings.child("GRAVITY"));
    EXPECT_FALSE(settings.child("DEBUG_CAM"));
    EXPECT_STREQ(settings.child("DEBUG_CAM_SPEED").attribute("DEBUG_CAM_SPEED").value(), "2.500000");
}

// Reading finds no FOV, so nothing is read and the fov stays 45; the store then adds the FOV
// element and the missing X and Z attributes beside the existing Y.
TEST_F(ProjectFileTest, CameraStoreCreatesMissingElementsAndAttributes) {
    loadProject("<kvproj/><settings/><Scripting/><camera><POSITION Y=\"4\"/></camera>");
    projectFov = 45.0f;
    projectCameraPosition = glm::vec3(0.0f);
    cameraSettingsLoaded = false;
    loadCameraSettings();
    EXPECT_TRUE(cameraSettingsLoaded);
    EXPECT_FLOAT_EQ(projectFov, 45.0f);  // no FOV: nothing is read
    projectFov = 60.0f;
    projectCameraPosition = glm::vec3(1.5f, -2.0f, 30.0f);
    storeCameraSettings();
    pugi::xml_node camera = projectDocument.child("camera");
    EXPECT_STREQ(camera.child("FOV").attribute("FOV").value(), "60.000000");
    pugi::xml_node position = camera.child("POSITION");
    EXPECT_STREQ(position.attribute("X").value(), "1.500000");
    EXPECT_STREQ(position.attribute("Y").value(), "-2.000000");
    EXPECT_STREQ(position.attribute("Z").value(), "30.000000");
    // Two children: the created FOV and the existing POSITION, not a second POSITION.
    EXPECT_EQ(countElementChildren(camera), 2u);

    // Without a camera element the values stay in memory and nothing is added.
    projectDocument.remove_child("camera");
    storeCameraSettings();
    EXPECT_FALSE(projectDocument.child("camera"));
}

// A new element carries all fifteen attributes in this order, with 0 for position and rotation and
// 1 for mass, collider and scale.
TEST(ProjectXml, NewObjectElementHasFifteenAttributesInOrder) {
    pugi::xml_document document;
    pugi::xml_node kvproj = document.append_child("kvproj");
    appendObjectElement(kvproj, "KorvaObject", "box.obj");
    std::ostringstream text;
    // Leaving out the declaration makes the text start at kvproj; tab is the indent.
    document.save(text, "\t", pugi::format_default | pugi::format_no_declaration);
    EXPECT_EQ(text.str(),
              "<kvproj>\n\t<node name=\"KorvaObject\" file=\"box.obj\" posX=\"0\" posY=\"0\" "
              "posZ=\"0\" rotX=\"0\" rotY=\"0\" rotZ=\"0\" mass=\"1\" collideX=\"1\" collideY=\"1\" "
              "collideZ=\"1\" scaleX=\"1\" scaleY=\"1\" scaleZ=\"1\" />\n</kvproj>\n");
}

// Fixed notation with six decimals: 2^32 prints in full without an exponent, and -0.1 rounds to
// -0.100000.
TEST(ProjectXml, RealsAreWrittenWithSixDecimals) {
    EXPECT_EQ(realText(60.0f), "60.000000");
    EXPECT_EQ(realText(2.5f), "2.500000");
    EXPECT_EQ(realText(4294967296.0f), "4294967296.000000");
    EXPECT_EQ(realText(-0.1f), "-0.100000");
}

// The expectations imply that default values start at fov 45 and position 0; a present FOV element
// lets POSITION be read one attribute at a time even when its own value is unreadable, so Y 2 is
// taken while the bad X and the missing Z stay 0.
TEST(ProjectXml, CameraReadKeepsStartValuesForBadInput) {
    struct Case {
        const char* camera;
        float fov;
        glm::vec3 position;
    };
    const Case cases[] = {
        {"<FOV FOV=\"60\"/><POSITION X=\"1\" Y=\"2\" Z=\"3\"/>", 60.0f, {1, 2, 3}},
        {"<POSITION X=\"1\" Y=\"2\" Z=\"3\"/>", 45.0f, {0, 0, 0}},  // no FOV: nothing read
        {"<FOV FOV=\"wide\"/><POSITION X=\"a\" Y=\"2\"/>", 45.0f, {0, 2, 0}},
        {"<FOV/>", 45.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        pugi::xml_document document;
        document.load_string((std::string("<kvproj/><camera>") + c.camera + "</camera>").c_str());
        ProjectCameraValues values;
        readProjectCamera(document, values);
        EXPECT_FLOAT_EQ(values.fov, c.fov);
        EXPECT_EQ(values.position, c.position);
    }
}

}  // namespace
