// The ray-tracing path: acceleration structures for one triangle, the
// storage image the rays write, the pipeline with its three shader groups,
// the shader binding table and the descriptor set, and the per-frame
// recording of the trace and of the copy into the swap-chain image.
#include "engine/render/ray_tracing.h"

#include "engine/render/gpu_resources.h"
#include "engine/render/renderer.h"
#include "engine/render/vk_check.h"

#include <array>
#include <cstring>
#include <iostream>
#include <stdexcept>

// Extensions added to the device list only when ray tracing is switched on. deviceExtensionsFor
// appends them in this order after the renderer's own names, skipping any name that list already
// holds.
const std::vector<const char*> rayTracingDeviceExtensions = {
    VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME, VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME,
    VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME,  VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME,
    VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME,    VK_KHR_SPIRV_1_4_EXTENSION_NAME,
    VK_KHR_SHADER_FLOAT_CONTROLS_EXTENSION_NAME};

// ---- what each setting of the switch asks of Vulkan ---------------------------

uint32_t instanceApiVersion(bool rayTracing)
{
    // The ray-tracing setting asks the instance for API version 1.2; the plain renderer stays at
    // 1.1.
    return rayTracing ? VK_API_VERSION_1_2 : VK_API_VERSION_1_1;
}

// Returns a copy of the window-system extensions; the caller's vector is never changed. With ray
// tracing on, the physical-device-properties-2 extension is appended once at the end.
std::vector<const char*> instanceExtensionsFor(const std::vector<const char*>& windowExtensions,
                                               bool rayTracing)
{
    std::vector<const char*> extensions = windowExtensions;
    if (rayTracing) {
        extensions.push_back(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
    }
    return extensions;
}

// Returns `required` unchanged when ray tracing is off. Otherwise each ray-tracing name missing
// from the list is appended in table order. Example: required = {swapchain, spirv_1_4} gives
// swapchain, spirv_1_4, then the other six names. Repeats that are already inside `required`
// itself are kept as they are.
std::vector<const char*> deviceExtensionsFor(const std::vector<const char*>& required, bool rayTracing)
{
    std::vector<const char*> extensions = required;
    if (!rayTracing) {
        return extensions;
    }
    // A name the renderer needs anyway (VK_KHR_spirv_1_4) is enabled once.
    for (const char* name : rayTracingDeviceExtensions) {
        // Names are compared by their characters with strcmp, not by pointer, because the same
        // extension name can come from different string literals.
        bool listed = false;
        for (const char* present : extensions) {
            listed = listed || std::strcmp(name, present) == 0;
        }
        if (!listed) {
            extensions.push_back(name);
        }
    }
    return extensions;
}

// The transfer-destination bit lets recordCommands blit the traced picture into the swap-chain
// image; without ray tracing, images are only colour attachments.
VkImageUsageFlags swapchainImageUsageFor(bool rayTracing)
{
    return VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | (rayTracing ? VK_IMAGE_USAGE_TRANSFER_DST_BIT : 0);
}

// ---- shader-binding-table arithmetic ----------------------------------------------

uint32_t alignSize(uint32_t value, uint32_t alignment)
{
    // Rounds `value` up to the next multiple of `alignment`, using a bit mask, so `alignment` must
    // be a power of two. Example: value 32, alignment 64 gives (32 + 63) & ~63 = 95 & ~63 = 64;
    // value 64 stays 64.
    return (value + alignment - 1) & ~(alignment - 1);
}

// Each shader-binding-table record holds one handle padded up to the handle alignment. Example:
// handleSize 32, alignment 64 gives recordSize 64. createShaderBindingTable and recordCommands
// both build this layout from the same device properties, so they agree on the record size.
ShaderBindingTableLayout shaderBindingTableLayout(uint32_t handleSize, uint32_t handleAlignment)
{
    ShaderBindingTableLayout layout;
    layout.handleSize = handleSize;
    layout.recordSize = alignSize(handleSize, handleAlignment);
    return layout;
}

// ---- set-up ---------------------------------------------------------------------------

namespace {

// The shader groups in table order: ray generation, miss, hit.
enum ShaderGroup : uint32_t { kRaygenGroup = 0, kMissGroup = 1, kHitGroup = 2, kGroupCount = 3 };

// `Function` is a function-pointer type, passed by reference so that the member pointer itself is
// assigned. A name the driver does not resolve throws, which leaves any pointers loaded before it
// in place.
template <typename Function>
void loadDeviceFunction(VkDevice device, Function& function, const char* name)
{
    function = reinterpret_cast<Function>(vkGetDeviceProcAddr(device, name));
    if (function == nullptr) {
        throw std::runtime_error("failed to load a raytracing device function!");
    }
}

// Calls the allocator only when either half is set, then clears both handles, so a second call on
// the same pair does nothing.
void destroyBuffer(VkBuffer& buffer, VmaAllocation& allocation)
{
    if (buffer != VK_NULL_HANDLE || allocation != nullptr) {
        vmaDestroyBuffer(memoryAllocator, buffer, allocation);
    }
    buffer = VK_NULL_HANDLE;
    allocation = nullptr;
}

// A host-visible buffer filled with `size` bytes of `data`.
void createFilledBuffer(const void* data, VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer& buffer,
                        VmaAllocation& allocation)
{
    // CPU_TO_GPU memory is host-visible and host-coherent, so the plain memcpy below becomes
    // visible to the device without any explicit flush. `data` must hold at least `size` readable
    // bytes.
    createBuffer(size, usage, VMA_MEMORY_USAGE_CPU_TO_GPU, buffer, allocation);
    void* mapped = nullptr;
    vkCheck(vmaMapMemory(memoryAllocator, allocation, &mapped), "failed to map a raytracing buffer!");
    std::memcpy(mapped, data, static_cast<size_t>(size));
    vmaUnmapMemory(memoryAllocator, allocation);
}

// Modules of the pipeline's stages, destroyed however the pipeline step ends.
struct ShaderStages {
    // Must be set before any stage is pushed, because the destructor passes it to
    // vkDestroyShaderModule.
    VkDevice device = VK_NULL_HANDLE;
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    // Destroys every stage's module when the object goes out of scope: after pipeline creation
    // succeeds, or when a later loadShader or the pipeline creation throws. Vulkan allows modules
    // to be destroyed once the pipeline exists.
    ~ShaderStages()
    {
        for (const VkPipelineShaderStageCreateInfo& stage : stages) {
            vkDestroyShaderModule(device, stage.module, nullptr);
        }
    }
};

} // namespace

RayTracingState::RayTracingState()
{
    // Identity 3x4 transform, written row by row with the translation in the last column;
    // createTopLevelAccelerationStructure copies it into the single instance.
    instanceTransform = {{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}}};
}

