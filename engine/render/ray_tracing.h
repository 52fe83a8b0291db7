// The ray-tracing path: every frame traces one ray per pixel through one
// hard-coded triangle and copies the picture into the swap-chain image, in
// the place of the scene and composite passes. Switched by the build-time
// constant rayTracingEnabled (CMake option KORVA_RAY_TRACING, off by
// default); the code is compiled in every build, but with the switch off
// nothing of it is created, requested or read.
//
// Public operations:
//   rayTracingEnabled, rayTracingDeviceExtensions
//   instanceApiVersion, instanceExtensionsFor, deviceExtensionsFor,
//   swapchainImageUsageFor
//                           what each setting of the switch asks of Vulkan
//   alignSize, shaderBindingTableLayout   (pure arithmetic)
//   RayTracingState::init, recreateStorageImage, recordCommands, cleanup
#pragma once

#include "engine/render/memory_allocator.h"
#include "engine/render/queue_families.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Set for everything that links the engine (CMakeLists.txt), so that no part
// of a program can see the other setting.
#ifndef KORVA_RAY_TRACING_ENABLED
#error "KORVA_RAY_TRACING_ENABLED comes from the build (CMake option KORVA_RAY_TRACING)"
#endif
constexpr bool rayTracingEnabled = KORVA_RAY_TRACING_ENABLED != 0;

// The device extensions the path needs, enabled at device creation only with
// the switch on. Device selection does not ask for them: a device without
// them fails when the logical device is made.
extern const std::vector<const char*> rayTracingDeviceExtensions;

// The instance's API version: 1.2 for the path (SPIR-V 1.4 and device
// addresses), else 1.1 (the least a device with VK_KHR_spirv_1_4 needs).
uint32_t instanceApiVersion(bool rayTracing);
// The window system's instance extensions, in its order; with the path
// "VK_KHR_get_physical_device_properties2" after them.
std::vector<const char*> instanceExtensionsFor(const std::vector<const char*>& windowExtensions,
                                               bool rayTracing);
// The device extensions enabled at device creation: `required`, then with
// the path those of rayTracingDeviceExtensions not already listed.
std::vector<const char*> deviceExtensionsFor(const std::vector<const char*>& required, bool rayTracing);
// The swap-chain images' usage: colour attachment, and with the path the
// destination of the traced picture's copy.
VkImageUsageFlags swapchainImageUsageFor(bool rayTracing);

// `value` rounded up to a multiple of `alignment` (a power of two), in 32 bits.
uint32_t alignSize(uint32_t value, uint32_t alignment);

// Where the shader-group handles sit. The device packs the handles of all
// groups one after the other (`handleSize` bytes each); each of the three
// tables holds one handle at its start and is read by the trace in records
// of `recordSize` bytes, the handle size rounded up to the handle alignment.
struct ShaderBindingTableLayout {
    uint32_t handleSize = 0;
    uint32_t recordSize = 0;
    // Byte offset of group `group`'s handle in the packed array.
    uint32_t handleOffset(uint32_t group) const { return group * handleSize; }
};
ShaderBindingTableLayout shaderBindingTableLayout(uint32_t handleSize, uint32_t handleAlignment);

// One acceleration structure and the buffer that backs it.
struct RtAccelerationStructure {
    VkAccelerationStructureKHR handle = VK_NULL_HANDLE;
    uint64_t deviceAddress = 0;
    VmaAllocation allocation = nullptr;
    VkBuffer buffer = VK_NULL_HANDLE;
};

// A temporary buffer an acceleration-structure build works in.
struct RtScratchBuffer {
    uint64_t deviceAddress = 0;
    VkBuffer buffer = VK_NULL_HANDLE;
    VmaAllocation allocation = nullptr;
};

// The image the rays write; copied into the swap-chain image every frame.
struct RtStorageImage {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

// The ray-generation shader's uniform block (set 0, binding 2). Both
// matrices stay the identity: the editor camera does not drive this path.
struct RtUniformData {
    glm::mat4 viewInverse = glm::mat4(1.0f);
    glm::mat4 projInverse = glm::mat4(1.0f);
};
static_assert(sizeof(RtUniformData) == 128, "the ray-generation block is 128 bytes");

// The format the rays write: one that every ray-tracing device can store to
// and that the ray-generation shader declares (rgba8). The copy into the
// swap chain converts it to the swap chain's format and channel order.
constexpr VkFormat rtStorageImageFormat = VK_FORMAT_R8G8B8A8_UNORM;

class RayTracingState {
public:
    RayTracingState();

