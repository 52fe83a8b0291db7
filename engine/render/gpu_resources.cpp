// Free GPU helpers shared by the renderer and the model and texture loaders.
// The one-time command helpers are synchronous: they return only once the
// queue is idle, so their callers may free staging buffers right away.
#include "engine/render/gpu_resources.h"

#include "engine/render/vk_check.h"
#include "platform/platform.h"

#include <iostream>
#include <stdexcept>

// The bytes pass through a string and are copied into a char vector. Any failure the platform
// reports becomes the same runtime_error, and the FileProblem detail is dropped.
std::vector<char> readFile(const std::string& path)
{
    // Only a regular file has bytes to read: a FIFO would hold the reader
    // until something wrote into it, and a folder holds no file's bytes.
    std::string bytes;
    platform::FileProblem problem;
    if (!platform::readRegularFile(path, bytes, problem)) {
        throw std::runtime_error("Failed to open a file!");
    }
    return std::vector<char>(bytes.begin(), bytes.end());
}

VkShaderModule createShaderModule(VkDevice device, const std::vector<char>& code)
{
    VkShaderModuleCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = code.size();
    // pCode points into the caller's vector, which must outlive the create call. codeSize counts
    // bytes, not words.
    info.pCode = reinterpret_cast<const uint32_t*>(code.data());
    VkShaderModule module = VK_NULL_HANDLE;
    // SPIR-V is a stream of 32-bit words; anything else is refused before
    // the driver ever sees it.
    if (code.empty() || code.size() % 4 != 0 ||
        vkCreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) {
        // For example, 20 bytes are accepted (20 % 4 = 0), while 22 bytes or an empty vector are
        // refused here.
        throw std::runtime_error("Failed to create a shader module!");
    }
    return module;
}

uint32_t findMemoryTypeIndex(const VkPhysicalDeviceMemoryProperties& properties,
                             uint32_t allowedTypeBits, uint32_t requiredProperties)
{
    uint32_t index = 0;
    // findMemoryType returns the lowest-index type that fits, so the same inputs always give the
    // same index.
    if (findMemoryType(properties, allowedTypeBits, requiredProperties, index)) {
        return index;
    }
    // Handing back an index that names no memory type would only move the
    // failure into vkAllocateMemory.
    throw std::runtime_error("failed to find a suitable memory type!");
}

uint32_t findMemoryTypeIndex(VkPhysicalDevice physicalDevice, uint32_t allowedTypeBits,
                             uint32_t requiredProperties)
{
    VkPhysicalDeviceMemoryProperties properties = {};
    // The device's memory properties are read anew on every call; the other overload lets a caller
    // reuse one table.
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties);
    return findMemoryTypeIndex(properties, allowedTypeBits, requiredProperties);
}

// Allocates through the process-wide memoryAllocator, which must already exist. Exclusive sharing
// means one queue family uses the buffer at a time.
void createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VmaMemoryUsage memoryUsage,
                  VkBuffer& buffer, VmaAllocation& allocation)
{
    VkBufferCreateInfo bufferInfo = {};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = size;
    bufferInfo.usage = usage;
    bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

    VmaAllocationCreateInfo allocationInfo = {};
    allocationInfo.usage = memoryUsage;

    VkBuffer made = VK_NULL_HANDLE;
    VmaAllocation madeAllocation = nullptr;
    VkResult result =
        vmaCreateBuffer(memoryAllocator, &bufferInfo, &allocationInfo, &made, &madeAllocation, nullptr);
    // A success code alone is not trusted: both handles must also be set.
    if (result != VK_SUCCESS || made == VK_NULL_HANDLE || madeAllocation == nullptr) {
        std::cout << "looks like there was an error attempting to create a buffer..." << std::endl;
        throw std::runtime_error("failed to allocate memory!");
    }
    // The outputs are written only here, so on a throw the caller's buffer and allocation keep
    // their previous values.
    buffer = made;
    allocation = madeAllocation;
}

VkCommandPool createCommandPool(VkDevice device, int32_t queueFamily)
{
    VkCommandPoolCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    createInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // The family index is converted to the unsigned type Vulkan takes.
    createInfo.queueFamilyIndex = static_cast<uint32_t>(queueFamily);
    VkCommandPool made = VK_NULL_HANDLE;
    vkCheck(vkCreateCommandPool(device, &createInfo, nullptr, &made), "Failed to create a Command Pool!");
    return made;
}

// Makes one primary buffer, already recording, to be handed to endAndSubmitCommandBuffer, which
// submits and frees it.
VkCommandBuffer beginCommandBuffer(VkDevice device, VkCommandPool commandPool)
{
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = commandPool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device, &allocateInfo, &commandBuffer) != VK_SUCCESS) {
        throw std::runtime_error("failed to allocate command buffers on second attempt!");
    }

    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // Tells the driver this buffer is submitted once and then discarded.
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(commandBuffer, &beginInfo) != VK_SUCCESS) {
        // A buffer that failed to start recording goes back to the pool, so nothing is left behind
        // in it.
        vkFreeCommandBuffers(device, commandPool, 1, &commandBuffer);
        throw std::runtime_error("failed to start recording one-time commands!");
    }
    return commandBuffer;
}