// The order matters. Properties come first because the binding table needs the handle size and
// alignment. Functions load before any build, and the command pool comes before the builds that
// submit on it. The bottom level comes before the top level, whose instance stores its address.
// The pipeline comes before the table, since the handles come from the pipeline. Descriptor sets
// come last, because they use the layout from the pipeline step, the top-level handle, the image
// view and the uniform buffer.
void RayTracingState::init(VkPhysicalDevice physical, VkDevice logical, QueueFamilyIndices indices)
{
    rayTracingPipelineProperties = {};
    // The ray-tracing pipeline properties are chained through pNext, so the single properties-2
    // query fills the handle size and the alignments as well.
    rayTracingPipelineProperties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR;
    VkPhysicalDeviceProperties2 properties = {};
    properties.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
    properties.pNext = &rayTracingPipelineProperties;
    vkGetPhysicalDeviceProperties2(physical, &properties);

    physicalDevice = physical;
    device = logical;
    queueFamilies = indices;
    // Requires graphicsFamily >= 0, since -1 would wrap to a huge index. Queue 0 of the graphics
    // family takes the builds, the layout transition and the binding-table work.
    vkGetDeviceQueue(device, static_cast<uint32_t>(queueFamilies.graphicsFamily), 0, &queue);

    loadDeviceFunctions();
    createCommandPool();
    createBottomLevelAccelerationStructure();
    std::cout << "built BLAS" << std::endl;
    createTopLevelAccelerationStructure();
    std::cout << "built TLAS" << std::endl;
    createStorageImage();
    createUniformBuffer();
    createRayTracingPipeline();
    createShaderBindingTable();
    createDescriptorSets();
}

// The extension entry points are resolved through vkGetDeviceProcAddr into member pointers; every
// later call in this file goes through these members.
void RayTracingState::loadDeviceFunctions()
{
    loadDeviceFunction(device, vkCreateAccelerationStructureKHR, "vkCreateAccelerationStructureKHR");
    loadDeviceFunction(device, vkDestroyAccelerationStructureKHR, "vkDestroyAccelerationStructureKHR");
    loadDeviceFunction(device, vkGetAccelerationStructureBuildSizesKHR, "vkGetAccelerationStructureBuildSizesKHR");
    loadDeviceFunction(device, vkCmdBuildAccelerationStructuresKHR, "vkCmdBuildAccelerationStructuresKHR");
    loadDeviceFunction(device, vkGetAccelerationStructureDeviceAddressKHR,
                       "vkGetAccelerationStructureDeviceAddressKHR");
    loadDeviceFunction(device, vkCreateRayTracingPipelinesKHR, "vkCreateRayTracingPipelinesKHR");
    loadDeviceFunction(device, vkGetRayTracingShaderGroupHandlesKHR, "vkGetRayTracingShaderGroupHandlesKHR");
    loadDeviceFunction(device, vkCmdTraceRaysKHR, "vkCmdTraceRaysKHR");
    loadDeviceFunction(device, vkGetBufferDeviceAddressKHR, "vkGetBufferDeviceAddressKHR");
}

