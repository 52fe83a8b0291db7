// The least a Vulkan frame can be on this machine: acquire, clear, present,
// with two frames in flight and the present mode the engine prefers. The frame
// benchmark runs it beside KorvaEngine in the same window size on the same
// device, so the ratio of the two frame times shows the engine's own cost.
//
// usage: minimal_frame [seconds] [width height]
// Runs until the window is closed or `seconds` have passed (0: no limit) and
// prints the median time between presented frames.
#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>

#include "bench_timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void check(VkResult r, const char* what)
{
    if (r != VK_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(r));
}

struct Frame {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkSemaphore imageReady = VK_NULL_HANDLE;
    VkSemaphore renderDone = VK_NULL_HANDLE;
    VkFence inFlight = VK_NULL_HANDLE;
};

struct App {
    GLFWwindow* window = nullptr;
    VkInstance instance = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkPhysicalDevice gpu = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    uint32_t family = 0;
    VkQueue queue = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
    VkExtent2D extent{};
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<VkImage> images;
    std::vector<VkImageView> views;
    std::vector<VkFramebuffer> framebuffers;
    std::vector<VkFence> imageFences;
    VkCommandPool pool = VK_NULL_HANDLE;
    Frame frames[2];
    bool resized = false;

    void initInstance()
    {
        uint32_t count = 0;
        // The instance extensions GLFW needs to create a window surface; no validation layers are
        // enabled.
        const char** exts = glfwGetRequiredInstanceExtensions(&count);
        VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
        app.pApplicationName = "minimal_frame";
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
        ci.pApplicationInfo = &app;
        ci.enabledExtensionCount = count;
        ci.ppEnabledExtensionNames = exts;
        check(vkCreateInstance(&ci, nullptr, &instance), "vkCreateInstance");
        // The surface must exist before initDevice, which picks a queue family by asking whether
        // it can present to this surface.
        check(glfwCreateWindowSurface(instance, window, nullptr, &surface), "glfwCreateWindowSurface");
    }

