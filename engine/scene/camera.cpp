/*
 * Runs the editor's fly camera from global state. The cursor callback turns right-drag movement
 * into yaw and pitch, and from them cameraFront. Once a frame, processCameraInput polls the right
 * button and W, S, A and D, moves cameraPos and then rebuilds the renderer's view and projection.
 * initMouseInput must run before cursor events reach applyMouseLook, and lastX, lastY and
 * firstMouse carry state from one event to the next.
 */
#include "engine/scene/camera.h"

#include "engine/engine_context.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

glm::vec3 cameraPos = glm::vec3(0.0f, 0.0f, 3.0f);
glm::vec3 cameraFront = glm::vec3(0.0f, 0.0f, -1.0f);
glm::vec3 cameraUp = glm::vec3(0.0f, 1.0f, 0.0f);
// Yaw -90 and pitch 0 give frontFromAngles (0, 0, -1), the starting cameraFront.
float yaw = -90.0f;
float pitch = 0.0f;
float fov = 45.0f;
float lookSensitivity = 0.1f;
float flySpeed = 2.5f;
bool firstMouse = true;
float lastX = 0.0f;
float lastY = 0.0f;
glm::vec3 savedCameraPos = glm::vec3(0.0f);

namespace {
// The callback that was on the window before ours; each cursor event goes to it first.
GLFWcursorposfun previousCursorPosCallback = nullptr;

bool pressed(GLFWwindow* window, int key) {
    return glfwGetKey(window, key) == GLFW_PRESS;
}
}  // namespace

void initMouseInput() {
    GLFWwindow* window = engineContext.getWindow();
    GLFWcursorposfun previous = glfwSetCursorPosCallback(window, cursorPosCallback);
    // A second installation must not make the callback forward to itself.
    if (previous != cursorPosCallback) previousCursorPosCallback = previous;
}

void cursorPosCallback(GLFWwindow* window, double x, double y) {
    if (previousCursorPosCallback != nullptr) previousCursorPosCallback(window, x, y);
    if (glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS) {
        applyMouseLook(x, y);
    } else {
        // The next drag starts from wherever the cursor is then, without a jump.
        firstMouse = true;
    }
}

void applyMouseLook(double x, double y) {
    if (firstMouse) {
        lastX = static_cast<float>(x);
        lastY = static_cast<float>(y);
        firstMouse = false;
    }
    // On the first event of a drag, lastX and lastY were just set to the cursor, so both offsets
    // are 0.
    float xOffset = static_cast<float>(x - lastX);
    float yOffset = static_cast<float>(lastY - y);  // screen y grows downwards
    lastX = static_cast<float>(x);
    lastY = static_cast<float>(y);

    xOffset *= lookSensitivity;
    yOffset *= lookSensitivity;
    yaw += xOffset;
    pitch += yOffset;
    // At pitch 90 or -90 the front would be parallel to cameraUp, making the cross product in
    // moveCamera zero and its normalize give NaNs.
    if (pitch > 89.0f) pitch = 89.0f;
    if (pitch < -89.0f) pitch = -89.0f;
    cameraFront = frontFromAngles(yaw, pitch);
}

glm::vec3 frontFromAngles(float yawDegrees, float pitchDegrees) {
    const float y = glm::radians(yawDegrees);
    const float p = glm::radians(pitchDegrees);
    return glm::normalize(glm::vec3(std::cos(y) * std::cos(p), std::sin(p), std::sin(y) * std::cos(p)));
}

void moveCamera(const CameraKeys& keys, float deltaTime) {
    // With flySpeed 2.5 and a 0.016 s frame, each held key moves the camera 0.04 units.
    const float step = flySpeed * deltaTime;
    if (!keys.rightButton) return;
    // Right is perpendicular to both front and up, so A and D strafe sideways at the same speed as
    // W and S.
    const glm::vec3 right = glm::normalize(glm::cross(cameraFront, cameraUp));
    if (keys.w) cameraPos += step * cameraFront;
    if (keys.s) cameraPos -= step * cameraFront;
    if (keys.a) cameraPos -= step * right;
    if (keys.d) cameraPos += step * right;
}

void processCameraInput() {
    GLFWwindow* window = engineContext.getWindow();
    if (window != nullptr) {
        CameraKeys keys;
        keys.rightButton = glfwGetMouseButton(window, GLFW_MOUSE_BUTTON_RIGHT) == GLFW_PRESS;
        if (keys.rightButton) {
            keys.w = pressed(window, GLFW_KEY_W);
            keys.s = pressed(window, GLFW_KEY_S);
            keys.a = pressed(window, GLFW_KEY_A);
            keys.d = pressed(window, GLFW_KEY_D);
        }
        moveCamera(keys, engineContext.deltaTime);
    }
    // Runs even without a window, so the view still follows cameraPos and cameraFront when they
    // are set elsewhere.
    updateCameraMatrices();
}

void updateCameraMatrices() {
    ViewProjection& block = engineContext.renderer.viewProjection;
    const float width = engineContext.renderer.width;
    const float height = engineContext.renderer.height;
    block.view = glm::lookAt(cameraPos, cameraPos + cameraFront, cameraUp);
    // A viewport without area (no swap chain yet) has no aspect ratio; the
    // last projection stays rather than filling with NaNs.
    if (!(width > 0.0f && height > 0.0f)) return;
    // Near plane 0.1 and far plane 10000 world units.
    block.projection = glm::perspective(glm::radians(fov), width / height, 0.1f, 10000.0f);
    // Vulkan's clip-space y points down: flip it so the image is upright.
    block.projection[1][1] *= -1.0f;
}

void setCameraControls(float speed, float sensitivity) {
    flySpeed = speed;
    lookSensitivity = sensitivity;
}