// ---- command pool ---------------------------------------------------------------------

void RayTracingState::createCommandPool()
{
    // The leading :: selects the free helper; an unqualified name would find this member function
    // instead.
    commandPool = ::createCommandPool(device, queueFamilies.graphicsFamily);
}

void RayTracingState::destroyCommandPool()
{
    destroyHandle(device, commandPool, vkDestroyCommandPool);
}

// ---- buffers the builds use -------------------------------------------------------------

uint64_t RayTracingState::getBufferDeviceAddress(VkBuffer buffer)
{
    // The buffer must have been created with SHADER_DEVICE_ADDRESS usage; every buffer this file
    // passes here carries that bit.
    VkBufferDeviceAddressInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
    info.buffer = buffer;
    return vkGetBufferDeviceAddressKHR(device, &info);
}

RtScratchBuffer RayTracingState::createScratchBuffer(VkDeviceSize size)
{
    RtScratchBuffer scratch;
    // The scratch buffer uses host-visible CPU_ONLY memory with storage and device-address usage;
    // its address is what the build reads as scratchData.
    createBuffer(size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                 VMA_MEMORY_USAGE_CPU_ONLY, scratch.buffer, scratch.allocation);
    scratch.deviceAddress = getBufferDeviceAddress(scratch.buffer);
    return scratch;
}

void RayTracingState::deleteScratchBuffer(RtScratchBuffer& scratch)
{
    // The address is zeroed too, so a deleted scratch buffer keeps no address that points at freed
    // memory.
    destroyBuffer(scratch.buffer, scratch.allocation);
    scratch.deviceAddress = 0;
}

void RayTracingState::createAccelerationStructureBuffer(RtAccelerationStructure& structure,
                                                        const VkAccelerationStructureBuildSizesInfoKHR& sizes)
{
    // Sized exactly to accelerationStructureSize, because the structure is created at offset 0 and
    // fills the whole buffer.
    createBuffer(sizes.accelerationStructureSize,
                 VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                 VMA_MEMORY_USAGE_CPU_ONLY, structure.buffer, structure.allocation);
}

// ---- acceleration structures --------------------------------------------------------------

namespace {

// Sizes, backing buffer, structure, build on a one-time command buffer and
// device address: the same for both levels. The scratch buffer is released
// however the build ends.
void buildAccelerationStructure(RayTracingState& state, RtAccelerationStructure& structure,
                                VkAccelerationStructureTypeKHR type,
                                const VkAccelerationStructureGeometryKHR& geometry)
{
    // The same build info serves twice: first, without mode, destination or scratch, for the size
    // query, and then, with those filled in, for the build itself.
    VkAccelerationStructureBuildGeometryInfoKHR buildInfo = {};
    buildInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
    buildInfo.type = type;
    buildInfo.flags = VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR;
    buildInfo.geometryCount = 1;
    buildInfo.pGeometries = &geometry;

    // There is one primitive per level: one triangle in the bottom level and one instance in the
    // top level. The size query and the build range both use this count.
    const uint32_t primitiveCount = 1;
    VkAccelerationStructureBuildSizesInfoKHR sizes = {};
    sizes.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR;
    state.vkGetAccelerationStructureBuildSizesKHR(state.device, VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR,
                                                  &buildInfo, &primitiveCount, &sizes);

    // The buffer goes into `structure` before the handle exists, so if a later step throws,
    // destroyAccelerationStructures still finds and releases whatever was made.
    state.createAccelerationStructureBuffer(structure, sizes);

    VkAccelerationStructureCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR;
    createInfo.buffer = structure.buffer;
    createInfo.offset = 0;
    createInfo.size = sizes.accelerationStructureSize;
    createInfo.type = type;
    VkAccelerationStructureKHR made = VK_NULL_HANDLE;
    vkCheck(state.vkCreateAccelerationStructureKHR(state.device, &createInfo, nullptr, &made),
            "failed to create an acceleration structure!");
    // The handle is copied into the structure only after creation succeeded, so a failed create
    // leaves it VK_NULL_HANDLE.
    structure.handle = made;

    // Sized by buildScratchSize from the query above. The scratch buffer is deleted right after
    // the submit below, so the build must be finished when endAndSubmitCommandBuffer returns.
    RtScratchBuffer scratch = state.createScratchBuffer(sizes.buildScratchSize);
    try {
        buildInfo.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
        buildInfo.dstAccelerationStructure = structure.handle;
        buildInfo.scratchData.deviceAddress = scratch.deviceAddress;

        VkAccelerationStructureBuildRangeInfoKHR range = {};
        range.primitiveCount = primitiveCount;
        range.primitiveOffset = 0;
        range.firstVertex = 0;
        range.transformOffset = 0;
        // One pointer per build info, each pointing to that build's per-geometry ranges; here
        // there is one range for one geometry.
        const VkAccelerationStructureBuildRangeInfoKHR* ranges[] = {&range};

        VkCommandBuffer commandBuffer = beginCommandBuffer(state.device, state.commandPool);
        state.vkCmdBuildAccelerationStructuresKHR(commandBuffer, 1, &buildInfo, ranges);
        endAndSubmitCommandBuffer(state.device, state.commandPool, state.queue, commandBuffer);
    } catch (...) {
        // Frees the scratch buffer before rethrowing, so a failed build leaks no scratch memory.
        state.deleteScratchBuffer(scratch);
        throw;
    }
    state.deleteScratchBuffer(scratch);

    VkAccelerationStructureDeviceAddressInfoKHR addressInfo = {};
    addressInfo.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR;
    addressInfo.accelerationStructure = structure.handle;
    // For the bottom level this is the reference the top-level instance stores, which is why the
    // bottom level must be built first.
    structure.deviceAddress = state.vkGetAccelerationStructureDeviceAddressKHR(state.device, &addressInfo);
}

} // namespace

