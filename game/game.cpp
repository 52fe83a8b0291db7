#include "game/game.h"

#include "engine/engine_context.h"
#include "engine/scene/body_sync.h"
#include "engine/scene/camera.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "engine/script/object_functions.h"
#include "platform/platform.h"
#include "project/project_reader.h"

#include <iostream>
#include <stdexcept>

const char* const gameModelFolder = "assets/";

bool readGameName(const std::string& path, std::string& name, std::string& error) {
    platform::FileProblem problem;
    if (!platform::readRegularFile(path, name, problem)) {
        error = "cannot read " + path + ": " + problem.reason() +
                " (start the game in the folder that the export made)";
        return false;
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (name.empty()) {
        error = path + " names no project";
        return false;
    }
    return true;
}

bool readGameProject(const std::string& file, GameProject& project, std::string& error) {
    const XmlFileLoad result = loadXmlFile(project.document, file);
    std::cout << "Project parse result: " << result.description << std::endl;
    if (!result.parsed) {
        error = "cannot read the project file " + file + ": " + result.description;
        return false;
    }
    readProjectSettings(project.document, project.settings);
    readProjectCamera(project.document, project.camera);
    return true;
}

void startGame(const GameProject& project) {
    int32_t nextModelId = 0;
    addProjectObjects(project.document, nextModelId);
    std::cout << "found " << objectList.size() << " objects" << std::endl;

    Renderer& renderer = engineContext.renderer;
    renderer.textureFolder = gameModelFolder;
    // In list order into the empty model list, so each model id the renderer
    // returns is the number the reader gave the object.
    for (KorvaObject& object : objectList) {
        engineContext.loadModel(renderer.textureFolder + object.getModelPath());
        // The reader's bodies start at a fixed place; the game starts from
        // the scene as it was laid out.
        placeBodyAtObject(object);
    }

    cameraPos = project.camera.position;
    fov = project.camera.fov;
    yaw = -90.0f;
    pitch = 0.0f;
    cameraFront = frontFromAngles(yaw, pitch);
}

bool runGameScripts(const GameProject& project, ScriptHost& host, std::string& error) {
    for (const auto& [name, owner] : readScriptEntries(project.document)) {
        const std::string path = gameModelFolder + name + ".lua";
        try {
            host.runLuaScript(path, false, "");
        } catch (const std::runtime_error& caught) {
            error = "script error in " + path + ": " + caught.what();
            return false;
        }
    }
    return true;
}

bool callGameFrame(ScriptHost& host, std::string& error) {
    // No script ran, so there is no state and no frame to call.
    if (host.luaState == nullptr) return true;
    engineInitialized = true;
    try {
        host.callLuaFunction("frame");
    } catch (const std::runtime_error& caught) {
        // Lua's message starts with the file and line of the failing script.
        error = std::string("script error in frame: ") + caught.what();
        return false;
    }
    return true;
}

void stepGameWorld(float deltaTime) {
    physicsWorld->step(deltaTime);
    for (KorvaObject& object : objectList) {
        if (object.getModelId() != -1) copyBodyPositionToObject(object);
    }
}

void drawGameInterface() {}
