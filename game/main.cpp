// Game: the program of an exported game, started in its export folder.
#include "engine/engine_context.h"
#include "engine/scene/camera.h"
#include "engine/scene/physics_world.h"
#include "engine/scene/scene_transforms.h"
#include "game/game.h"
#include "platform/platform.h"

#include <iostream>
#include <stdexcept>

int main()
{
    std::string name;
    std::string error;
    GameProject project;
    if (!readGameName("Game.txt", name, error) || !readGameProject(name + ".xml", project, error)) {
        std::cout << error << std::endl;
        return 1;
    }
    // Every new dynamics world takes this value, so it is set before the world exists.
    gravity = project.settings.gravity;

    const platform::ScreenSize screen = platform::screenSize();
    WindowConfig config;
    config.width = screen.width;
    config.height = screen.height;
    config.title = name.c_str();
    config.resizable = true;
    if (KvQueueReady(&engineContext, config) != KV_STATUS_SUCCESS) {
        std::cout << "failed to initiate a KorvaEngine context! Unsupported specs?" << std::endl;
        return 1;
    }
    Renderer& renderer = engineContext.renderer;
    // The editor's background, so the game shows the scene as it was built.
    renderer.clearColor[0] = 1.0f;
    renderer.clearColor[1] = 1.0f;
    renderer.clearColor[2] = 1.0f;
    renderer.clearColor[3] = 0.5f;
    physicsWorld = new PhysicsWorld();

    try {
        startGame(project);
    } catch (const std::runtime_error& caught) {
        std::cout << caught.what() << std::endl;
        delete physicsWorld;
        physicsWorld = nullptr;
        return 1;
    }
    // The project is loaded and the scene stands: the place for what runs once at start.

    float previousTime = static_cast<float>(glfwGetTime());
    while (!glfwWindowShouldClose(engineContext.getWindow())) {
        const float now = static_cast<float>(glfwGetTime());
        engineContext.deltaTime = now - previousTime;
        previousTime = now;

        stepGameWorld(engineContext.deltaTime);
        // The place for what runs once per frame after physics, before drawing.

        syncObjectTransforms();
        updateCameraMatrices();
        try {
            // A failed frame (status 3) is not looked at: the next pass draws again.
            KvQueueRenderFrame(&engineContext, drawGameInterface);
        } catch (const std::runtime_error& caught) {
            std::cout << caught.what() << std::endl;
            return 1;
        }
        glfwPollEvents();
    }

    delete physicsWorld;
    physicsWorld = nullptr;
    engineContext.shutdown();
    return 0;
}
