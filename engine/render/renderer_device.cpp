// The renderer's connection to the hardware: instance, surface, physical
// device, logical device with its queues, the memory allocator and the swap
// chain, with its recreation when the window's size changes.
#include "engine/render/renderer.h"

#include "engine/render/gpu_resources.h"
#include "engine/assets/texture_file.h"
#include "engine/render/vk_check.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <stdexcept>

// Extensions every candidate device must offer, checked by checkDeviceExtensionSupport; the same
// list is the base that deviceExtensionsFor extends when the logical device is made.
std::vector<const char*> deviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME,
                                             VK_KHR_SPIRV_1_4_EXTENSION_NAME,
                                             // VK_KHR_spirv_1_4 requires it.
                                             VK_KHR_SHADER_FLOAT_CONTROLS_EXTENSION_NAME};
// Set only by a successful createSwapchain and read by recreateSwapchain to update width and
// height; it stays {0, 0} until the first swap chain exists.
VkExtent2D swapchainExtent = {0, 0};
// Format of the current swap chain images, also used for their views; it stays undefined until
// createSwapchain succeeds.
VkFormat swapchainImageFormat = VK_FORMAT_UNDEFINED;
// Set by createAllocator and reset to null by destroyAllocator, which uses the null value to skip
// a second destroy.
VmaAllocator memoryAllocator = nullptr;

// ---- instance ---------------------------------------------------------------