    // Builds everything once, after the renderer's own objects; raises a
    // runtime error on a failed step. What was made stays for cleanup.
    void init(VkPhysicalDevice physicalDevice, VkDevice device, QueueFamilyIndices indices);
    // After a swap-chain recreation: the storage image at the new extent and
    // binding 1 of the descriptor set pointing at it.
    void recreateStorageImage();
    // Records the trace and the copy of its picture into `swapchainImage`,
    // which is left ready for the user-interface pass.
    void recordCommands(VkCommandBuffer commandBuffer, VkImage swapchainImage);
    // Releases every object init made; safe after a failed init and twice.
    void cleanup();

    // ---- the named steps of init, each with its release beside it ----
    void loadDeviceFunctions();
    void createCommandPool();
    void destroyCommandPool();
    void createBottomLevelAccelerationStructure();
    void createTopLevelAccelerationStructure();
    void destroyAccelerationStructures();
    void createStorageImage();
    void destroyStorageImage();
    void createUniformBuffer();
    void destroyUniformBuffer();
    void createRayTracingPipeline();
    void destroyRayTracingPipeline();
    void createShaderBindingTable();
    void destroyShaderBindingTable();
    void createDescriptorSets();
    void destroyDescriptorSets();

    // ---- helpers of the steps ----
    uint64_t getBufferDeviceAddress(VkBuffer buffer);
    VkPipelineShaderStageCreateInfo loadShader(const std::string& path, VkShaderStageFlagBits stage);
    RtScratchBuffer createScratchBuffer(VkDeviceSize size);
    void deleteScratchBuffer(RtScratchBuffer& scratch);
    void createAccelerationStructureBuffer(RtAccelerationStructure& structure,
                                           const VkAccelerationStructureBuildSizesInfoKHR& sizes);
    void writeStorageImageDescriptor();

    // ---- the device functions of the extensions, loaded by name ----
    PFN_vkGetBufferDeviceAddressKHR vkGetBufferDeviceAddressKHR = nullptr;
    PFN_vkCreateAccelerationStructureKHR vkCreateAccelerationStructureKHR = nullptr;
    PFN_vkDestroyAccelerationStructureKHR vkDestroyAccelerationStructureKHR = nullptr;
    PFN_vkGetAccelerationStructureBuildSizesKHR vkGetAccelerationStructureBuildSizesKHR = nullptr;
    PFN_vkGetAccelerationStructureDeviceAddressKHR vkGetAccelerationStructureDeviceAddressKHR = nullptr;
    PFN_vkCmdBuildAccelerationStructuresKHR vkCmdBuildAccelerationStructuresKHR = nullptr;
    PFN_vkCmdTraceRaysKHR vkCmdTraceRaysKHR = nullptr;
    PFN_vkGetRayTracingShaderGroupHandlesKHR vkGetRayTracingShaderGroupHandlesKHR = nullptr;
    PFN_vkCreateRayTracingPipelinesKHR vkCreateRayTracingPipelinesKHR = nullptr;

    VkPhysicalDeviceRayTracingPipelinePropertiesKHR rayTracingPipelineProperties = {};
    RtAccelerationStructure bottomLevelAS;
    RtAccelerationStructure topLevelAS;
    VkBuffer triangleVertexBuffer = VK_NULL_HANDLE;
    VmaAllocation triangleVertexAllocation = nullptr;
    VkBuffer triangleIndexBuffer = VK_NULL_HANDLE;
    VmaAllocation triangleIndexAllocation = nullptr;
    std::vector<VkRayTracingShaderGroupCreateInfoKHR> shaderGroups;
    VkBuffer raygenShaderBindingTable = VK_NULL_HANDLE;
    VmaAllocation raygenShaderBindingAllocation = nullptr;
    VkBuffer missShaderBindingTable = VK_NULL_HANDLE;
    VmaAllocation missShaderBindingAllocation = nullptr;
    VkBuffer hitShaderBindingTable = VK_NULL_HANDLE;
    VmaAllocation hitShaderBindingAllocation = nullptr;
    RtStorageImage storageImage;
    RtUniformData uniformData;
    VkBuffer uniformBuffer = VK_NULL_HANDLE;
    VmaAllocation uniformAllocation = nullptr;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
    VkDescriptorSetLayout descriptorSetLayout = VK_NULL_HANDLE;
    // The three tables stay mapped for the whole run.
    void* raygenShaderBindingMapped = nullptr;
    void* missShaderBindingMapped = nullptr;
    void* hitShaderBindingMapped = nullptr;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    // The state's own pool for the one-time command buffers of the set-up.
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    QueueFamilyIndices queueFamilies;
    VkTransformMatrixKHR instanceTransform = {};
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
};
