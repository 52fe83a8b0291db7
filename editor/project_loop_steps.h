// The main loop's per-pass steps for an open project: the one-time load of the
// project's models and the project camera preview on the P key.
//
// Public operations:
//   loadProjectModelsOnce()       after the project file was read: every object's model, once
//   updateCameraPreview(pHeld)    while P is held the camera shows the project camera
//   projectModelsLoaded, cameraPreviewActive, savedYaw, savedPitch
#pragma once

extern bool projectModelsLoaded;
extern bool cameraPreviewActive;
extern float savedYaw;
extern float savedPitch;

// Loads the models of objectList in list order, so each model id the renderer
// returns is the number the project reader gave the object. A model that
// cannot be loaded raises the context's runtime error (the program ends).
void loadProjectModelsOnce();
void updateCameraPreview(bool pHeld);
