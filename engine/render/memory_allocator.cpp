// A deliberately small buffer allocator: one VkDeviceMemory per buffer. The
// engine makes few, long-lived buffers (uniform blocks, mesh data, staging
// copies), so sub-allocation would buy little and cost correctness risk.
// The allocator keeps every live allocation so that destroying it releases
// whatever the engine did not free itself.
#include "engine/render/memory_allocator.h"

#include <new>
#include <unordered_set>

// One buffer with device memory of its own. mapped is valid while mapCount is above zero, and
// mapCount counts nested vmaMapMemory calls.
struct VmaAllocation_T {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memoryTypeIndex = 0;
    void* mapped = nullptr;
    uint32_t mapCount = 0;
};

// memoryProperties is read once at creation. live holds every allocation handed out and not yet
// destroyed; it is used to check handles and to free leftovers when the allocator goes.
struct VmaAllocator_T {
    VmaAllocatorCreateFlags flags = 0;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties memoryProperties = {};
    std::unordered_set<VmaAllocation_T*> live;
};

// Returns the lowest index whose bit is set in allowedBits and whose flags include all of
// required. For allowedBits 0b0110, type 0 is skipped and type 1 is tried first. A required value
// of 0 matches any allowed type. The VK_MAX_MEMORY_TYPES bound (32) keeps the shift inside 32
// bits.
bool findMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t allowedBits,
                    VkMemoryPropertyFlags required, uint32_t& index)
{
    for (uint32_t i = 0; i < properties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
        if ((allowedBits & (1u << i)) != 0 &&
            (properties.memoryTypes[i].propertyFlags & required) == required) {
            index = i;
            return true;
        }
    }
    return false;
}

bool chooseAllocationMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t allowedBits,
                                VmaMemoryUsage usage, uint32_t& index)
{
    switch (usage) {
    case VMA_MEMORY_USAGE_GPU_ONLY:
        // Software devices have no memory that is device-local only; any
        // type the buffer allows will do there.
        return findMemoryType(properties, allowedBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, index) ||
               findMemoryType(properties, allowedBits, 0, index);
    // CPU_ONLY has no fallback. It needs coherent memory, so writes through a mapped pointer need
    // no flush.
    case VMA_MEMORY_USAGE_CPU_ONLY:
        return findMemoryType(properties, allowedBits,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                              index);
    // Memory that is both host visible and device local is tried first, then plain host-visible
    // memory.
    case VMA_MEMORY_USAGE_CPU_TO_GPU: {
        const VkMemoryPropertyFlags hostVisible =
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        return findMemoryType(properties, allowedBits, hostVisible | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, index) ||
               findMemoryType(properties, allowedBits, hostVisible, index);
    }
    case VMA_MEMORY_USAGE_UNKNOWN:
    default:
        // Unknown usages take the lowest-index type the buffer allows.
        return findMemoryType(properties, allowedBits, 0, index);
    }
}

namespace {

// Each handle is released only if it was made, so partly built allocations from failure paths can
// be passed in. The live set is not touched: callers erase from it first, or never inserted.
void releaseAllocation(VkDevice device, VmaAllocation_T* allocation)
{
    if (allocation->mapped != nullptr) {
        vkUnmapMemory(device, allocation->memory);
    }
    if (allocation->buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device, allocation->buffer, nullptr);
    }
    if (allocation->memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, allocation->memory, nullptr);
    }
    delete allocation;
}

} // namespace