void endAndSubmitCommandBuffer(VkDevice device, VkCommandPool commandPool, VkQueue queue,
                               VkCommandBuffer commandBuffer)
{
    // Callers go on as if the work were done once this returns: a step that
    // did not run is an error, not a silent success. The buffer goes back to
    // its pool either way.
    VkResult result = vkEndCommandBuffer(commandBuffer);
    // Each step runs only if the previous one succeeded, so result holds the first failure.
    if (result == VK_SUCCESS) {
        VkSubmitInfo submitInfo = {};
        submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submitInfo.commandBufferCount = 1;
        submitInfo.pCommandBuffers = &commandBuffer;
        // No fence is used: vkQueueWaitIdle below waits for all work on this queue, not just this
        // buffer.
        result = vkQueueSubmit(queue, 1, &submitInfo, VK_NULL_HANDLE);
        if (result == VK_SUCCESS) {
            result = vkQueueWaitIdle(queue);
        }
    }
    // The buffer is freed before the result is checked, so an error never leaves it in the pool.
    vkFreeCommandBuffers(device, commandPool, 1, &commandBuffer);
    vkCheck(result, "failed to run one-time commands!");
}

// Copies the first size bytes of source to the start of destination; both must hold at least that
// many. The call blocks until the copy is done, so source may be destroyed on return.
void copyBuffer(VkDevice device, VkQueue queue, VkCommandPool commandPool, VkBuffer source,
                VkBuffer destination, VkDeviceSize size)
{
    VkCommandBuffer commandBuffer = beginCommandBuffer(device, commandPool);
    VkBufferCopy region = {};
    region.srcOffset = 0;
    region.dstOffset = 0;
    region.size = size;
    vkCmdCopyBuffer(commandBuffer, source, destination, 1, &region);
    endAndSubmitCommandBuffer(device, commandPool, queue, commandBuffer);
}

void copyBufferToImage(VkDevice device, VkQueue queue, VkCommandPool commandPool, VkBuffer buffer,
                       VkImage image, uint32_t width, uint32_t height)
{
    VkCommandBuffer commandBuffer = beginCommandBuffer(device, commandPool);
    VkBufferImageCopy region = {};
    region.bufferOffset = 0;
    // Zero row length and image height mean the buffer's texels are tightly packed to the image
    // extent.
    region.bufferRowLength = 0;
    region.bufferImageHeight = 0;
    region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    region.imageSubresource.mipLevel = 0;
    region.imageSubresource.baseArrayLayer = 0;
    region.imageSubresource.layerCount = 1;
    region.imageOffset = {0, 0, 0};
    // Fills mip level 0 of one layer. The image must already be in TRANSFER_DST_OPTIMAL, for
    // example after the UNDEFINED to TRANSFER_DST transition.
    region.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(commandBuffer, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &region);
    endAndSubmitCommandBuffer(device, commandPool, queue, commandBuffer);
}

// A linear search of a fixed table where the direction of the pair matters. TRANSFER_DST to
// SHADER_READ_ONLY is listed, but the reverse is not and returns false.
bool layoutTransitionMasks(VkImageLayout oldLayout, VkImageLayout newLayout, LayoutTransitionMasks& masks)
{
    struct Row {
        VkImageLayout oldLayout;
        VkImageLayout newLayout;
        LayoutTransitionMasks masks;
    };
    // Each row gives source access, destination access, source stage and destination stage. For
    // UNDEFINED to TRANSFER_DST, there is nothing earlier to wait on (access 0, top of pipe), and
    // the transfer write waits at the transfer stage.
    static const Row rows[] = {
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
         {0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
          VK_PIPELINE_STAGE_TRANSFER_BIT}},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
         {VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT}},
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL,
         {0, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT}},
        {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
         {VK_ACCESS_SHADER_READ_BIT, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
          VK_PIPELINE_STAGE_TRANSFER_BIT}},
        {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
         {0, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT}},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
         {VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_MEMORY_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
          VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT}},
    };
    for (const Row& row : rows) {
        if (row.oldLayout == oldLayout && row.newLayout == newLayout) {
            masks = row.masks;
            return true;
        }
    }
    return false;
}

void transitionImageLayout(VkDevice device, VkQueue queue, VkCommandPool commandPool, VkImage image,
                           VkImageLayout oldLayout, VkImageLayout newLayout, uint32_t mipLevels,
                           VkImageSubresourceRange range)
{
    // A pair outside the table would need stage masks nobody has thought
    // through; refuse it before any command buffer is made.
    LayoutTransitionMasks masks = {};
    if (!layoutTransitionMasks(oldLayout, newLayout, masks)) {
        throw std::runtime_error("unsupported image layout transition!");
    }

    VkCommandBuffer commandBuffer = beginCommandBuffer(device, commandPool);
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    // Both family indices are ignored, so the barrier moves no queue ownership.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    // levelCount comes from mipLevels, so the range's own levelCount is overridden. Its aspect,
    // base level and layers are kept.
    barrier.subresourceRange.levelCount = mipLevels;
    barrier.srcAccessMask = masks.srcAccess;
    barrier.dstAccessMask = masks.dstAccess;
    // No dependency flags and a single image barrier, with no memory or buffer barriers.
    vkCmdPipelineBarrier(commandBuffer, masks.srcStage, masks.dstStage, 0, 0, nullptr, 0, nullptr, 1,
                         &barrier);
    endAndSubmitCommandBuffer(device, commandPool, queue, commandBuffer);
}

// The folder is its own element of argv. The formatted command built here is used only for the log
// line.
void openInExplorer(std::string folderPath)
{
    std::vector<std::string> argv = {"xdg-open", folderPath};
    std::cout << "executing command: " << platform::formatCommand(argv) << std::endl;
    platform::runCommandDetached(std::move(argv), true);
}
