// The process-wide engine context.
#include "engine/engine_context.h"

#include <stdexcept>

// The single context the process shares. Its destructor runs at static teardown and closes
// whatever the program left open.
EngineContext engineContext;

EngineContext::EngineContext() = default;

EngineContext::~EngineContext()
{
    shutdown();
}

// The window is made before the renderer, which is set up from it. A failed window leaves the
// renderer untouched. A failed renderer keeps the window, which shutdown destroys later.
int32_t KvQueueReady(EngineContext* context, WindowConfig config)
{
    // When the window system cannot start, the window creation below fails.
    glfwInit();
    // No OpenGL context is requested, so the window is handed to the renderer bare.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    if (!config.resizable) {
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
    }
    context->window = glfwCreateWindow(config.width, config.height, config.title, nullptr, nullptr);
    if (context->window == nullptr) {
        return KV_STATUS_NO_WINDOW;
    }
    if (context->renderer.init(context->window) != 0) {
        return KV_STATUS_RENDERER_FAILED;
    }
    return KV_STATUS_SUCCESS;
}

int32_t KvQueueRenderFrame(EngineContext* context, void (*ui)())
{
    // Drawing before a successful KvQueueReady is a usage error, so it throws instead of returning
    // a status.
    if (!context->renderer.ready) {
        throw std::runtime_error("please initialize the korvaEngine context first! (KvQueueReady())");
    }
    // Only runtime_error from a frame becomes a status code; any other exception passes on to the
    // caller.
    try {
        context->renderer.drawFrame(ui);
    } catch (const std::runtime_error&) {
        return KV_STATUS_FRAME_FAILED;
    }
    return KV_STATUS_SUCCESS;
}

int32_t EngineContext::loadModel(std::string path)
{
    try {
        return renderer.loadModel(path);
    } catch (const std::runtime_error&) {
        throw std::runtime_error("Queue: detected failed operation: failed to load model!");
    }
}

void EngineContext::setModelMatrix(int32_t id, const glm::mat4& matrix)
{
    renderer.setModelMatrix(id, matrix);
}

GLFWwindow* EngineContext::getWindow()
{
    return window;
}

void EngineContext::shutdown()
{
    // A second call returns here, so glfwTerminate runs at most once, whether from the program or
    // the destructor.
    if (shutDown) {
        return;
    }
    shutDown = true;
    // The renderer was set up from this window, so it is released before the window goes.
    renderer.cleanup();
    if (window != nullptr) {
        glfwDestroyWindow(window);
        window = nullptr;
    }
    glfwTerminate();
}
