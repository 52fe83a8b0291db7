// The engine's buffer-memory allocator: a small layer over Vulkan memory
// that offers the operations the renderer needs from a general allocator.
// Every buffer gets its own VkDeviceMemory; images take their memory from
// Vulkan directly and never come here.
//
// Public operations:
//   vmaCreateAllocator / vmaDestroyAllocator
//   vmaCreateBuffer / vmaDestroyBuffer
//   vmaMapMemory / vmaUnmapMemory
//   findMemoryType, chooseAllocationMemoryType (pure memory-type choices)
#pragma once

#include <vulkan/vulkan.h>

typedef struct VmaAllocator_T* VmaAllocator;
typedef struct VmaAllocation_T* VmaAllocation;

enum VmaMemoryUsage {
    VMA_MEMORY_USAGE_UNKNOWN = 0,
    // Device-local memory is preferred; host-visible memory is accepted when
    // the device has nothing else (software devices).
    VMA_MEMORY_USAGE_GPU_ONLY = 1,
    // Host-visible and host-coherent memory, mapped by the CPU.
    VMA_MEMORY_USAGE_CPU_ONLY = 2,
    // Written by the CPU, read by the device: host-visible and host-coherent,
    // device-local as well where the device has such memory.
    VMA_MEMORY_USAGE_CPU_TO_GPU = 3,
};

enum VmaAllocatorCreateFlagBits {
    VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT = 0x00000020,
};
typedef VkFlags VmaAllocatorCreateFlags;

struct VmaAllocatorCreateInfo {
    VmaAllocatorCreateFlags flags;
    VkPhysicalDevice physicalDevice;
    VkDevice device;
    VkInstance instance;
    uint32_t vulkanApiVersion;
};

struct VmaAllocationCreateInfo {
    VmaMemoryUsage usage;
};

struct VmaAllocationInfo {
    VkDeviceMemory deviceMemory;
    VkDeviceSize offset;
    VkDeviceSize size;
    void* pMappedData;
};

VkResult vmaCreateAllocator(const VmaAllocatorCreateInfo* createInfo, VmaAllocator* allocator);
// Releases the allocator and every buffer allocation still alive in it.
void vmaDestroyAllocator(VmaAllocator allocator);

// On failure nothing is left allocated and both outputs are VK_NULL_HANDLE/null.
VkResult vmaCreateBuffer(VmaAllocator allocator, const VkBufferCreateInfo* bufferInfo,
                         const VmaAllocationCreateInfo* allocationInfo, VkBuffer* buffer,
                         VmaAllocation* allocation, VmaAllocationInfo* outInfo);
void vmaDestroyBuffer(VmaAllocator allocator, VkBuffer buffer, VmaAllocation allocation);

VkResult vmaMapMemory(VmaAllocator allocator, VmaAllocation allocation, void** data);
void vmaUnmapMemory(VmaAllocator allocator, VmaAllocation allocation);

// Lowest memory type among `allowedTypeBits` whose flags hold all of
// `required`; false when there is none.
bool findMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t allowedTypeBits,
                    VkMemoryPropertyFlags required, uint32_t& index);
// The memory type a buffer of this usage gets (lowest index that qualifies);
// false when the buffer allows none. Pure, for tests and for the allocator.
bool chooseAllocationMemoryType(const VkPhysicalDeviceMemoryProperties& properties,
                                uint32_t allowedTypeBits, VmaMemoryUsage usage, uint32_t& index);
