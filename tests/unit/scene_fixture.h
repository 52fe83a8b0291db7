// A fresh editor scene for each test: no objects, no project read, and a
// physics world of the test's own behind `physicsWorld`.
//   SceneTest::loadProject(text)   writes "scene.xml" in the test's folder and
//                                  reads it as opening the project does
//   SceneTest::readProject(path)   reads a project file as it is on disk (or is not)
// Both return what the reader printed.
#pragma once

#include "editor/editor_state.h"
#include "editor/project_file.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testsupport {

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        objectList.clear();
        nextModelId = 0;
        projectLoaded = false;
        editorState = EditorState();
        projectDocument.reset();
        world = new PhysicsWorld();
        physicsWorld = world;
    }
    // The records point at bodies that the world frees: they go first.
    void TearDown() override {
        objectList.clear();
        physicsWorld = nullptr;
        delete world;
    }

    std::string readProject(const std::filesystem::path& path) {
        editorState.projectPath = path.string();
        editorState.projectFile = path.filename().string();
        testing::internal::CaptureStdout();
        loadProjectFile();
        return testing::internal::GetCapturedStdout();
    }
    std::string loadProject(const std::string& text) { return readProject(folder.write("scene.xml", text)); }

    TempFolder folder{"korva-scene"};
    PhysicsWorld* world = nullptr;
};

}  // namespace testsupport
