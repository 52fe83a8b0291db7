// The project camera ("Camera Properties") and the project settings
// ("Project Settings") windows, and reading the project camera once.
//
// Public operations:
//   loadCameraSettings()      read camera/FOV and camera/POSITION into projectFov, projectCameraPosition
//   drawCameraProperties()    one frame of "Camera Properties" (while showCameraProperties)
//   drawProjectSettings()     one frame of "Project Settings" (while showProjectSettings)
//   storeCameraSettings()     write projectFov and projectCameraPosition into the document
//   storeProjectSettings()    write gravity, debugCam and debugCamSpeed into the document
#pragma once

void loadCameraSettings();
void drawCameraProperties();
void drawProjectSettings();
void storeCameraSettings();
void storeProjectSettings();
