// KorvaEngine: start-up and the main loop of the editor.
#include "editor/editor_frame.h"
#include "editor/editor_state.h"
#include "editor/project_loop_steps.h"
#include "editor/update.h"
#include "editor/window_title.h"
#include "engine/engine_context.h"
#include "engine/scene/camera.h"
#include "engine/scene/physics_world.h"
#include "engine/scene/scene_transforms.h"
#include "platform/platform.h"

#include <iostream>
#include <stdexcept>

namespace {

// Seconds between the starts of the last two loop passes, copied into engineContext.deltaTime.
float frameDeltaTime = 0.0f;

} // namespace

int main()
{
    // Held until the process ends: Updater waits for it before it deletes the
    // engine's executable.
    platform::holdLifeLock(platform::kEngineLockFile);
    updateServiceAddress = KORVA_UPDATE_SERVICE_ADDRESS;
    downloadPageAddress = KORVA_DOWNLOAD_PAGE_ADDRESS;

    std::cout << "____________________" << std::endl;
    std::cout << 64 << std::endl;
    std::cout << "____________________" << std::endl;

    // Checked before the window exists; a true result makes drawEditorFrame show the update window
    // instead of the launcher.
    editorState.updateAvailable = checkForUpdates();

    platform::ScreenSize screen = platform::screenSize();
    WindowConfig config;
    config.width = screen.width;
    config.height = screen.height;
    config.title = "KorvaEngine - snapshot 18";
    config.resizable = true;

    std::cout << "Starting engine init" << std::endl;
    // Any status other than 2 ends the program with exit code 1 before the loop starts.
    if (KvQueueReady(&engineContext, config) != 2) {
        std::cout << "failed to initiate a KorvaEngine context! Unsupported specs?" << std::endl;
        return 1;
    }
    initMouseInput();

    Renderer& renderer = engineContext.renderer;
    renderer.clearColor[0] = 1.0f;
    renderer.clearColor[1] = 1.0f;
    renderer.clearColor[2] = 1.0f;
    renderer.clearColor[3] = 0.5f;
    cameraPos = glm::vec3(0.0f, 0.0f, 30.0f);
    physicsWorld = new PhysicsWorld();

    // glfwGetTime counts from GLFW's start, so the first delta covers the whole time since then,
    // not one frame.
    float previousTime = 0.0f;
    // The loop also ends once an update has been handed over; that case takes its own exit path
    // below.
    while (!glfwWindowShouldClose(engineContext.getWindow()) && !updateHandedOver) {
        float now = static_cast<float>(glfwGetTime());
        frameDeltaTime = now - previousTime;
        previousTime = now;
        engineContext.deltaTime = frameDeltaTime;

        try {
            // A failed frame (status 3) is not looked at: the next pass draws again.
            KvQueueRenderFrame(&engineContext, drawEditorFrame);
        } catch (const std::runtime_error& error) {
            std::cout << error.what() << std::flush;
            return 1;
        }

        // The events gathered here are what the key queries and camera input below read in this
        // same pass.
        glfwPollEvents();

        // Every pass, also with no project open (the folder then ends in "//").
        renderer.textureFolder = "Projects/assets/" + editorState.projectFile + "/";
        try {
            // A runtime error while loading the project's models ends the program with exit code
            // 1.
            loadProjectModelsOnce();
        } catch (const std::runtime_error& error) {
            std::cout << error.what() << std::flush;
            return 1;
        }
        updateWindowTitle();
        updateCameraPreview(glfwGetKey(engineContext.getWindow(), GLFW_KEY_P) == GLFW_PRESS);

        // The camera is driven every pass by the applied values, never the pending ones.
        setCameraControls(appliedFlySpeed, appliedLookSensitivity);
        syncObjectTransforms();
        processCameraInput();
    }

    // After a handover, the exit code comes from endAfterUpdateHandOver.
    if (updateHandedOver) return endAfterUpdateHandOver();

    delete physicsWorld;
    // Cleared after the delete so the global no longer points at freed memory.
    physicsWorld = nullptr;
    engineContext.shutdown();
    return 0;
}
