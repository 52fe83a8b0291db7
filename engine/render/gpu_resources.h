// Free helpers shared by the renderer, the model and texture loaders and the
// editor: whole-file reads, shader modules, memory types, buffers on the
// process-wide allocator, one-time command buffers and opening a folder.
//
// Public operations:
//   readFile, createShaderModule, findMemoryTypeIndex, createBuffer,
//   createCommandPool, beginCommandBuffer, endAndSubmitCommandBuffer, copyBuffer,
//   copyBufferToImage, transitionImageLayout, openInExplorer
#pragma once

#include "engine/render/memory_allocator.h"

#include <cstdint>
#include <string>
#include <vector>

// The one allocator of the process, made after the logical device.
extern VmaAllocator memoryAllocator;

std::vector<char> readFile(const std::string& path);
VkShaderModule createShaderModule(VkDevice device, const std::vector<char>& code);
// A missing memory type is reported as a runtime error (see the definition).
uint32_t findMemoryTypeIndex(VkPhysicalDevice physicalDevice, uint32_t allowedTypeBits,
                             uint32_t requiredProperties);
// The same choice over a memory-property table, without a device.
uint32_t findMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& properties,
                             uint32_t allowedTypeBits, uint32_t requiredProperties);
void createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VmaMemoryUsage memoryUsage,
                  VkBuffer& buffer, VmaAllocation& allocation);
// A pool whose command buffers can be reset one by one.
VkCommandPool createCommandPool(VkDevice device, int32_t queueFamily);
VkCommandBuffer beginCommandBuffer(VkDevice device, VkCommandPool commandPool);
void endAndSubmitCommandBuffer(VkDevice device, VkCommandPool commandPool, VkQueue queue,
                               VkCommandBuffer commandBuffer);
void copyBuffer(VkDevice device, VkQueue queue, VkCommandPool commandPool, VkBuffer source,
                VkBuffer destination, VkDeviceSize size);
void copyBufferToImage(VkDevice device, VkQueue queue, VkCommandPool commandPool, VkBuffer buffer,
                       VkImage image, uint32_t width, uint32_t height);
void transitionImageLayout(VkDevice device, VkQueue queue, VkCommandPool commandPool, VkImage image,
                           VkImageLayout oldLayout, VkImageLayout newLayout, uint32_t mipLevels,
                           VkImageSubresourceRange range);
void openInExplorer(std::string folderPath);

// Access and stage masks of the layout pairs transitionImageLayout accepts;
// false for any other pair.
struct LayoutTransitionMasks {
    VkAccessFlags srcAccess;
    VkAccessFlags dstAccess;
    VkPipelineStageFlags srcStage;
    VkPipelineStageFlags dstStage;
};
bool layoutTransitionMasks(VkImageLayout oldLayout, VkImageLayout newLayout, LayoutTransitionMasks& masks);