    // Picks the first device, in enumeration order, that has a queue family with graphics support
    // that can also present to the surface. It then creates the logical device with one queue of
    // that family, the command pool and both frame slots.
    void initDevice()
    {
        uint32_t n = 0;
        // Two-call enumeration: the first call gets the count, the second fills an array of that
        // size.
        vkEnumeratePhysicalDevices(instance, &n, nullptr);
        std::vector<VkPhysicalDevice> gpus(n);
        vkEnumeratePhysicalDevices(instance, &n, gpus.data());
        for (VkPhysicalDevice g : gpus) {
            uint32_t qn = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(g, &qn, nullptr);
            std::vector<VkQueueFamilyProperties> qs(qn);
            vkGetPhysicalDeviceQueueFamilyProperties(g, &qn, qs.data());
            for (uint32_t i = 0; i < qn; ++i) {
                VkBool32 present = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(g, i, surface, &present);
                if ((qs[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) {
                    gpu = g;
                    family = i;
                    // This leaves only the inner loop; the check below leaves the outer one once a
                    // device is chosen.
                    break;
                }
            }
            if (gpu) break;
        }
        if (!gpu) throw std::runtime_error("no device can present to the window");
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(gpu, &props);
        std::printf("device: %s\n", props.deviceName);

        float priority = 1.0f;
        VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        q.queueFamilyIndex = family;
        q.queueCount = 1;
        q.pQueuePriorities = &priority;
        // The swap chain is the only device extension enabled, and no device features are
        // requested.
        const char* ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        ci.queueCreateInfoCount = 1;
        ci.pQueueCreateInfos = &q;
        ci.enabledExtensionCount = 1;
        ci.ppEnabledExtensionNames = &ext;
        check(vkCreateDevice(gpu, &ci, nullptr, &device), "vkCreateDevice");
        vkGetDeviceQueue(device, family, 0, &queue);

        VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // Lets each command buffer be reset on its own, which drawFrame does with
        // vkResetCommandBuffer every frame.
        pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
        pci.queueFamilyIndex = family;
        check(vkCreateCommandPool(device, &pci, nullptr, &pool), "vkCreateCommandPool");
        for (Frame& f : frames) {
            VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
            ai.commandPool = pool;
            ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            ai.commandBufferCount = 1;
            check(vkAllocateCommandBuffers(device, &ai, &f.cmd), "vkAllocateCommandBuffers");
            VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
            check(vkCreateSemaphore(device, &si, nullptr, &f.imageReady), "vkCreateSemaphore");
            check(vkCreateSemaphore(device, &si, nullptr, &f.renderDone), "vkCreateSemaphore");
            VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
            // Created signalled so that the first drawFrame on each slot doesn't wait on a fence
            // nothing will ever signal.
            fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
            check(vkCreateFence(device, &fi, nullptr, &f.inFlight), "vkCreateFence");
        }
    }

    // Builds the swap chain for the current framebuffer size, with one image view and framebuffer
    // per image. The render pass is created on the first call only and kept across rebuilds.
    void createSwapchain()
    {
        VkSurfaceCapabilitiesKHR caps;
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(gpu, surface, &caps);
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        // Blocks in event processing for as long as the window is minimised, because a zero-sized
        // swap chain can't be created.
        while (w == 0 || h == 0) {  // minimised: nothing to present to
            glfwWaitEvents();
            glfwGetFramebufferSize(window, &w, &h);
        }
        extent = caps.currentExtent;
        // A currentExtent width of UINT32_MAX means the swap chain sets the surface size, so the
        // framebuffer size is used instead, clamped to the allowed range. For example, 1280x720
        // within 1x1..4096x4096 stays 1280x720.
        if (extent.width == UINT32_MAX) {
            extent.width = std::clamp<uint32_t>(w, caps.minImageExtent.width, caps.maxImageExtent.width);
            extent.height = std::clamp<uint32_t>(h, caps.minImageExtent.height, caps.maxImageExtent.height);
        }

        uint32_t n = 0;
        vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, surface, &n, nullptr);
        std::vector<VkSurfaceFormatKHR> formats(n);
        vkGetPhysicalDeviceSurfaceFormatsKHR(gpu, surface, &n, formats.data());
        // Takes B8G8R8A8_UNORM with its colour space if the surface offers it; otherwise it takes
        // the first format listed.
        VkSurfaceFormatKHR chosen = formats[0];
        for (const VkSurfaceFormatKHR& f : formats)
            if (f.format == VK_FORMAT_B8G8R8A8_UNORM) chosen = f;
        format = chosen.format;

        vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, surface, &n, nullptr);
        std::vector<VkPresentModeKHR> modes(n);
        vkGetPhysicalDeviceSurfacePresentModesKHR(gpu, surface, &n, modes.data());
        // FIFO is the fallback, the one mode every surface supports. IMMEDIATE is taken when
        // offered, so presenting doesn't wait for vertical blank and frame times aren't held to
        // the refresh rate.
        VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
        for (VkPresentModeKHR m : modes)
            if (m == VK_PRESENT_MODE_IMMEDIATE_KHR) mode = m;

        // One image more than the minimum. A maxImageCount of 0 means no upper limit: min 2 with
        // no max gives 3, and min 3 with max 3 gives 3.
        uint32_t imageCount = caps.minImageCount + 1;
        if (caps.maxImageCount > 0) imageCount = std::min(imageCount, caps.maxImageCount);

        VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
        ci.surface = surface;
        ci.minImageCount = imageCount;
        ci.imageFormat = chosen.format;
        ci.imageColorSpace = chosen.colorSpace;
        ci.imageExtent = extent;
        ci.imageArrayLayers = 1;
        ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        ci.preTransform = caps.currentTransform;
        ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        ci.presentMode = mode;
        ci.clipped = VK_TRUE;
        check(vkCreateSwapchainKHR(device, &ci, nullptr, &swapchain), "vkCreateSwapchainKHR");

        vkGetSwapchainImagesKHR(device, swapchain, &n, nullptr);
        images.resize(n);
        vkGetSwapchainImagesKHR(device, swapchain, &n, images.data());
        // After a rebuild no image has a frame in flight, so the fences recorded before it are
        // dropped.
        imageFences.assign(n, VK_NULL_HANDLE);

        if (!renderPass) {
            VkAttachmentDescription color{};
            color.format = format;
            color.samples = VK_SAMPLE_COUNT_1_BIT;
            // The clear is done by this attachment's load op, and it is the only work a frame
            // records.
            color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            // An UNDEFINED initial layout lets the old contents be discarded, as they are cleared
            // anyway; the pass ends with the image in the layout present needs.
            color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
            color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
            VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
            VkSubpassDescription sub{};
            sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
            sub.colorAttachmentCount = 1;
            sub.pColorAttachments = &ref;
            // Orders the pass's layout transition and clear after the colour-output stage of
            // earlier work, the same stage the submit waits on imageReady. This way writing starts
            // only once the image is acquired.
            VkSubpassDependency dep{};
            dep.srcSubpass = VK_SUBPASS_EXTERNAL;
            dep.dstSubpass = 0;
            dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
            dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
            VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
            rp.attachmentCount = 1;
            rp.pAttachments = &color;
            rp.subpassCount = 1;
            rp.pSubpasses = &sub;
            rp.dependencyCount = 1;
            rp.pDependencies = &dep;
            check(vkCreateRenderPass(device, &rp, nullptr, &renderPass), "vkCreateRenderPass");
        }

        for (VkImage image : images) {
            VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            vi.image = image;
            vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
            vi.format = format;
            vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            VkImageView view;
            check(vkCreateImageView(device, &vi, nullptr, &view), "vkCreateImageView");
            views.push_back(view);
            VkFramebufferCreateInfo fi{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
            fi.renderPass = renderPass;
            fi.attachmentCount = 1;
            fi.pAttachments = &view;
            fi.width = extent.width;
            fi.height = extent.height;
            fi.layers = 1;
            VkFramebuffer fb;
            check(vkCreateFramebuffer(device, &fi, nullptr, &fb), "vkCreateFramebuffer");
            framebuffers.push_back(fb);
        }
    }

    // Destroys framebuffers, views and the swap chain, which also takes its images with it. The
    // render pass survives, because createSwapchain reuses it.
    void destroySwapchain()
    {
        for (VkFramebuffer fb : framebuffers) vkDestroyFramebuffer(device, fb, nullptr);
        for (VkImageView v : views) vkDestroyImageView(device, v, nullptr);
        framebuffers.clear();
        views.clear();
        vkDestroySwapchainKHR(device, swapchain, nullptr);
        swapchain = VK_NULL_HANDLE;
    }

    void recreateSwapchain()
    {
        // The old framebuffers and views may still be used by a submitted frame, so the device
        // must be idle before they are destroyed.
        vkDeviceWaitIdle(device);
        destroySwapchain();
        createSwapchain();
        std::printf("recreated swap chain %ux%u\n", extent.width, extent.height);
        std::fflush(stdout);
    }

    // Returns false when the frame was skipped for a swap-chain rebuild.
    bool drawFrame(uint32_t slot)
    {
        // Waits until this slot's previous submission has finished, so its command buffer and
        // semaphores can be reused.
        Frame& f = frames[slot];
        vkWaitForFences(device, 1, &f.inFlight, VK_TRUE, UINT64_MAX);
        uint32_t index = 0;
        VkResult r = vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, f.imageReady, VK_NULL_HANDLE, &index);
        // An out-of-date swap chain can't be drawn to. Returning false tells main not to advance
        // the slot or record an interval.
        if (r == VK_ERROR_OUT_OF_DATE_KHR) {
            recreateSwapchain();
            return false;
        }
        // A suboptimal image can still be drawn; any other result throws.
        if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) check(r, "vkAcquireNextImageKHR");
        // Acquire may return an image still used by the other slot's frame. Waiting on that slot's
        // fence keeps two frames from writing one image at once.
        if (imageFences[index]) vkWaitForFences(device, 1, &imageFences[index], VK_TRUE, UINT64_MAX);
        imageFences[index] = f.inFlight;
        // The fence is reset only here, after the early return above, so a skipped frame leaves it
        // signalled and the next wait on this slot can't hang.
        vkResetFences(device, 1, &f.inFlight);