namespace {

// True when every wanted name is among the offered extensions (exact
// comparison); the first name not offered makes it false.
bool allExtensionsOffered(const std::vector<const char*>& wanted,
                          const std::vector<VkExtensionProperties>& offered)
{
    // Each wanted name scans the offered list until a match. For example, wanted {A, B} and
    // offered {B, C}: A matches nothing, so the result is false without B being looked at. An
    // empty wanted list gives true.
    for (const char* name : wanted) {
        bool found = false;
        for (const VkExtensionProperties& extension : offered) {
            if (std::strcmp(name, extension.extensionName) == 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace

bool Renderer::checkInstanceExtensionSupport(const std::vector<const char*>& extensions)
{
    // Two-call enumeration: the first call only counts, the second fills the vector, and resize
    // trims it to the count actually written.
    uint32_t count = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateInstanceExtensionProperties(nullptr, &count, offered.data());
    offered.resize(count);
    return allExtensionsOffered(extensions, offered);
}

// The instance gets the window system's extensions plus whatever instanceExtensionsFor adds. A
// missing one is reported before vkCreateInstance, so the error names the cause.
void Renderer::createInstance()
{
    VkApplicationInfo appInfo = {};
    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "KorvaEngine";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "No Engine";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    // The API version depends on rayTracingEnabled, so that flag must be set before
    // createInstance.
    appInfo.apiVersion = instanceApiVersion(rayTracingEnabled);

    uint32_t glfwCount = 0;
    const char** glfwExtensions = glfwGetRequiredInstanceExtensions(&glfwCount);
    std::vector<const char*> windowExtensions;
    // glfwGetRequiredInstanceExtensions returns null when GLFW finds no Vulkan support; the null
    // test then leaves the list empty instead of reading through null.
    for (uint32_t i = 0; glfwExtensions != nullptr && i < glfwCount; ++i) {
        windowExtensions.push_back(glfwExtensions[i]);
    }
    std::vector<const char*> extensions = instanceExtensionsFor(windowExtensions, rayTracingEnabled);
    if (!checkInstanceExtensionSupport(extensions)) {
        throw std::runtime_error("VkInstance does not support required extensions!");
    }

    VkInstanceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    createInfo.ppEnabledExtensionNames = extensions.data();
    // No validation layers are enabled.
    createInfo.enabledLayerCount = 0;

    // The member is assigned only after vkCheck has let the result through.
    VkInstance made = VK_NULL_HANDLE;
    vkCheck(vkCreateInstance(&createInfo, nullptr, &made), "Failed to create a Vulkan Instance!");
    instance = made;
}

void Renderer::destroyInstance()
{
    // Calling this twice, or before createInstance, does nothing, because the handle is reset to
    // null after the destroy.
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
        instance = VK_NULL_HANDLE;
    }
}

// ---- surface ----------------------------------------------------------------

void Renderer::createSurface()
{
    VkSurfaceKHR made = VK_NULL_HANDLE;
    // This needs both instance and window. The surface must exist before pickPhysicalDevice, whose
    // queue and swap chain queries all test against it.
    vkCheck(glfwCreateWindowSurface(instance, window, nullptr, &made), "Failed to create a surface!");
    surface = made;
}

void Renderer::destroySurface()
{
    // A surface is destroyed through its instance, so this must run before destroyInstance. With
    // the instance already gone, the handle is only forgotten.
    if (surface != VK_NULL_HANDLE && instance != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance, surface, nullptr);
    }
    surface = VK_NULL_HANDLE;
}

// ---- physical device ----------------------------------------------------------

QueueFamilyIndices Renderer::findQueueFamilies(VkPhysicalDevice candidate)
{
    // Each matching family overwrites the earlier match, so the last family with a capability seen
    // before the loop stops is the one kept.
    QueueFamilyIndices indices;
    uint32_t count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &count, nullptr);
    std::vector<VkQueueFamilyProperties> families(count);
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &count, families.data());
    families.resize(count);

    // One family can fill several roles. For example, family 0 with graphics and compute bits that
    // can present sets all three indices to 0.
    for (uint32_t i = 0; i < count; ++i) {
        const VkQueueFamilyProperties& family = families[i];
        if (family.queueCount > 0) {
            if (family.queueFlags & VK_QUEUE_GRAPHICS_BIT) {
                indices.graphicsFamily = static_cast<int32_t>(i);
            }
            VkBool32 presentSupport = VK_FALSE;
            // Presentation support is asked for this renderer's surface, so the answer can differ
            // between windows.
            vkGetPhysicalDeviceSurfaceSupportKHR(candidate, i, surface, &presentSupport);
            if (presentSupport) {
                indices.presentFamily = static_cast<int32_t>(i);
            }
            if (family.queueFlags & VK_QUEUE_COMPUTE_BIT) {
                indices.computeFamily = static_cast<int32_t>(i);
            }
        }
        // The scan ends at the first family after which isComplete holds; that function decides
        // which roles are required.
        if (indices.isComplete()) {
            break;
        }
    }
    return indices;
}

bool Renderer::checkDeviceExtensionSupport(VkPhysicalDevice candidate)
{
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(candidate, nullptr, &count, nullptr);
    // A device offering no extensions is rejected before anything is allocated.
    if (count == 0) {
        return false;
    }
    std::vector<VkExtensionProperties> offered(count);
    vkEnumerateDeviceExtensionProperties(candidate, nullptr, &count, offered.data());
    offered.resize(count);
    return allExtensionsOffered(deviceExtensions, offered);
}

SwapchainSupport Renderer::getSwapchainDetails(VkPhysicalDevice candidate)
{
    SwapchainSupport support;
    // The capabilities hold image count limits, extent limits and currentExtent. The formats and
    // present modes stay empty when the surface reports none.
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(candidate, surface, &support.capabilities);

    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(candidate, surface, &formatCount, nullptr);
    if (formatCount > 0) {
        support.formats.resize(formatCount);
        vkGetPhysicalDeviceSurfaceFormatsKHR(candidate, surface, &formatCount, support.formats.data());
        support.formats.resize(formatCount);
    }

    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(candidate, surface, &modeCount, nullptr);
    if (modeCount > 0) {
        support.presentModes.resize(modeCount);
        vkGetPhysicalDeviceSurfacePresentModesKHR(candidate, surface, &modeCount,
                                                  support.presentModes.data());
        support.presentModes.resize(modeCount);
    }
    return support;
}

bool Renderer::checkDeviceSuitable(VkPhysicalDevice candidate)
{
    QueueFamilyIndices indices = findQueueFamilies(candidate);
    bool extensionsSupported = checkDeviceExtensionSupport(candidate);

    bool swapchainAdequate = false;
    // Swap chain details are fetched only when the extensions pass; otherwise swapchainAdequate
    // stays false.
    if (extensionsSupported) {
        SwapchainSupport support = getSwapchainDetails(candidate);
        swapchainAdequate = !support.formats.empty() && !support.presentModes.empty();
    }

    VkPhysicalDeviceFeatures features = {};
    vkGetPhysicalDeviceFeatures(candidate, &features);

    // A 1.1 device is needed for VK_KHR_spirv_1_4.
    VkPhysicalDeviceProperties properties = {};
    vkGetPhysicalDeviceProperties(candidate, &properties);
    // Versions are packed integers, so a plain comparison orders them; any 1.1 or later device
    // passes.
    bool apiSupported = properties.apiVersion >= VK_API_VERSION_1_1;

    // All five must hold. Anisotropic sampling is required because createLogicalDevice enables it
    // unconditionally.
    return indices.isComplete() && extensionsSupported && swapchainAdequate &&
           features.samplerAnisotropy == VK_TRUE && apiSupported;
}

void Renderer::pickPhysicalDevice()
{
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    // No devices at all throws before the vector is allocated.
    if (count == 0) {
        throw std::runtime_error("Can't find GPUs that support Vulkan Instance!");
    }
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    devices.resize(count);

    // The last suitable device wins, whatever its type (software devices too).
    VkPhysicalDevice chosen = VK_NULL_HANDLE;
    for (VkPhysicalDevice candidate : devices) {
        if (checkDeviceSuitable(candidate)) {
            chosen = candidate;
        }
    }
    if (chosen == VK_NULL_HANDLE) {
        throw std::runtime_error("failed to find a suitable GPU! Your device does not support "
                                 "KorvaEngine or needs a graphics driver update!");
    }
    physicalDevice = chosen;

    // Raw texture files larger than the device can sample are refused on reading.
    VkPhysicalDeviceProperties properties = {};
    // Properties are read again for the chosen device only, since the loop keeps no properties.
    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    textureLimits.maxDimension = properties.limits.maxImageDimension2D;
}

// ---- logical device -------------------------------------------------------------

void Renderer::createLogicalDevice()
{
    // The indices are cached for the queue lookups below and for createSwapchain's sharing mode.
    queueFamilies = findQueueFamilies(physicalDevice);
    // The set merges graphics and present when they share a family, because one family may appear
    // only once among the queue infos. Both 0 gives one info; 0 and 2 give two. The compute family
    // gets no queue here.
    std::set<int32_t> families = {queueFamilies.graphicsFamily, queueFamilies.presentFamily};

    // One priority serves every queue info; as a local it outlives vkCreateDevice.
    float priority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queueInfos;
    for (int32_t family : families) {
        VkDeviceQueueCreateInfo queueInfo = {};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = static_cast<uint32_t>(family);
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        queueInfos.push_back(queueInfo);
    }

    // Features go through pNext as VkPhysicalDeviceFeatures2, which is why pEnabledFeatures is set
    // to null below; Vulkan forbids using both.
    VkPhysicalDeviceFeatures2 features = {};
    features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features.features.samplerAnisotropy = VK_TRUE;

    // The ray-tracing path's features travel in the same chain.
    VkPhysicalDeviceRayTracingPipelineFeaturesKHR rayTracingPipelineFeatures = {};
    rayTracingPipelineFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR;
    rayTracingPipelineFeatures.rayTracingPipeline = VK_TRUE;
    VkPhysicalDeviceBufferDeviceAddressFeatures bufferDeviceAddressFeatures = {};
    bufferDeviceAddressFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
    bufferDeviceAddressFeatures.bufferDeviceAddress = VK_TRUE;
    VkPhysicalDeviceAccelerationStructureFeaturesKHR accelerationStructureFeatures = {};
    accelerationStructureFeatures.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
    accelerationStructureFeatures.accelerationStructure = VK_TRUE;
    if (rayTracingEnabled) {
        features.pNext = &rayTracingPipelineFeatures;
        rayTracingPipelineFeatures.pNext = &bufferDeviceAddressFeatures;
        bufferDeviceAddressFeatures.pNext = &accelerationStructureFeatures;
    }
    // The list is a named local so its pointers stay valid through vkCreateDevice.
    const std::vector<const char*> enabledExtensions = deviceExtensionsFor(deviceExtensions, rayTracingEnabled);

    VkDeviceCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    createInfo.pNext = &features;
    createInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
    createInfo.pQueueCreateInfos = queueInfos.data();
    createInfo.enabledExtensionCount = static_cast<uint32_t>(enabledExtensions.size());
    createInfo.ppEnabledExtensionNames = enabledExtensions.data();
    createInfo.enabledLayerCount = 0;
    createInfo.pEnabledFeatures = nullptr;

    VkDevice made = VK_NULL_HANDLE;
    vkCheck(vkCreateDevice(physicalDevice, &createInfo, nullptr, &made),
            "Failed to create a Logical Device!");
    device = made;

    // Queue 0 is the only queue requested in each family. When the two families match,
    // graphicsQueue and presentQueue are the same handle.
    vkGetDeviceQueue(device, static_cast<uint32_t>(queueFamilies.graphicsFamily), 0, &graphicsQueue);
    vkGetDeviceQueue(device, static_cast<uint32_t>(queueFamilies.presentFamily), 0, &presentQueue);
}

void Renderer::destroyLogicalDevice()
{
    // Queues are owned by the device, so they are only forgotten, never destroyed.
    if (device != VK_NULL_HANDLE) {
        vkDestroyDevice(device, nullptr);
        device = VK_NULL_HANDLE;
    }
    graphicsQueue = VK_NULL_HANDLE;
    presentQueue = VK_NULL_HANDLE;
}

// ---- memory allocator ---------------------------------------------------------

void Renderer::createAllocator()
{
    // The allocator needs the instance and both devices, so it is made after createLogicalDevice
    // and must be destroyed before destroyLogicalDevice.
    VmaAllocatorCreateInfo info = {};
    info.flags = VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT;
    info.physicalDevice = physicalDevice;
    info.device = device;
    info.instance = instance;
    info.vulkanApiVersion = VK_API_VERSION_1_1;
    VmaAllocator made = nullptr;
    vkCheck(vmaCreateAllocator(&info, &made), "Failed to create the memory allocator!");
    memoryAllocator = made;
}

void Renderer::destroyAllocator()
{
    if (memoryAllocator != nullptr) {
        vmaDestroyAllocator(memoryAllocator);
        memoryAllocator = nullptr;
    }
    // Only the vectors are emptied; this method frees no buffer or allocation itself.
    uniformBuffers.clear();
    uniformBufferAllocations.clear();
}

// ---- swap chain -----------------------------------------------------------------

VkSurfaceFormatKHR Renderer::chooseBestSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats)
{
    // A single undefined entry means the surface accepts any format, so a preferred format is
    // returned directly.
    if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
        return {VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_DISPLAY_NATIVE_AMD};
    }
    // The first entry pairing a preferred format with a preferred colour space wins, so the
    // surface's own list order decides between the two formats.
    for (const VkSurfaceFormatKHR& format : formats) {
        if ((format.format == VK_FORMAT_R8G8B8A8_SRGB || format.format == VK_FORMAT_B8G8R8A8_UNORM) &&
            (format.colorSpace == VK_COLOR_SPACE_DISPLAY_NATIVE_AMD ||
             format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)) {
            return format;
        }
    }
    // The message prints before the empty check, so it also appears when the throw follows.
    std::cout << "(If your GPU is not experiencing problems, you may disregard this message): "
                 "Optimal Format not found: resorting to the first format available in GPU"
              << std::endl;
    if (formats.empty()) {
        // Device selection never accepts a surface without formats; refuse
        // rather than read past the end.
        throw std::runtime_error("Failed to create a Swapchain!");
    }
    return formats[0];
}

