// The engine's front: one process-wide context that owns the window and the
// renderer, keeps the frame time and turns renderer failures into status
// codes.
//
// Public operations:
//   KvQueueReady, KvQueueRenderFrame,
//   EngineContext::loadModel, setModelMatrix, getWindow, shutdown
#pragma once

#include "engine/render/renderer.h"

#include <cstdint>
#include <string>

struct WindowConfig {
    int32_t width = 600;
    int32_t height = 800;
    const char* title = "KorvaEngine";
    bool resizable = true;
};

// Status codes of the context's entry points.
constexpr int32_t KV_STATUS_SUCCESS = 2;
constexpr int32_t KV_STATUS_NO_WINDOW = 3; // also: the frame failed
constexpr int32_t KV_STATUS_FRAME_FAILED = 3;
constexpr int32_t KV_STATUS_RENDERER_FAILED = 4;

class EngineContext {
public:
    EngineContext();
    // Shuts the context down unless the program already did.
    ~EngineContext();
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    int32_t loadModel(std::string path);
    void setModelMatrix(int32_t id, const glm::mat4& matrix);
    GLFWwindow* getWindow();
    // Releases the renderer, the window and the window system; once per process.
    void shutdown();

    GLFWwindow* window = nullptr;
    float deltaTime = 0.0f;
    Renderer renderer;

private:
    bool shutDown = false;
};

extern EngineContext engineContext;

int32_t KvQueueReady(EngineContext* context, WindowConfig config);
int32_t KvQueueRenderFrame(EngineContext* context, void (*ui)());
