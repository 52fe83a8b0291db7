// The buffer allocator on a real (software) Vulkan device, without a window.
// Where the validation layer is installed it watches every call, and the
// device's destruction reports any buffer or memory the allocator leaked.
#include "engine/render/memory_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture building a Vulkan 1.1 instance, device and VMA allocator for each test, collecting
// validation errors where the layer is installed; TearDown fails the test if any arrived.
class Allocator : public testing::Test {
protected:
    // Records only error-severity messages, into the vector passed as user data; returning
    // VK_FALSE lets the call that raised the message go on.
    static VKAPI_ATTR VkBool32 VKAPI_CALL onMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                    VkDebugUtilsMessageTypeFlagsEXT,
                                                    const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                    void* user)
    {
        if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
            static_cast<std::vector<std::string>*>(user)->push_back(data->pMessage);
        }
        return VK_FALSE;
    }

    // Two-call enumeration: the first call gets the count, the second fills the list.
    static bool layerAvailable(const char* name)
    {
        uint32_t count = 0;
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> layers(count);
        vkEnumerateInstanceLayerProperties(&count, layers.data());
        for (const VkLayerProperties& layer : layers) {
            if (std::strcmp(layer.layerName, name) == 0) {
                return true;
            }
        }
        return false;
    }

    void SetUp() override
    {
        const char* layer = "VK_LAYER_KHRONOS_validation";
        const char* debugUtils = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
        // The layer and the debug-utils extension are enabled only together and only when the
        // layer exists, so the tests still run unvalidated without it.
        validated = layerAvailable(layer);

        VkApplicationInfo app = {};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo instanceInfo = {};
        instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        instanceInfo.pApplicationInfo = &app;
        if (validated) {
            instanceInfo.enabledLayerCount = 1;
            // Addresses of the local name variables, which only need to live until
            // vkCreateInstance returns.
            instanceInfo.ppEnabledLayerNames = &layer;
            instanceInfo.enabledExtensionCount = 1;
            instanceInfo.ppEnabledExtensionNames = &debugUtils;
        }
        ASSERT_EQ(vkCreateInstance(&instanceInfo, nullptr, &instance), VK_SUCCESS);

        if (validated) {
            VkDebugUtilsMessengerCreateInfoEXT messengerInfo = {};
            messengerInfo.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
            messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
            messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                        VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
            messengerInfo.pfnUserCallback = onMessage;
            messengerInfo.pUserData = &errors;
            // The messenger functions come from an extension, so they are fetched through
            // vkGetInstanceProcAddr on this instance.
            auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
            ASSERT_NE(create, nullptr);
            ASSERT_EQ(create(instance, &messengerInfo, nullptr, &messenger), VK_SUCCESS);
        }

        uint32_t count = 0;
        vkEnumeratePhysicalDevices(instance, &count, nullptr);
        ASSERT_GT(count, 0u) << "no Vulkan device (mesa-vulkan-drivers provides lavapipe)";
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(instance, &count, devices.data());
        // Takes the first physical device and one queue from family 0; nothing here submits queue
        // work.
        physicalDevice = devices[0];

        float priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo = {};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = 0;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        VkDeviceCreateInfo deviceInfo = {};
        deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        ASSERT_EQ(vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device), VK_SUCCESS);

        VmaAllocatorCreateInfo allocatorInfo = {};
        allocatorInfo.physicalDevice = physicalDevice;
        allocatorInfo.device = device;
        allocatorInfo.instance = instance;
        allocatorInfo.vulkanApiVersion = VK_API_VERSION_1_1;
        // vulkanApiVersion matches the instance's 1.1 so the allocator uses functions that version
        // provides.
        ASSERT_EQ(vmaCreateAllocator(&allocatorInfo, &allocator), VK_SUCCESS);
        ASSERT_NE(allocator, nullptr);
    }

    // Tears down in the order the engine does; the validation layer reports
    // at vkDestroyDevice every object still alive.
    void TearDown() override
    {
        // Allocator before device, since it frees its memory on the device; each object is guarded
        // because a failed assertion in SetUp can stop before later ones exist.
        if (allocator != nullptr) {
            vmaDestroyAllocator(allocator);
        }
        if (device != VK_NULL_HANDLE) {
            vkDestroyDevice(device, nullptr);
        }
        if (messenger != VK_NULL_HANDLE) {
            auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
                vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
            destroy(instance, messenger, nullptr);
        }
        if (instance != VK_NULL_HANDLE) {
            vkDestroyInstance(instance, nullptr);
        }
        // Checked after the instance is gone, so errors raised during vkDestroyDevice are counted
        // too.
        EXPECT_TRUE(errors.empty()) << errors.size() << " validation error(s), first: "
                                    << (errors.empty() ? "" : errors.front());
    }

    // Creates an exclusive buffer and its memory in one VMA call; info is optional and filled only
    // when given.
    VkResult makeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VmaMemoryUsage memoryUsage,
                        VkBuffer& buffer, VmaAllocation& allocation, VmaAllocationInfo* info = nullptr)
    {
        VkBufferCreateInfo bufferInfo = {};
        bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        bufferInfo.size = size;
        bufferInfo.usage = usage;
        bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VmaAllocationCreateInfo allocationInfo = {};
        allocationInfo.usage = memoryUsage;
        return vmaCreateBuffer(allocator, &bufferInfo, &allocationInfo, &buffer, &allocation, info);
    }

    bool validated = false;
    // Its address is the messenger's user data, so it must outlive the messenger, which TearDown
    // destroys before reading it.
    std::vector<std::string> errors;
    VkInstance instance = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VmaAllocator allocator = nullptr;
};