VkExtent2D clampSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities, int framebufferWidth,
                           int framebufferHeight)
{
    // A width other than UINT32_MAX means the surface dictates the size, and it is returned as is,
    // even 0 x 0.
    if (capabilities.currentExtent.width != UINT32_MAX) {
        return capabilities.currentExtent;
    }
    // Negative sizes become 0 before the unsigned clamp. With min 1x1 and max 4096x4096, a
    // 5000x600 framebuffer gives 4096x600, and 0x0 gives 1x1.
    uint32_t fbWidth = framebufferWidth > 0 ? static_cast<uint32_t>(framebufferWidth) : 0;
    uint32_t fbHeight = framebufferHeight > 0 ? static_cast<uint32_t>(framebufferHeight) : 0;
    VkExtent2D extent;
    extent.width = std::max(capabilities.minImageExtent.width,
                            std::min(capabilities.maxImageExtent.width, fbWidth));
    extent.height = std::max(capabilities.minImageExtent.height,
                             std::min(capabilities.maxImageExtent.height, fbHeight));
    return extent;
}

uint32_t chooseSwapImageCount(const VkSurfaceCapabilitiesKHR& capabilities)
{
    // One image above the minimum is requested; a maxImageCount of 0 means no upper limit. Min 2
    // and max 2 gives 2; min 3 and max 0 gives 4.
    uint32_t count = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount > 0 && capabilities.maxImageCount < count) {
        count = capabilities.maxImageCount;
    }
    return count;
}

VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& presentModes)
{
    // Immediate presentation, with no wait for vertical sync, is taken whenever offered. Otherwise
    // FIFO is returned, which every device must support.
    for (VkPresentModeKHR mode : presentModes) {
        if (mode == VK_PRESENT_MODE_IMMEDIATE_KHR) {
            return mode;
        }
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

VkExtent2D Renderer::chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities)
{
    int fbWidth = 0;
    int fbHeight = 0;
    // The size is read in pixels, matching the swap chain's image extent rather than screen
    // coordinates.
    glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
    VkExtent2D extent = clampSwapExtent(capabilities, fbWidth, fbHeight);

    // A minimised window has no size: wait until it is restored.
    while (extent.width == 0 || extent.height == 0) {
        // A close request throws, so a window closed while minimised cannot keep this loop waiting
        // forever.
        if (glfwWindowShouldClose(window)) {
            throw std::runtime_error("the window was closed while minimised!");
        }
        glfwWaitEvents();
        glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
        extent.width = fbWidth > 0 ? static_cast<uint32_t>(fbWidth) : 0;
        extent.height = fbHeight > 0 ? static_cast<uint32_t>(fbHeight) : 0;
    }
    return extent;
}

namespace {

// Only one Renderer is watched at a time. The callbacks installed earlier are kept so the other
// code that set them still receives events.
Renderer* resizeWatcher = nullptr;
GLFWframebuffersizefun previousFramebufferSizeCallback = nullptr;
GLFWwindowiconifyfun previousIconifyCallback = nullptr;

void onFramebufferSize(GLFWwindow* window, int width, int height)
{
    // The flag is set only for the watched window, and recreateSwapchain clears it.
    if (resizeWatcher != nullptr && resizeWatcher->window == window) {
        resizeWatcher->framebufferResized = true;
    }
    if (previousFramebufferSizeCallback != nullptr) {
        previousFramebufferSizeCallback(window, width, height);
    }
}

// X11 keeps an iconified window's size, so minimising reports no size
// change; the window system's event says it instead of a query every frame.
void onIconify(GLFWwindow* window, int iconified)
{
    // Only minimising sets the flag; restoring just passes the event on.
    if (iconified == GLFW_TRUE && resizeWatcher != nullptr && resizeWatcher->window == window) {
        resizeWatcher->framebufferResized = true;
    }
    if (previousIconifyCallback != nullptr) {
        previousIconifyCallback(window, iconified);
    }
}

} // namespace

void Renderer::watchWindowSize()
{
    resizeWatcher = this;
    // Comparing with this file's own function keeps a second watchWindowSize call from saving it
    // as the previous callback, which would make every event call it again.
    GLFWframebuffersizefun previous = glfwSetFramebufferSizeCallback(window, onFramebufferSize);
    if (previous != onFramebufferSize) {
        previousFramebufferSizeCallback = previous;
    }
    GLFWwindowiconifyfun previousIconify = glfwSetWindowIconifyCallback(window, onIconify);
    if (previousIconify != onIconify) {
        previousIconifyCallback = previousIconify;
    }
}

void Renderer::unwatchWindowSize()
{
    // Only the current watcher restores the earlier callbacks. With the window already null, the
    // saved state is just reset.
    if (resizeWatcher == this) {
        if (window != nullptr) {
            glfwSetFramebufferSizeCallback(window, previousFramebufferSizeCallback);
            glfwSetWindowIconifyCallback(window, previousIconifyCallback);
        }
        resizeWatcher = nullptr;
        previousFramebufferSizeCallback = nullptr;
        previousIconifyCallback = nullptr;
    }
}

void Renderer::waitWhileMinimised()
{
    // The main loop pauses while the window is minimised, as it does where a
    // minimised window reports no size. A close request ends the wait so the
    // program can still end.
    while (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) {
        if (glfwWindowShouldClose(window)) {
            throw std::runtime_error("the window was closed while minimised!");
        }
        glfwWaitEvents();
    }
}

void Renderer::createSwapchain()
{
    // This runs first, so the capabilities below are read from a restored window.
    waitWhileMinimised();
    SwapchainSupport support = getSwapchainDetails(physicalDevice);
    VkSurfaceFormatKHR surfaceFormat = chooseBestSurfaceFormat(support.formats);
    VkPresentModeKHR presentMode = choosePresentMode(support.presentModes);
    VkExtent2D extent = chooseSwapExtent(support.capabilities);
    // The wait for a restored window may have outlived the capabilities.
    if (support.capabilities.currentExtent.width != UINT32_MAX &&
        (support.capabilities.currentExtent.width == 0 || support.capabilities.currentExtent.height == 0)) {
        // For example, a currentExtent of 0 x 0 read before the wait would keep the extent at
        // zero. The capabilities are queried again and the extent recomputed.
        support = getSwapchainDetails(physicalDevice);
        extent = chooseSwapExtent(support.capabilities);
    }
    // The image count uses the capabilities as refreshed above.
    uint32_t imageCount = chooseSwapImageCount(support.capabilities);

    VkSwapchainCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = surface;
    createInfo.minImageCount = imageCount;
    createInfo.imageFormat = surfaceFormat.format;
    createInfo.imageColorSpace = surfaceFormat.colorSpace;
    createInfo.imageExtent = extent;
    createInfo.imageArrayLayers = 1;
    // Usage flags come from swapchainImageUsageFor and depend on rayTracingEnabled.
    createInfo.imageUsage = swapchainImageUsageFor(rayTracingEnabled);
    // The current transform presents the images as the surface is oriented now.
    createInfo.preTransform = support.capabilities.currentTransform;
    createInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    createInfo.presentMode = presentMode;
    createInfo.clipped = VK_TRUE;
    // No old swap chain is passed; recreateSwapchain has already destroyed it.
    createInfo.oldSwapchain = VK_NULL_HANDLE;

    uint32_t familyIndices[] = {static_cast<uint32_t>(queueFamilies.graphicsFamily),
                                static_cast<uint32_t>(queueFamilies.presentFamily)};
    // Concurrent sharing lets both families use the images without ownership transfers. With one
    // family, exclusive mode is used and the index list is not read.
    if (queueFamilies.graphicsFamily != queueFamilies.presentFamily) {
        createInfo.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
        createInfo.queueFamilyIndexCount = 2;
        createInfo.pQueueFamilyIndices = familyIndices;
    } else {
        createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    }

    VkSwapchainKHR made = VK_NULL_HANDLE;
    vkCheck(vkCreateSwapchainKHR(device, &createInfo, nullptr, &made), "Failed to create a Swapchain!");
    swapchain = made;
    // The format and extent are published only after creation succeeded.
    swapchainImageFormat = surfaceFormat.format;
    swapchainExtent = extent;

    uint32_t count = 0;
    // The driver may create more images than minImageCount, so the real count is read back.
    vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());
    images.resize(count);

    swapchainImages.clear();
    for (VkImage image : images) {
        SwapchainImage element;
        element.image = image;
        swapchainImages.push_back(element);
    }
    // Views are made in a second pass, once every image is in place.
    for (SwapchainImage& element : swapchainImages) {
        element.view = createImageView(element.image, swapchainImageFormat, VK_IMAGE_ASPECT_COLOR_BIT, 1);
    }
    // This starts as one null entry per swap chain image, so its size follows the new image count.
    imagesInFlight.assign(swapchainImages.size(), VK_NULL_HANDLE);
}

