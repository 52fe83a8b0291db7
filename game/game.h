// The exported game's program `Game`: started in an export folder, it opens
// the project that "Game.txt" names there, draws its scene from the project
// camera and moves its objects with the project's physics until the window
// is closed.
//
// Public operations:
//   readGameName(path, name, error)        the project name that Game.txt holds
//   readGameProject(file, project, error)  the project file, its settings and camera
//   startGame(project)                     after the window exists: objects, bodies, models, camera
//   runGameScripts(project, host, error)   every script of the project once, in file order
//   callGameFrame(host, error)             the scripts' frame, once per frame
//   stepGameWorld(dt)                      one physics step, carried into the objects
//   drawGameInterface()                    the renderer's user-interface callback (draws nothing)
//   gameModelFolder                        where the game's models and textures live
#pragma once

#include "engine/script/script_host.h"
#include "project/project_xml.h"

#include <pugixml.hpp>

#include <string>

// Models and their textures, relative to the export folder.
extern const char* const gameModelFolder;

struct GameProject {
    pugi::xml_document document;
    ProjectSettingsValues settings;
    ProjectCameraValues camera;
};

// False with a message for the user when the file cannot be read or names
// no project. A line end after the name (a hand-edited file) is not part of it.
bool readGameName(const std::string& path, std::string& name, std::string& error);
// False with a message when the file cannot be read or parsed.
bool readGameProject(const std::string& file, GameProject& project, std::string& error);

// Needs the engine context and the physics world (made with the project's
// gravity). A model that cannot be loaded raises the context's runtime error.
void startGame(const GameProject& project);
// Runs each script of the project's Scripting element (assets/<name>.lua)
// once, in file order, all in the host's one state. False with the script's
// name and Lua's message when one cannot be loaded or fails.
bool runGameScripts(const GameProject& project, ScriptHost& host, std::string& error);
// Calls the scripts' global `frame`, when there are scripts; the first call
// marks the engine initialised. False with Lua's message when it fails.
bool callGameFrame(ScriptHost& host, std::string& error);
void stepGameWorld(float deltaTime);
void drawGameInterface();
