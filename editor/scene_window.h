// The windows beside the scene while a project is open: "scene" (the object
// list and the "Camera" button), "Statistics" while F3 is held, "output", and
// the full-screen "Unsaved changes" window after a refused close. The first
// call reads the project file.
//
// Public operations:
//   drawSceneWindows()       one frame of these windows
//   drawUnsavedChangesWindow()   the "Unsaved changes" window (drawn by drawSceneWindows)
//   beginSceneWindow()        ImGui::Begin of "scene", with its start size the first time
//                             (delete mode draws its own list in the same window)
#pragma once

void beginSceneWindow();

void drawSceneWindows();
void drawUnsavedChangesWindow();