void Renderer::destroySwapchain()
{
    // Views are destroyed before the swap chain, which owns the images themselves; the images are
    // not destroyed separately.
    for (SwapchainImage& element : swapchainImages) {
        destroyHandle(device, element.view, vkDestroyImageView);
    }
    swapchainImages.clear();
    imagesInFlight.clear();
    destroyHandle(device, swapchain, vkDestroySwapchainKHR);
}

VkFormat Renderer::chooseSupportedFormat(const std::vector<VkFormat>& candidates, VkImageTiling tiling,
                                         VkFormatFeatureFlags features)
{
    // The first candidate, in the given order, wins if it has every requested feature bit for the
    // requested tiling. For example, wanted bits 0b11 against offered 0b01 fails. Any other tiling
    // value matches nothing and ends in the throw.
    for (VkFormat format : candidates) {
        VkFormatProperties properties = {};
        vkGetPhysicalDeviceFormatProperties(physicalDevice, format, &properties);
        if (tiling == VK_IMAGE_TILING_LINEAR && (properties.linearTilingFeatures & features) == features) {
            return format;
        }
        if (tiling == VK_IMAGE_TILING_OPTIMAL &&
            (properties.optimalTilingFeatures & features) == features) {
            return format;
        }
    }
    throw std::runtime_error("Failed to find a matching format!");
}

