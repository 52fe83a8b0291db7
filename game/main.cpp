// Game: the program of an exported game, started in its export folder.
#include "engine/audio/audio_clip.h"
#include "engine/engine_context.h"
#include "engine/scene/camera.h"
#include "engine/scene/physics_world.h"
#include "engine/scene/scene_transforms.h"
#include "game/game.h"
#include "platform/platform.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace {

// Closes the scripts' state, stops and frees their sounds, then the physics
// world and the device go; the program ends with exitCode.
int endGame(ScriptHost& scriptHost, int exitCode)
{
    scriptHost.closeLuaState();
    releaseLoadedSounds();
    delete physicsWorld;
    physicsWorld = nullptr;
    engineContext.shutdown();
    return exitCode;
}

}  // namespace

int main()
{
    // Scripts print through the C library; line by line, their output reaches
    // a pipe as it happens.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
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
    // The scene stands: each script's top-level code runs once now.
    ScriptHost scriptHost;
    std::string scriptError;
    if (!runGameScripts(project, scriptHost, scriptError)) {
        std::cout << scriptError << std::endl;
        return endGame(scriptHost, 1);
    }

    float previousTime = static_cast<float>(glfwGetTime());
    while (!glfwWindowShouldClose(engineContext.getWindow())) {
        const float now = static_cast<float>(glfwGetTime());
        engineContext.deltaTime = now - previousTime;
        previousTime = now;

        stepGameWorld(engineContext.deltaTime);
        if (!callGameFrame(scriptHost, scriptError)) {
            std::cout << scriptError << std::endl;
            return endGame(scriptHost, 1);
        }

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

    return endGame(scriptHost, 0);
}
