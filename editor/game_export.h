// Exporting the open project as a game folder that runs by itself: the game
// runtime (the files of "EngineBinaries"), the project file as saved, the
// project's asset files and "Game.txt" naming the project; and the
// "Build Menu" window that exports, exports and starts the game, or opens
// the export folder.
//
// Public operations:
//   drawBuildMenu()                  the "Build Menu" window for one frame
//   buildProject()                   makes the export folder anew; a runtime error on failure
//   exportFolderFor(projectPath)     the project path cut before its last "."
//   checkExportFolder(folder, projectPath)  a runtime error unless the folder may be removed and rebuilt
//   gameStartCommand(folder)         the printed form of starting the game in its folder
//   buildFilesInUse                  the last export failed: the window shows its red notes
#pragma once

#include <string>

extern bool buildFilesInUse;

void drawBuildMenu();
// Steps after a failure are not done; the folder stays as far as it got.
void buildProject();

std::string exportFolderFor(const std::string& projectPath);
// The export folder is removed with everything in it before each export, so
// it must be a direct sub-folder of Projects/ that is neither the project
// file nor the asset folder, and not a file of another kind.
void checkExportFolder(const std::string& folder, const std::string& projectPath);
std::string gameStartCommand(const std::string& folder);