void RayTracingState::createBottomLevelAccelerationStructure()
{
    // Three vertices in the z = 0 plane: (1,1,0), (-1,1,0) and (0,-1,0), drawn as one triangle
    // through indices 0, 1 and 2.
    const float vertices[] = {1.0f, 1.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, -1.0f, 0.0f};
    const uint32_t indices[] = {0, 1, 2};
    // Build inputs are read by their device address, so both usages are needed:
    // build-input-read-only and shader-device-address.
    const VkBufferUsageFlags inputUsage =
        VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
    // Unlike the scratch and instance buffers, these two stay alive in members until
    // destroyAccelerationStructures releases them.
    createFilledBuffer(vertices, sizeof(vertices), inputUsage, triangleVertexBuffer, triangleVertexAllocation);
    createFilledBuffer(indices, sizeof(indices), inputUsage, triangleIndexBuffer, triangleIndexAllocation);

    VkAccelerationStructureGeometryKHR geometry = {};
    geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
    geometry.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
    geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
    VkAccelerationStructureGeometryTrianglesDataKHR& triangles = geometry.geometry.triangles;
    triangles.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR;
    triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
    triangles.vertexData.deviceAddress = getBufferDeviceAddress(triangleVertexBuffer);
    // Tightly packed vertices, 12 bytes apart, matching the R32G32B32 format above.
    triangles.vertexStride = 3 * sizeof(float);
    triangles.maxVertex = 3;
    triangles.indexType = VK_INDEX_TYPE_UINT32;
    triangles.indexData.deviceAddress = getBufferDeviceAddress(triangleIndexBuffer);
    // An address of zero means no per-geometry transform, so the range's transformOffset is not
    // read.
    triangles.transformData.deviceAddress = 0;

    buildAccelerationStructure(*this, bottomLevelAS, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR, geometry);
}

void RayTracingState::createTopLevelAccelerationStructure()
{
    // The mask 0xFF lets any ray cull mask hit this instance. Record offset 0 selects the single
    // hit-group record. The cull-disable flag makes both faces of the triangle count as hits.
    VkAccelerationStructureInstanceKHR instance = {};
    instance.transform = instanceTransform;
    instance.instanceCustomIndex = 0;
    instance.mask = 0xFF;
    instance.instanceShaderBindingTableRecordOffset = 0;
    instance.flags = VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR;
    instance.accelerationStructureReference = bottomLevelAS.deviceAddress;

    // The instance buffer is local: it is read only by the build and released on both the normal
    // and the exception path below.
    VkBuffer instanceBuffer = VK_NULL_HANDLE;
    VmaAllocation instanceAllocation = nullptr;
    createFilledBuffer(&instance, sizeof(instance),
                       VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR |
                           VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                       instanceBuffer, instanceAllocation);
    try {
        VkAccelerationStructureGeometryKHR geometry = {};
        geometry.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR;
        geometry.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
        geometry.flags = VK_GEOMETRY_OPAQUE_BIT_KHR;
        geometry.geometry.instances.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR;
        // VK_FALSE means the device address points at the instance structures themselves, not at
        // an array of pointers to them.
        geometry.geometry.instances.arrayOfPointers = VK_FALSE;
        geometry.geometry.instances.data.deviceAddress = getBufferDeviceAddress(instanceBuffer);

        buildAccelerationStructure(*this, topLevelAS, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR, geometry);
    } catch (...) {
        destroyBuffer(instanceBuffer, instanceAllocation);
        throw;
    }
    destroyBuffer(instanceBuffer, instanceAllocation);
}

void RayTracingState::destroyAccelerationStructures()
{
    // The top level goes first because it refers to the bottom level. Each handle is destroyed
    // only when set, and then every field is reset, so calling this twice does nothing the second
    // time.
    for (RtAccelerationStructure* structure : {&topLevelAS, &bottomLevelAS}) {
        if (structure->handle != VK_NULL_HANDLE) {
            vkDestroyAccelerationStructureKHR(device, structure->handle, nullptr);
        }
        structure->handle = VK_NULL_HANDLE;
        structure->deviceAddress = 0;
        destroyBuffer(structure->buffer, structure->allocation);
    }
    destroyBuffer(triangleVertexBuffer, triangleVertexAllocation);
    destroyBuffer(triangleIndexBuffer, triangleIndexAllocation);
}

