// The project launcher: the editor's first screen, where the user opens a
// project from "Projects/" or creates a new one.
//
// Public operations:
//   drawProjectLauncher()        one frame of the full-screen "Load a project" window
//   sanitizeName(text)           heap copy (free()) keeping only ASCII letters
//   listProjectFiles()           file names in "Projects/" ending in "xml", listing order
//   createProject(name)          asset folder, box.obj and the project file from the template
//   openProject(fileName)        test-opens "Projects/<fileName>" and marks the project open
//   windowCloseCallback(window)  the window's close guard against losing unsaved work
//
// A project "garden" is the file Projects/garden.xml with its asset folder
// Projects/assets/garden.xml/.
#pragma once

#include <GLFW/glfw3.h>

#include <string>
#include <vector>

// The launcher's own state.
extern bool settingsLoaded;   // the first-frame duties are done
extern bool createMode;       // the "Create a project" checkbox
extern bool projectCreated;
extern bool nameClash;
extern bool openRequested;
extern bool openFailed;
// The text of the last file-system failure, shown in errorColor until the
// next mode change or successful action.
extern std::string launcherError;

void drawProjectLauncher();
char* sanitizeName(const std::string& text);

// Throws std::filesystem::filesystem_error when "Projects/" cannot be listed.
std::vector<std::string> listProjectFiles();
// Throws std::filesystem::filesystem_error (or std::runtime_error when the
// project file exists already or the template does not parse) and never
// overwrites an existing project file. The new files get the permissions of
// any new file of the user, and a creation that fails leaves nothing behind.
void createProject(const std::string& name);
// False when the file cannot be opened for reading.
bool openProject(const std::string& fileName);

void windowCloseCallback(GLFWwindow* window);