        vkResetCommandBuffer(f.cmd, 0);
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        vkBeginCommandBuffer(f.cmd, &bi);
        VkClearValue clear{};
        clear.color = {{1.0f, 1.0f, 1.0f, 0.5f}};
        VkRenderPassBeginInfo rb{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        rb.renderPass = renderPass;
        rb.framebuffer = framebuffers[index];
        rb.renderArea = {{0, 0}, extent};
        rb.clearValueCount = 1;
        rb.pClearValues = &clear;
        vkCmdBeginRenderPass(f.cmd, &rb, VK_SUBPASS_CONTENTS_INLINE);
        vkCmdEndRenderPass(f.cmd);
        vkEndCommandBuffer(f.cmd);

        // The submit waits on imageReady only at the colour-output stage, matching the render
        // pass's external dependency.
        VkPipelineStageFlags wait = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.waitSemaphoreCount = 1;
        si.pWaitSemaphores = &f.imageReady;
        si.pWaitDstStageMask = &wait;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &f.cmd;
        si.signalSemaphoreCount = 1;
        si.pSignalSemaphores = &f.renderDone;
        // The fence signals when this work finishes. Both the next drawFrame on this slot and any
        // later frame that acquires the same image wait on it.
        check(vkQueueSubmit(queue, 1, &si, f.inFlight), "vkQueueSubmit");

        VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
        pi.waitSemaphoreCount = 1;
        pi.pWaitSemaphores = &f.renderDone;
        pi.swapchainCount = 1;
        pi.pSwapchains = &swapchain;
        pi.pImageIndices = &index;
        r = vkQueuePresentKHR(queue, &pi);
        // Rebuilds after a suboptimal or out-of-date present, or after a window resize. The frame
        // still counts as drawn, since it was submitted.
        if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR || resized) {
            resized = false;
            recreateSwapchain();
        } else {
            check(r, "vkQueuePresentKHR");
        }
        return true;
    }

    // Idles the device, then destroys in reverse order of creation. It guards the handles that may
    // still be null, so it can follow a failure at any stage of setup.
    void cleanup()
    {
        if (device) {
            vkDeviceWaitIdle(device);
            for (Frame& f : frames) {
                vkDestroySemaphore(device, f.imageReady, nullptr);
                vkDestroySemaphore(device, f.renderDone, nullptr);
                vkDestroyFence(device, f.inFlight, nullptr);
            }
            vkDestroyCommandPool(device, pool, nullptr);
            if (swapchain) destroySwapchain();
            if (renderPass) vkDestroyRenderPass(device, renderPass, nullptr);
            vkDestroyDevice(device, nullptr);
        }
        if (surface) vkDestroySurfaceKHR(instance, surface, nullptr);
        if (instance) vkDestroyInstance(instance, nullptr);
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Width and height are read only when both are given; otherwise the window is 1280x720. atof
    // gives 0 for a non-numeric argument, which means no time limit.
    double seconds = argc > 1 ? std::atof(argv[1]) : 0.0;
    int width = argc > 3 ? std::atoi(argv[2]) : 1280;
    int height = argc > 3 ? std::atoi(argv[3]) : 720;

    if (!glfwInit()) {
        std::printf("glfwInit failed\n");
        return 1;
    }
    App app;
    try {
        // Vulkan draws to this window, so GLFW must not create an OpenGL context for it.
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        app.window = glfwCreateWindow(width, height, "minimal_frame", nullptr, nullptr);
        if (!app.window) throw std::runtime_error("no window");
        // The callbacks below are capture-less lambdas, so they find the App through the window's
        // user pointer.
        glfwSetWindowUserPointer(app.window, &app);
        // Only flags the resize; drawFrame rebuilds the swap chain after its next present.
        glfwSetFramebufferSizeCallback(app.window, [](GLFWwindow* w, int, int) {
            static_cast<App*>(glfwGetWindowUserPointer(w))->resized = true;
        });
        // Only reports minimise and restore with the framebuffer size; createSwapchain is what
        // waits out a zero-sized window.
        glfwSetWindowIconifyCallback(app.window, [](GLFWwindow* w, int iconified) {
            int fw = 0, fh = 0;
            glfwGetFramebufferSize(w, &fw, &fh);
            std::printf("%s, framebuffer %dx%d\n", iconified ? "iconified" : "restored", fw, fh);
            std::fflush(stdout);
        });
        app.initInstance();
        app.initDevice();
        app.createSwapchain();
        std::printf("window %ux%u\n", app.extent.width, app.extent.height);
        std::fflush(stdout);

        std::vector<double> intervals;
        // Room for 65,536 intervals up front, so the vector rarely grows inside a timed interval.
        intervals.reserve(1 << 16);
        const double start = nowMs();
        // Each interval runs from one frame's return to the next, so the first also holds the time
        // from start to the first frame.
        double last = start;
        uint32_t slot = 0;
        while (!glfwWindowShouldClose(app.window)) {
            // A frame skipped for a swap-chain rebuild adds no interval, so its time is counted in
            // the next frame's interval.
            if (app.drawFrame(slot)) {
                // Alternates slots 0 and 1, giving two frames in flight.
                slot = (slot + 1) % 2;
                const double now = nowMs();
                intervals.push_back(now - last);
                last = now;
            }
            glfwPollEvents();
            // The limit is checked against the last drawn frame, not the current time. With
            // seconds at 5, the loop stops at the first poll after a frame drawn at or past 5000
            // ms from start.
            if (seconds > 0 && (last - start) / 1000.0 >= seconds) break;
        }
        // The first frames include start-up work; leave them out.
        if (intervals.size() > 10) intervals.erase(intervals.begin(), intervals.begin() + 10);
        // The median is printed only when frames remain; a run of 10 or fewer frames keeps them
        // all, since nothing is dropped.
        if (!intervals.empty()) {
            std::printf("frames %zu median_ms %.3f\n", intervals.size(), median(intervals));
        }
    } catch (const std::exception& e) {
        // A failure can come from any setup stage or from a frame, so cleanup runs here too before
        // the error exit.
        std::printf("minimal_frame: %s\n", e.what());
        app.cleanup();
        return 1;
    }
    app.cleanup();
    return 0;
}
