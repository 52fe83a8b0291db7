// The ray-tracing path's arithmetic and what each setting of the switch asks
// of Vulkan, without a device.
#include "engine/render/ray_tracing.h"
#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the C strings into std::string so that vector comparisons compare text, not pointers.
std::vector<std::string> names(const std::vector<const char*>& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

TEST(AlignSize, RoundsUpToTheAlignment)
{
    struct Case {
        uint32_t value;
        uint32_t alignment;
        uint32_t expected;
    };
    // alignSize rounds up to the next multiple: 65 to 64 gives 128 and 33 to 32 gives 64. A value
    // that is already a multiple, such as 48 to 16, stays as it is, and 0 stays 0.
    const Case cases[] = {
        {32, 64, 64}, {64, 64, 64}, {0, 64, 0}, {65, 64, 128}, {1, 1, 1}, {31, 32, 32}, {33, 32, 64}, {48, 16, 48},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(alignSize(c.value, c.alignment), c.expected) << c.value << " to " << c.alignment;
    }
}

TEST(ShaderBindingTableLayout, HandlesAreFoundPackedAndReadInAlignedRecords)
{
    struct Case {
        uint32_t handleSize;
        uint32_t handleAlignment;
        uint32_t recordSize;
        uint32_t missOffset;
        uint32_t hitOffset;
    };
    // recordSize is handleSize rounded up to handleAlignment, so 48 to 32 gives 64.
    // handleOffset(i) is i times handleSize, so a size of 48 gives offsets 0, 48 and 96 with no
    // gaps between handles.
    const Case cases[] = {
        {32, 32, 32, 32, 64},  // lavapipe and most devices
        {32, 64, 64, 32, 64},  // the alignment exceeds the handle: records grow, handles stay packed
        {16, 32, 32, 16, 32},
        {48, 32, 64, 48, 96},
    };
    for (const Case& c : cases) {
        ShaderBindingTableLayout layout = shaderBindingTableLayout(c.handleSize, c.handleAlignment);
        EXPECT_EQ(layout.handleSize, c.handleSize);
        EXPECT_EQ(layout.recordSize, c.recordSize) << c.handleSize << "/" << c.handleAlignment;
        EXPECT_EQ(layout.handleOffset(0), 0u);
        EXPECT_EQ(layout.handleOffset(1), c.missOffset) << c.handleSize << "/" << c.handleAlignment;
        EXPECT_EQ(layout.handleOffset(2), c.hitOffset) << c.handleSize << "/" << c.handleAlignment;
        // In every case a record is at least as large as the handle it holds.
        EXPECT_GE(layout.recordSize, layout.handleSize);
    }
}

TEST(RayTracingSwitch, InstanceDeviceAndSwapChainAskForThePathOnlyWhenOn)
{
    const std::vector<const char*> window = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
    const std::vector<std::string> rayTracingNames = {
        "VK_KHR_acceleration_structure",    "VK_KHR_ray_tracing_pipeline", "VK_KHR_buffer_device_address",
        "VK_KHR_deferred_host_operations", "VK_EXT_descriptor_indexing",  "VK_KHR_spirv_1_4",
        "VK_KHR_shader_float_controls"};
    // The list is compared in order, not as a set.
    EXPECT_EQ(names(rayTracingDeviceExtensions), rayTracingNames);

    struct Case {
        bool rayTracing;
        uint32_t apiVersion;
        std::vector<std::string> instance;
        std::vector<std::string> device;
        VkImageUsageFlags swapchainUsage;
    };
    // Off means Vulkan 1.1, the window's extensions as given, the plain device list and colour
    // attachment use only. On means 1.2 with get_physical_device_properties2 appended, and the
    // device list becomes the three base names followed by the seven ray tracing names minus
    // spirv_1_4 and shader_float_controls, which are already there: 3 + 7 - 2 = 8. With the switch
    // on, swapchain images also become transfer destinations.
    const Case cases[] = {
        {false, VK_API_VERSION_1_1, {"VK_KHR_surface", "VK_KHR_xlib_surface"}, names(deviceExtensions),
         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
        {true,
         VK_API_VERSION_1_2,
         {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_get_physical_device_properties2"},
         {"VK_KHR_swapchain", "VK_KHR_spirv_1_4", "VK_KHR_shader_float_controls", "VK_KHR_acceleration_structure",
          "VK_KHR_ray_tracing_pipeline", "VK_KHR_buffer_device_address", "VK_KHR_deferred_host_operations",
          "VK_EXT_descriptor_indexing"},
         VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT},
    };
    for (const Case& c : cases) {
        // The switch is each function's only varying input, so one row fixes all four answers for
        // a setting.
        EXPECT_EQ(instanceApiVersion(c.rayTracing), c.apiVersion) << c.rayTracing;
        EXPECT_EQ(names(instanceExtensionsFor(window, c.rayTracing)), c.instance) << c.rayTracing;
        EXPECT_EQ(names(deviceExtensionsFor(deviceExtensions, c.rayTracing)), c.device) << c.rayTracing;
        EXPECT_EQ(swapchainImageUsageFor(c.rayTracing), c.swapchainUsage) << c.rayTracing;
    }
    // Device selection keeps asking only for what rasterising needs: a
    // device without ray tracing fails later, when the device is made.
    EXPECT_EQ(names(deviceExtensions),
              (std::vector<std::string>{"VK_KHR_swapchain", "VK_KHR_spirv_1_4", "VK_KHR_shader_float_controls"}));
}

} // namespace