// ---- recreation -----------------------------------------------------------------

void Renderer::recreateSwapchain()
{
    // Until every step below has succeeded the next frame starts by trying
    // again; each destroy step skips what a failed attempt never made.
    swapchainRecreatePending = true;
    framebufferResized = false;
    // The device must be idle before objects that queued work may still use are destroyed.
    vkDeviceWaitIdle(device);

    // Destruction runs opposite to dependency: pipelines and framebuffers refer to the render pass
    // and attachments, and views refer to swap chain images, so the swap chain goes last.
    destroyGraphicsPipelines();
    freeCommandBuffers();
    destroySwapchainDescriptorPools();
    destroyFramebuffers();
    destroyColorBufferImages();
    destroyDepthBufferImages();
    destroyRenderPass();
    destroySwapchain();

    // Creation runs in dependency order: the swap chain supplies the format and extent that the
    // render pass, pipelines, attachments and framebuffers use.
    createSwapchain();
    createRenderPass();
    createGraphicsPipelines();
    createColorBufferImages();
    createDepthBufferImages();
    createFramebuffers();
    createCommandBuffers();
    // A swap chain with more images than the first one needs more blocks.
    createUniformBuffers();
    // Pools are made before the sets allocated from them.
    createSwapchainDescriptorPools();
    createDescriptorSets();
    createInputDescriptorSets();
    if (rayTracingEnabled) {
        rayTracing.recreateStorageImage();
    }

    // The floats follow the extent actually created, which can differ from the window size after
    // clamping.
    width = static_cast<float>(swapchainExtent.width);
    height = static_cast<float>(swapchainExtent.height);
    // The flag is cleared only here, so a throw anywhere above leaves it set.
    swapchainRecreatePending = false;
    std::cout << "resized window!" << std::endl;
}