// *allocator is cleared before the checks, so a failed call never leaves a stale handle.
VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* createInfo, VmaAllocator* allocator)
{
    if (allocator == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    *allocator = nullptr;
    if (createInfo == nullptr || createInfo->physicalDevice == VK_NULL_HANDLE ||
        createInfo->device == VK_NULL_HANDLE) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    VmaAllocator_T* created = new (std::nothrow) VmaAllocator_T();
    if (created == nullptr) {
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }
    created->flags = createInfo->flags;
    created->physicalDevice = createInfo->physicalDevice;
    created->device = createInfo->device;
    // The memory properties are copied into the allocator, and chooseAllocationMemoryType reads
    // this copy for every buffer.
    vkGetPhysicalDeviceMemoryProperties(created->physicalDevice, &created->memoryProperties);
    *allocator = created;
    return VK_SUCCESS;
}

// Frees every allocation still live, so any handle handed out earlier dangles afterwards. The
// device must still exist, since its buffers and memory are destroyed through it.
void vmaDestroyAllocator(VmaAllocator allocator)
{
    if (allocator == nullptr) {
        return;
    }
    for (VmaAllocation_T* allocation : allocator->live) {
        releaseAllocation(allocator->device, allocation);
    }
    allocator->live.clear();
    delete allocator;
}

// Steps: create the buffer, read its requirements, choose a memory type, check the heap, allocate,
// bind at offset 0, then record the allocation as live. Any failure releases what was made so far
// and returns the error, with both outputs null.
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* bufferInfo,
                         const VmaAllocationCreateInfo* allocationInfo, VkBuffer* buffer,
                         VmaAllocation* allocation, VmaAllocationInfo* outInfo)
{
    // Outputs are cleared first so a caller never sees handles from a failed call.
    if (buffer != nullptr) {
        *buffer = VK_NULL_HANDLE;
    }
    if (allocation != nullptr) {
        *allocation = nullptr;
    }
    if (allocator == nullptr || bufferInfo == nullptr || allocationInfo == nullptr ||
        buffer == nullptr || allocation == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }

    VmaAllocation_T* made = new (std::nothrow) VmaAllocation_T();
    if (made == nullptr) {
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }

    VkResult result = vkCreateBuffer(allocator->device, bufferInfo, nullptr, &made->buffer);
    if (result != VK_SUCCESS) {
        // Reset so that releaseAllocation does not destroy a handle that was never made.
        made->buffer = VK_NULL_HANDLE;
        releaseAllocation(allocator->device, made);
        return result;
    }

    VkMemoryRequirements requirements = {};
    vkGetBufferMemoryRequirements(allocator->device, made->buffer, &requirements);
    // memoryTypeBits holds the types the driver allows for this buffer; usage picks among them.
    if (!chooseAllocationMemoryType(allocator->memoryProperties, requirements.memoryTypeBits,
                          allocationInfo->usage, made->memoryTypeIndex)) {
        releaseAllocation(allocator->device, made);
        return VK_ERROR_FEATURE_NOT_PRESENT;
    }

    // More than the whole heap can never succeed; refuse it here instead of
    // handing the driver an invalid request.
    uint32_t heapIndex = allocator->memoryProperties.memoryTypes[made->memoryTypeIndex].heapIndex;
    // For example, a 300 MiB request against a 256 MiB heap stops here without a driver call.
    // Smaller requests can still fail in vkAllocateMemory.
    if (requirements.size > allocator->memoryProperties.memoryHeaps[heapIndex].size) {
        releaseAllocation(allocator->device, made);
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }

    VkMemoryAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    allocateInfo.memoryTypeIndex = made->memoryTypeIndex;
    // Device addresses need the allocation flag as well as the buffer usage.
    VkMemoryAllocateFlagsInfo flagsInfo = {};
    if ((allocator->flags & VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT) != 0 &&
        (bufferInfo->usage & VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) != 0) {
        flagsInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
        flagsInfo.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        allocateInfo.pNext = &flagsInfo;
    }
    result = vkAllocateMemory(allocator->device, &allocateInfo, nullptr, &made->memory);
    if (result != VK_SUCCESS) {
        made->memory = VK_NULL_HANDLE;
        releaseAllocation(allocator->device, made);
        return result;
    }
    // size records requirements.size, which can exceed the buffer's requested size because of
    // alignment.
    made->size = requirements.size;

    // Offset 0, since this memory belongs to this buffer alone.
    result = vkBindBufferMemory(allocator->device, made->buffer, made->memory, 0);
    if (result != VK_SUCCESS) {
        releaseAllocation(allocator->device, made);
        return result;
    }

    // The allocation is already bound when insert throws, so it is released rather than left
    // unrecorded.
    try {
        allocator->live.insert(made);
    } catch (const std::bad_alloc&) {
        releaseAllocation(allocator->device, made);
        return VK_ERROR_OUT_OF_HOST_MEMORY;
    }

    *buffer = made->buffer;
    *allocation = made;
    if (outInfo != nullptr) {
        outInfo->deviceMemory = made->memory;
        outInfo->offset = 0;
        outInfo->size = made->size;
        // A new allocation is never mapped, so pMappedData is null here.
        outInfo->pMappedData = made->mapped;
    }
    return VK_SUCCESS;
}

// When an allocation is given, the buffer argument is not used: the allocation's own buffer is
// destroyed.
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation)
{
    if (allocator == nullptr) {
        return;
    }
    if (allocation == nullptr) {
        // A buffer without an allocation of ours is still the caller's to drop.
        if (buffer != VK_NULL_HANDLE) {
            vkDestroyBuffer(allocator->device, buffer, nullptr);
        }
        return;
    }
    // Unknown or already freed allocations are ignored rather than freed twice.
    if (allocator->live.erase(allocation) == 0) {
        return;
    }
    releaseAllocation(allocator->device, allocation);
}

VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** data)
{
    if (data != nullptr) {
        *data = nullptr;
    }
    if (allocator == nullptr || allocation == nullptr || data == nullptr ||
        allocator->live.count(allocation) == 0) {
        return VK_ERROR_MEMORY_MAP_FAILED;
    }
    // Only the first map calls vkMapMemory; later calls reuse the pointer. After mapping twice and
    // unmapping once, the memory stays mapped; the second unmap releases it.
    if (allocation->mapCount == 0) {
        VkResult result = vkMapMemory(allocator->device, allocation->memory, 0, VK_WHOLE_SIZE, 0,
                                      &allocation->mapped);
        if (result != VK_SUCCESS) {
            // The count stays 0 on failure, so the next call tries to map again.
            allocation->mapped = nullptr;
            return result;
        }
    }
    ++allocation->mapCount;
    *data = allocation->mapped;
    return VK_SUCCESS;
}

void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation)
{
    // An allocation that is not alive is not read at all: it may be freed.
    if (allocator == nullptr || allocation == nullptr || allocator->live.count(allocation) == 0 ||
        allocation->mapCount == 0) {
        return;
    }
    // The last unmap releases the mapping and clears the pointer, so a later map starts afresh.
    if (--allocation->mapCount == 0) {
        vkUnmapMemory(allocator->device, allocation->memory);
        allocation->mapped = nullptr;
    }
}