// ---- storage image ------------------------------------------------------------------

void RayTracingState::createStorageImage()
{
    // Releases any earlier image, view and memory first, so recreateStorageImage can call this
    // again after the swap chain changes size.
    destroyStorageImage();

    VkImageCreateInfo imageInfo = {};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = rtStorageImageFormat;
    // The image takes the current swap-chain extent, the same width and height that the trace
    // launches and the blit copies.
    imageInfo.extent = {swapchainExtent.width, swapchainExtent.height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Storage usage lets the ray-generation shader write the image; transfer-source usage lets the
    // frame blit read it.
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    vkCheck(vkCreateImage(device, &imageInfo, nullptr, &image), "failed to create a store image!");
    storageImage.image = image;

    VkMemoryRequirements requirements = {};
    vkGetImageMemoryRequirements(device, storageImage.image, &requirements);
    VkMemoryAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex =
        findMemoryTypeIndex(physicalDevice, requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    vkCheck(vkAllocateMemory(device, &allocateInfo, nullptr, &memory), "failed to allocate store image memory!");
    storageImage.memory = memory;
    vkCheck(vkBindImageMemory(device, storageImage.image, storageImage.memory, 0),
            "failed to bind memory to image!");

    VkImageViewCreateInfo viewInfo = {};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = storageImage.image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = rtStorageImageFormat;
    viewInfo.subresourceRange = colorSubresourceRange;
    VkImageView view = VK_NULL_HANDLE;
    vkCheck(vkCreateImageView(device, &viewInfo, nullptr, &view), "failed to create a store image view!");
    storageImage.view = view;

    // GENERAL is the layout the storage-image descriptor declares and the layout recordCommands
    // expects each frame to start from.
    transitionImageLayout(device, queue, commandPool, storageImage.image, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_GENERAL, 1, colorSubresourceRange);
}

void RayTracingState::destroyStorageImage()
{
    // The view goes first, then the image, then the memory bound to it.
    destroyHandle(device, storageImage.view, vkDestroyImageView);
    destroyHandle(device, storageImage.image, vkDestroyImage);
    destroyHandle(device, storageImage.memory, vkFreeMemory);
}

// The view is new, so binding 1 must be written again, or the set would still name the destroyed
// view. The old image is destroyed at once, so no recorded frame may still be using it, and the
// descriptor set must already exist.
void RayTracingState::recreateStorageImage()
{
    createStorageImage();
    writeStorageImageDescriptor();
}

// ---- uniform buffer -----------------------------------------------------------------

void RayTracingState::createUniformBuffer()
{
    // Both inverses are identity matrices; the buffer is filled once here and left unmapped.
    uniformData.viewInverse = glm::inverse(glm::mat4(1.0f));
    uniformData.projInverse = glm::inverse(glm::mat4(1.0f));
    createFilledBuffer(&uniformData, sizeof(RtUniformData), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, uniformBuffer,
                       uniformAllocation);
}

void RayTracingState::destroyUniformBuffer()
{
    destroyBuffer(uniformBuffer, uniformAllocation);
}

// ---- pipeline -----------------------------------------------------------------------

VkPipelineShaderStageCreateInfo RayTracingState::loadShader(const std::string& path, VkShaderStageFlagBits stage)
{
    // Every stage uses the entry point "main". The returned module belongs to the caller, and here
    // ShaderStages destroys it.
    VkPipelineShaderStageCreateInfo stageInfo = {};
    stageInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stageInfo.stage = stage;
    stageInfo.module = createShaderModule(device, readFile(path));
    stageInfo.pName = "main";
    return stageInfo;
}

void RayTracingState::createRayTracingPipeline()
{
    // Binding 0 is the top-level structure, binding 1 the storage image, binding 2 the uniform
    // buffer, each visible only to the ray-generation stage. The pool sizes and the
    // writeDescriptor calls use the same numbers.
    std::array<VkDescriptorSetLayoutBinding, 3> bindings = {};
    const VkDescriptorType types[] = {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                      VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
    for (uint32_t i = 0; i < bindings.size(); ++i) {
        bindings[i].binding = i;
        bindings[i].descriptorType = types[i];
        bindings[i].descriptorCount = 1;
        bindings[i].stageFlags = VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    }
    VkDescriptorSetLayoutCreateInfo layoutInfo = {};
    layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    layoutInfo.bindingCount = static_cast<uint32_t>(bindings.size());
    layoutInfo.pBindings = bindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    vkCheck(vkCreateDescriptorSetLayout(device, &layoutInfo, nullptr, &setLayout),
            "failed to create a descriptor set!");
    // Stored in the member only after creation succeeded; createDescriptorSets allocates its set
    // from this layout.
    descriptorSetLayout = setLayout;

    VkPipelineLayoutCreateInfo pipelineLayoutInfo = {};
    pipelineLayoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pipelineLayoutInfo.setLayoutCount = 1;
    pipelineLayoutInfo.pSetLayouts = &descriptorSetLayout;
    VkPipelineLayout made = VK_NULL_HANDLE;
    vkCheck(vkCreatePipelineLayout(device, &pipelineLayoutInfo, nullptr, &made),
            "failed to create a raytracing pipeline layout!");
    pipelineLayout = made;

    // The push order makes stage indices 0 = raygen, 1 = miss and 2 = closest hit, the same as the
    // group numbers, which is why the loop below uses `g` as a stage index.
    ShaderStages shaders;
    shaders.device = device;
    shaders.stages.push_back(loadShader("Shaders/raygen.spv", VK_SHADER_STAGE_RAYGEN_BIT_KHR));
    shaders.stages.push_back(loadShader("Shaders/raymiss.spv", VK_SHADER_STAGE_MISS_BIT_KHR));
    shaders.stages.push_back(loadShader("Shaders/raychit.spv", VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR));

    shaderGroups.assign(kGroupCount, VkRayTracingShaderGroupCreateInfoKHR{});
    for (uint32_t g = 0; g < kGroupCount; ++g) {
        VkRayTracingShaderGroupCreateInfoKHR& group = shaderGroups[g];
        group.sType = VK_STRUCTURE_TYPE_RAY_TRACING_SHADER_GROUP_CREATE_INFO_KHR;
        // Example: g = 0 becomes a general group with generalShader 0, g = 1 a general group with
        // generalShader 1, and g = 2 a triangles hit group with closestHitShader 2.
        group.type = g == kHitGroup ? VK_RAY_TRACING_SHADER_GROUP_TYPE_TRIANGLES_HIT_GROUP_KHR
                                    : VK_RAY_TRACING_SHADER_GROUP_TYPE_GENERAL_KHR;
        group.generalShader = g == kHitGroup ? VK_SHADER_UNUSED_KHR : g;
        group.closestHitShader = g == kHitGroup ? g : VK_SHADER_UNUSED_KHR;
        group.anyHitShader = VK_SHADER_UNUSED_KHR;
        group.intersectionShader = VK_SHADER_UNUSED_KHR;
    }

    VkRayTracingPipelineCreateInfoKHR createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_RAY_TRACING_PIPELINE_CREATE_INFO_KHR;
    createInfo.stageCount = static_cast<uint32_t>(shaders.stages.size());
    createInfo.pStages = shaders.stages.data();
    createInfo.groupCount = static_cast<uint32_t>(shaderGroups.size());
    createInfo.pGroups = shaderGroups.data();
    // Depth 1 allows rays to be traced from the ray-generation shader only; the hit and miss
    // shaders cannot trace further rays.
    createInfo.maxPipelineRayRecursionDepth = 1;
    createInfo.layout = pipelineLayout;
    VkPipeline madePipeline = VK_NULL_HANDLE;
    // No deferred operation and no pipeline cache are used; exactly one pipeline is made.
    vkCheck(vkCreateRayTracingPipelinesKHR(device, VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &createInfo, nullptr,
                                           &madePipeline),
            "failed to create the raytracing pipeline!");
    // When this function returns, the ShaderStages destructor frees the three modules; the
    // pipeline no longer needs them.
    pipeline = madePipeline;
}

void RayTracingState::destroyRayTracingPipeline()
{
    destroyHandle(device, pipeline, vkDestroyPipeline);
    destroyHandle(device, pipelineLayout, vkDestroyPipelineLayout);
    destroyHandle(device, descriptorSetLayout, vkDestroyDescriptorSetLayout);
    // The group descriptions are cleared with the pipeline, so a rebuild starts from an empty
    // list.
    shaderGroups.clear();
}

// ---- shader binding table ---------------------------------------------------------------

void RayTracingState::createShaderBindingTable()
{
    const ShaderBindingTableLayout layout =
        shaderBindingTableLayout(rayTracingPipelineProperties.shaderGroupHandleSize,
                                 rayTracingPipelineProperties.shaderGroupHandleAlignment);
    // vkGetRayTracingShaderGroupHandlesKHR writes the handles packed one handleSize apart in group
    // order. Example: handleSize 32 gives 96 bytes, with the miss handle starting at byte 32.
    std::vector<uint8_t> handles(static_cast<size_t>(kGroupCount) * layout.handleSize);
    vkCheck(vkGetRayTracingShaderGroupHandlesKHR(device, pipeline, 0, kGroupCount, handles.size(), handles.data()),
            "failed to get raytracing shader group handles!");

    // Pointers to the members of each table, so that one loop fills the raygen, miss and hit
    // tables in group order.
    struct Table {
        VkBuffer* buffer;
        VmaAllocation* allocation;
        void** mapped;
    };
    const Table tables[kGroupCount] = {
        {&raygenShaderBindingTable, &raygenShaderBindingAllocation, &raygenShaderBindingMapped},
        {&missShaderBindingTable, &missShaderBindingAllocation, &missShaderBindingMapped},
        {&hitShaderBindingTable, &hitShaderBindingAllocation, &hitShaderBindingMapped},
    };
    for (uint32_t g = 0; g < kGroupCount; ++g) {
        // A whole record, so that the trace never reads past the buffer when
        // the handle alignment exceeds the handle size.
        createBuffer(layout.recordSize,
                     VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                     VMA_MEMORY_USAGE_CPU_TO_GPU, *tables[g].buffer, *tables[g].allocation);
        // Each table is its own buffer, so each start address must meet shaderGroupBaseAlignment.
        // A throw here leaves the earlier tables in their members for destroyShaderBindingTable to
        // release.
        if (getBufferDeviceAddress(*tables[g].buffer) % rayTracingPipelineProperties.shaderGroupBaseAlignment != 0) {
            throw std::runtime_error("the shader binding table is not aligned for this device!");
        }
        // The mapping stays open: the pointer is kept in the member and dropped only when the
        // buffer is destroyed.
        vkCheck(vmaMapMemory(memoryAllocator, *tables[g].allocation, tables[g].mapped),
                "failed to map a raytracing buffer!");
        // Clears the padding after the handle. Example: handle 32, record 64 leaves bytes 32 to 63
        // as zero.
        std::memset(*tables[g].mapped, 0, layout.recordSize);
        std::memcpy(*tables[g].mapped, handles.data() + layout.handleOffset(g), layout.handleSize);
    }
}

void RayTracingState::destroyShaderBindingTable()
{
    // Releasing a mapped buffer unmaps it.
    destroyBuffer(raygenShaderBindingTable, raygenShaderBindingAllocation);
    destroyBuffer(missShaderBindingTable, missShaderBindingAllocation);
    destroyBuffer(hitShaderBindingTable, hitShaderBindingAllocation);
    // The mapped pointers are cleared as well, so none of them points into memory that has been
    // released.
    raygenShaderBindingMapped = nullptr;
    missShaderBindingMapped = nullptr;
    hitShaderBindingMapped = nullptr;
}

// ---- descriptors --------------------------------------------------------------------

namespace {

// One descriptor of `binding`, written on its own.
void writeDescriptor(VkDevice device, VkDescriptorSet set, uint32_t binding, VkDescriptorType type,
                     const void* next, const VkDescriptorImageInfo* image, const VkDescriptorBufferInfo* buffer)
{
    // Writes a single descriptor. For an acceleration structure, `next` carries the structure info
    // through pNext, and both the image and buffer pointers stay null.
    VkWriteDescriptorSet write = {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.pNext = next;
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = type;
    write.pImageInfo = image;
    write.pBufferInfo = buffer;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

} // namespace

void RayTracingState::createDescriptorSets()
{
    // One descriptor of each type and one set, exactly what the single layout asks for, so a
    // second allocation from this pool would fail. Destroy the pool before running this again.
    const std::array<VkDescriptorPoolSize, 3> sizes = {{{VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1},
                                                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1},
                                                        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}}};
    VkDescriptorPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = static_cast<uint32_t>(sizes.size());
    poolInfo.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    vkCheck(vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool),
            "failed to create a descriptor POOL for raytracing!");
    descriptorPool = pool;

    VkDescriptorSetAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    // Uses the layout made in createRayTracingPipeline, so the pipeline step must come first.
    allocateInfo.pSetLayouts = &descriptorSetLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    vkCheck(vkAllocateDescriptorSets(device, &allocateInfo, &set),
            "failed to allocate a descriptor SET for raytracing!");
    descriptorSet = set;

    VkWriteDescriptorSetAccelerationStructureKHR structureInfo = {};
    structureInfo.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
    structureInfo.accelerationStructureCount = 1;
    // Points at the member handle, so the top level must already be built when this runs.
    structureInfo.pAccelerationStructures = &topLevelAS.handle;
    writeDescriptor(device, descriptorSet, 0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, &structureInfo, nullptr,
                    nullptr);
    // Binding 1 goes through the same method that recreateStorageImage calls, so both paths write
    // it the same way.
    writeStorageImageDescriptor();
    // The range covers the whole RtUniformData from offset 0.
    VkDescriptorBufferInfo bufferInfo = {uniformBuffer, 0, sizeof(RtUniformData)};
    writeDescriptor(device, descriptorSet, 2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, nullptr, nullptr, &bufferInfo);
}

void RayTracingState::writeStorageImageDescriptor()
{
    // A storage image needs no sampler; GENERAL matches the layout the image was moved to.
    VkDescriptorImageInfo imageInfo = {VK_NULL_HANDLE, storageImage.view, VK_IMAGE_LAYOUT_GENERAL};
    writeDescriptor(device, descriptorSet, 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, nullptr, &imageInfo, nullptr);
}

void RayTracingState::destroyDescriptorSets()
{
    // The set goes with its pool.
    destroyHandle(device, descriptorPool, vkDestroyDescriptorPool);
    // Destroying the pool frees the set allocated from it, so only the handle needs clearing.
    descriptorSet = VK_NULL_HANDLE;
}

// ---- frame ----------------------------------------------------------------------------

namespace {

// A single-image barrier over colorSubresourceRange with no queue-family transfer.
void imageBarrier(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout oldLayout, VkImageLayout newLayout,
                  VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                  VkPipelineStageFlags dstStage)
{
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = colorSubresourceRange;
    vkCmdPipelineBarrier(commandBuffer, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

} // namespace

// The storage image must be in GENERAL when the recorded commands start, and the commands leave it
// in GENERAL again. The swap-chain image ends in COLOR_ATTACHMENT_OPTIMAL, ready for the next
// pass.
void RayTracingState::recordCommands(VkCommandBuffer commandBuffer, VkImage swapchainImage)
{
    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkCheck(vkBeginCommandBuffer(commandBuffer, &beginInfo), "failed to start recording raytracing commands!");

    // The record size is recomputed from the same properties as createShaderBindingTable, so the
    // stride and size match the single record each table holds.
    const uint32_t record = shaderBindingTableLayout(rayTracingPipelineProperties.shaderGroupHandleSize,
                                                     rayTracingPipelineProperties.shaderGroupHandleAlignment)
                                .recordSize;
    // Each region is one record: its address, a stride of one record and a size of one record. For
    // the raygen region Vulkan requires the stride to equal the size.
    const VkStridedDeviceAddressRegionKHR raygen = {getBufferDeviceAddress(raygenShaderBindingTable), record, record};
    const VkStridedDeviceAddressRegionKHR miss = {getBufferDeviceAddress(missShaderBindingTable), record, record};
    const VkStridedDeviceAddressRegionKHR hit = {getBufferDeviceAddress(hitShaderBindingTable), record, record};
    // An all-zero region: the pipeline has no callable shaders.
    const VkStridedDeviceAddressRegionKHR callable = {};

    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pipeline);
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pipelineLayout, 0, 1,
                            &descriptorSet, 0, nullptr);
    // Launches one ray-generation invocation for each pixel of the swap-chain extent, the same
    // size the storage image was created with.
    vkCmdTraceRaysKHR(commandBuffer, &raygen, &miss, &hit, &callable, swapchainExtent.width, swapchainExtent.height,
                      1);

    // The picture into the swap-chain image. The image's first use waits for
    // the image-acquired semaphore, which the submission waits for at the
    // colour-output stage: the barrier starts from that stage.
    imageBarrier(commandBuffer, storageImage.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                 VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                 VK_PIPELINE_STAGE_TRANSFER_BIT);
    // An old layout of UNDEFINED discards the earlier contents, which is fine because the blit
    // then overwrites the whole image.
    imageBarrier(commandBuffer, swapchainImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                 VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT);

    // A blit rather than a copy: it converts the storage format into the
    // swap chain's format and channel order.
    VkImageBlit region = {};
    // Colour aspect, mip level 0, base layer 0 and one layer, used for both images.
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // srcOffsets[0] stays zero from the initialiser, so the region spans the full extent; both
    // sides are the same size, so nothing is scaled and nearest filtering only converts the
    // format.
    region.srcOffsets[1] = {static_cast<int32_t>(swapchainExtent.width), static_cast<int32_t>(swapchainExtent.height),
                            1};
    region.dstSubresource = region.srcSubresource;
    region.dstOffsets[1] = region.srcOffsets[1];
    vkCmdBlitImage(commandBuffer, storageImage.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, swapchainImage,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);

    // The user-interface pass draws over the swap-chain image next; the next
    // trace writes the storage image once this copy has read it.
    imageBarrier(commandBuffer, swapchainImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                 VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                 VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    // Back to GENERAL for the next frame's trace and for the layout the descriptor declares.
    imageBarrier(commandBuffer, storageImage.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                 VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                 VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);

    vkCheck(vkEndCommandBuffer(commandBuffer), "failed to stop recording raytracing command buffer!");
}

// ---- clean-up -------------------------------------------------------------------------

void RayTracingState::cleanup()
{
    // A device handle that was never set means init never ran, so there is nothing to release. The
    // steps below undo init in reverse order.
    if (device == VK_NULL_HANDLE) {
        return;
    }
    destroyDescriptorSets();
    destroyShaderBindingTable();
    destroyRayTracingPipeline();
    destroyUniformBuffer();
    destroyStorageImage();
    destroyAccelerationStructures();
    destroyCommandPool();
}
