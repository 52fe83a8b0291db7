/*
 * Holds the per-pass state of an open project's main loop: a flag guarding the single model load,
 * and the camera pose saved while the P-key preview takes over the live camera globals (cameraPos,
 * yaw, pitch, fov, cameraFront).
 */
#include "editor/project_loop_steps.h"

#include "editor/editor_state.h"
#include "engine/scene/camera.h"
#include "engine/engine_context.h"
#include "engine/scene/korva_object.h"

#include <cmath>

bool projectModelsLoaded = false;
bool cameraPreviewActive = false;
float savedYaw = 0.0f;
float savedPitch = 0.0f;

void loadProjectModelsOnce() {
    if (!projectLoaded || projectModelsLoaded) return;
    Renderer& renderer = engineContext.renderer;
    for (size_t i = 0; i < objectList.size(); ++i) {
        const KorvaObject& object = objectList[i];
        const int32_t id = engineContext.loadModel(renderer.textureFolder + object.getModelPath());
        engineContext.setModelMatrix(id, object.getModelMatrix());
    }
    projectModelsLoaded = true;
}

void updateCameraPreview(bool pHeld) {
    if (pHeld) {
        // Only the first held pass saves the pose; saving on later passes would store the preview
        // pose itself.
        if (!cameraPreviewActive) {
            savedCameraPos = cameraPos;
            savedYaw = yaw;
            savedPitch = pitch;
            cameraPreviewActive = true;
        }
        cameraPos = projectCameraPosition;
        pitch = 0.0f;
        yaw = -90.0f;
        fov = projectFov;
        cameraFront = frontFromAngles(yaw, pitch);
        return;
    }
    if (cameraPreviewActive) {
        // The forward direction keeps the preview's value until the next
        // mouse-look step recomputes it from yaw and pitch.
        cameraPos = savedCameraPos;
        yaw = savedYaw;
        pitch = savedPitch;
        // fov is never saved, so releasing P always sets it to 45, whatever it was before the
        // preview.
        fov = 45.0f;
        cameraPreviewActive = false;
    }
}
