// The engine context's states without a usable display: the not-ready
// refusal, the window failure status, and a shutdown that runs once and
// reports nothing when no device was made.
#include "engine/engine_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

int framesDrawn = 0;
void countFrame()
{
    ++framesDrawn;
}

TEST(EngineContext, StartsWithTheRendererNotReadyAndItsDefaults)
{
    EngineContext context;
    EXPECT_EQ(context.window, nullptr);
    EXPECT_EQ(context.deltaTime, 0.0f);
    const Renderer& renderer = context.renderer;
    EXPECT_FALSE(renderer.ready);
    EXPECT_EQ(renderer.textureFolder, "Textures/");
    const float grey[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(renderer.clearColor[i], grey[i]);
    }
    EXPECT_TRUE(renderer.darkTheme);
    EXPECT_EQ(renderer.currentFrame, 0);
    EXPECT_EQ(renderer.viewProjection.projection, glm::mat4(1.0f));
    EXPECT_EQ(renderer.viewProjection.view, glm::mat4(1.0f));
}

TEST(EngineContext, FrameBeforeReadyRaisesAndDrawsNothing)
{
    EngineContext context;
    framesDrawn = 0;
    try {
        KvQueueRenderFrame(&context, countFrame);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "please initialize the korvaEngine context first! (KvQueueReady())");
    }
    EXPECT_EQ(framesDrawn, 0);
}

TEST(EngineContext, NoDisplayGivesStatusThreeAndASilentSingleShutdown)
{
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EngineContext context;
    WindowConfig config;
    config.width = 640;
    config.height = 480;
    config.title = "KorvaEngine - snapshot 18";

    testing::internal::CaptureStdout();
    EXPECT_EQ(KvQueueReady(&context, config), 3);
    EXPECT_EQ(context.window, nullptr);
    EXPECT_FALSE(context.renderer.ready);
    context.shutdown();
    context.shutdown();
    std::string printed = testing::internal::GetCapturedStdout();
    // No device was made, so there is nothing to report as uninitialised.
    EXPECT_EQ(printed.find("finished engine uninit!"), std::string::npos) << printed;
    EXPECT_THROW(KvQueueRenderFrame(&context, nullptr), std::runtime_error);
}

TEST(RendererCleanup, WithoutADeviceReleasesNothingAndSaysNothing)
{
    testing::internal::CaptureStdout();
    {
        Renderer renderer;
        renderer.cleanup();
        renderer.cleanup();
    } // the destructor finds the clean-up done
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