TEST_F(Allocator, BuffersOfBothUsagesGetBoundMemory)
{
    struct Case {
        VmaMemoryUsage usage;
        VkBufferUsageFlags bufferUsage;
    };
    const Case cases[] = {
        {VMA_MEMORY_USAGE_GPU_ONLY, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT},
        {VMA_MEMORY_USAGE_CPU_ONLY, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT},
    };
    for (const Case& c : cases) {
        VkBuffer buffer = VK_NULL_HANDLE;
        VmaAllocation allocation = nullptr;
        VmaAllocationInfo info = {};
        // 128-byte buffer per usage; each must come back with a buffer, an allocation, bound
        // device memory and at least the requested size.
        ASSERT_EQ(makeBuffer(128, c.bufferUsage, c.usage, buffer, allocation, &info), VK_SUCCESS);
        EXPECT_NE(buffer, VK_NULL_HANDLE);
        EXPECT_NE(allocation, nullptr);
        EXPECT_NE(info.deviceMemory, VK_NULL_HANDLE);
        EXPECT_GE(info.size, 128u);
        vmaDestroyBuffer(allocator, buffer, allocation);
    }
}

TEST_F(Allocator, MappedHostMemoryKeepsWhatWasWrittenAcrossNestedMaps)
{
    VkBuffer buffer = VK_NULL_HANDLE;
    VmaAllocation allocation = nullptr;
    ASSERT_EQ(makeBuffer(128, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, VMA_MEMORY_USAGE_CPU_ONLY, buffer, allocation),
              VK_SUCCESS);

    void* first = nullptr;
    void* second = nullptr;
    // Mapping twice gives the same pointer; each map needs its own unmap, and the data survive a
    // full unmap and remap.
    ASSERT_EQ(vmaMapMemory(allocator, allocation, &first), VK_SUCCESS);
    ASSERT_EQ(vmaMapMemory(allocator, allocation, &second), VK_SUCCESS);
    EXPECT_EQ(first, second);
    std::memset(first, 0x5a, 128);
    vmaUnmapMemory(allocator, allocation);
    vmaUnmapMemory(allocator, allocation);

    void* again = nullptr;
    ASSERT_EQ(vmaMapMemory(allocator, allocation, &again), VK_SUCCESS);
    // Checks the last of the 128 bytes, so the whole write reached the memory.
    EXPECT_EQ(static_cast<unsigned char*>(again)[127], 0x5a);
    vmaUnmapMemory(allocator, allocation);
    // An unbalanced unmap is ignored rather than unmapping twice.
    vmaUnmapMemory(allocator, allocation);
    vmaDestroyBuffer(allocator, buffer, allocation);
    // A destroyed allocation is refused without being read (the sanitizer
    // run would report a read of its freed record).
    vmaUnmapMemory(allocator, allocation);
    // Starts non-null so the test sees the refused map write null into it.
    void* stale = &again;
    EXPECT_NE(vmaMapMemory(allocator, allocation, &stale), VK_SUCCESS);
    EXPECT_EQ(stale, nullptr);
}

TEST_F(Allocator, AFailedCreationReturnsAnErrorAndLeavesNothingBehind)
{
    // Both start as non-null values so the test sees the failed creation reset them to null.
    VkBuffer buffer = reinterpret_cast<VkBuffer>(uintptr_t(0x1234));
    VmaAllocation allocation = reinterpret_cast<VmaAllocation>(uintptr_t(0x5678));
    // A little more than the largest heap: the buffer itself can be made,
    // its memory never.
    VkPhysicalDeviceMemoryProperties properties = {};
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
    VkDeviceSize largest = 0;
    for (uint32_t i = 0; i < properties.memoryHeapCount; ++i) {
        largest = std::max(largest, properties.memoryHeaps[i].size);
    }
    // Largest heap plus 1 MiB, e.g. a 2 GiB heap asks for 2 GiB + 1 MiB, more than any single heap
    // can hold.
    VkResult result = makeBuffer(largest + (VkDeviceSize(1) << 20), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                 VMA_MEMORY_USAGE_GPU_ONLY, buffer, allocation);
    EXPECT_NE(result, VK_SUCCESS);
    EXPECT_EQ(buffer, VK_NULL_HANDLE);
    EXPECT_EQ(allocation, nullptr);
    // TearDown's device destruction reports the buffer if it was leaked.
}

TEST_F(Allocator, DestroyingTheAllocatorReleasesBuffersStillAlive)
{
    for (int i = 0; i < 3; ++i) {
        VkBuffer buffer = VK_NULL_HANDLE;
        VmaAllocation allocation = nullptr;
        ASSERT_EQ(makeBuffer(4096, VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                             i == 0 ? VMA_MEMORY_USAGE_CPU_ONLY : VMA_MEMORY_USAGE_GPU_ONLY, buffer, allocation),
                  VK_SUCCESS);
        // The first buffer, in host memory, stays mapped as well, so destroying the allocator must
        // also deal with a live mapping.
        if (i == 0) {
            void* mapped = nullptr;
            ASSERT_EQ(vmaMapMemory(allocator, allocation, &mapped), VK_SUCCESS);
        }
    }
    // Nothing freed here: TearDown destroys the allocator, then the device.
}

TEST_F(Allocator, RefusesToStartWithoutADevice)
{
    // Info names a physical device but no device, so creation must fail.
    VmaAllocatorCreateInfo info = {};
    info.physicalDevice = physicalDevice;
    // Starts non-null so the test sees a failed creation reset it to null; the call with null info
    // checks only the result code.
    VmaAllocator made = reinterpret_cast<VmaAllocator>(uintptr_t(1));
    EXPECT_NE(vmaCreateAllocator(&info, &made), VK_SUCCESS);
    EXPECT_EQ(made, nullptr);
    EXPECT_NE(vmaCreateAllocator(nullptr, &made), VK_SUCCESS);
}

} // namespace
