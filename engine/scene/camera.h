// The editor's fly camera: mouse look while the right button is held, W, S,
// A and D movement, and the view and projection matrices of the renderer.
//
// Public operations:
//   initMouseInput, cursorPosCallback, applyMouseLook, processCameraInput,
//   updateCameraMatrices, setCameraControls
//   moveCamera, frontFromAngles (the window-free steps)
//   cameraPos, cameraFront, cameraUp, yaw, pitch, fov, lookSensitivity,
//   flySpeed, firstMouse, lastX, lastY, savedCameraPos
#pragma once

#include "engine/render/renderer.h"

#include <glm/glm.hpp>

extern glm::vec3 cameraPos;
extern glm::vec3 cameraFront;
extern glm::vec3 cameraUp;
extern float yaw;              // degrees, never wrapped
extern float pitch;            // degrees, mouse look keeps it within [-89, 89]
extern float fov;              // degrees, vertical
extern float lookSensitivity;  // degrees per screen unit of cursor movement
extern float flySpeed;         // world units per second
extern bool firstMouse;
extern float lastX;
extern float lastY;
extern glm::vec3 savedCameraPos;

// Installs cursorPosCallback on the context's window. A callback that was
// installed before (the user-interface back-end's) keeps receiving events.
void initMouseInput();
void cursorPosCallback(GLFWwindow* window, double x, double y);
void applyMouseLook(double x, double y);
void processCameraInput();
void updateCameraMatrices();
void setCameraControls(float speed, float sensitivity);

// Which of the movement inputs are held this pass.
struct CameraKeys {
    bool rightButton = false;
    bool w = false;
    bool s = false;
    bool a = false;
    bool d = false;
};
// Moves cameraPos by flySpeed * deltaTime along the held directions; nothing
// moves unless the right button is held.
void moveCamera(const CameraKeys& keys, float deltaTime);
// Unit forward direction for angles in degrees.
glm::vec3 frontFromAngles(float yawDegrees, float pitchDegrees);
