// Textures on the device: the image, its view and its descriptor set, and the
// Renderer's general image operations.
//
// The four texture lists (images, their memory, views, descriptor sets) have
// equal lengths between calls: a creation that fails part-way takes back what
// it appended, so a texture id is always the index into every one of them.
//
// A file loaded again while an earlier upload of it is alive and unchanged on
// disk costs no second upload: the new texture gets a set of its own (so ids
// count on as always) over the earlier texture's view, and its own entries of
// the image lists stay empty. The image goes with the last texture drawing it.
#include "engine/render/gpu_resources.h"
#include "engine/render/renderer.h"
#include "engine/assets/texture_file.h"
#include "engine/render/vk_check.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Destroys a staging buffer however the upload ends.
struct StagingBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VmaAllocation allocation = nullptr;
    ~StagingBuffer()
    {
        if (buffer != VK_NULL_HANDLE || allocation != nullptr)
            vmaDestroyBuffer(memoryAllocator, buffer, allocation);
    }
};

// Makes room for one more entry without giving up geometric growth.
template <typename T>
void reserveOneMore(std::vector<T>& list)
{
    if (list.size() == list.capacity())
        list.reserve(list.empty() ? 8 : list.capacity() * 2);
}

}  // namespace

int32_t Renderer::createTexture(const std::string& fileName)
{
    // Room first, so that no append below can fail after a Vulkan object was made.
    reserveOneMore(textureImages);
    reserveOneMore(textureImageMemory);
    reserveOneMore(textureImageViews);
    reserveOneMore(textureDescriptorSets);
    reserveOneMore(textureImageSource);
    reserveOneMore(textureImageUsers);

    const std::string path = textureFolder + fileName;
    auto uploaded = textureFiles.find(path);
    if (uploaded != textureFiles.end() && uploaded->second.stamp == fileStamp(path))
        return shareTextureImage(uploaded->second.source);

    const uint32_t index = createTextureImage(fileName);
    VkImageView view = VK_NULL_HANDLE;
    int32_t id = 0;
    try {
        view = createImageView(textureImages[index], VK_FORMAT_R8G8B8A8_SRGB, VK_IMAGE_ASPECT_COLOR_BIT, mipLevels);
        textureImageViews.push_back(view);
        id = createTextureDescriptor(view);
    } catch (...) {
        if (view != VK_NULL_HANDLE) {
            vkDestroyImageView(device, view, nullptr);
            textureImageViews.pop_back();
        }
        vkDestroyImage(device, textureImages[index], nullptr);
        vkFreeMemory(device, textureImageMemory[index], nullptr);
        textureImages.pop_back();
        textureImageMemory.pop_back();
        throw;
    }
    textureImageSource.push_back(id);
    textureImageUsers.push_back(1);
    // Stamped after the load, which may have converted the file in place.
    textureFiles[path] = TextureFileUpload{fileStamp(path), id};
    return id;
}

int32_t Renderer::shareTextureImage(int32_t source)
{
    const int32_t id = createTextureDescriptor(textureImageViews[source]);
    // Capacity was reserved by createTexture: these cannot throw.
    textureImages.push_back(VK_NULL_HANDLE);
    textureImageMemory.push_back(VK_NULL_HANDLE);
    textureImageViews.push_back(VK_NULL_HANDLE);
    textureImageSource.push_back(source);
    textureImageUsers.push_back(0);
    ++textureImageUsers[source];
    return id;
}

void Renderer::releaseTexture(int32_t id)
{
    if (id <= 0 || size_t(id) >= textureImageSource.size())
        return;
    const int32_t source = textureImageSource[id];
    if (textureImageUsers[source] == 0 || --textureImageUsers[source] > 0)
        return;
    destroyImageAt(textureImageViews, textureImages, textureImageMemory, size_t(source));
    for (auto file = textureFiles.begin(); file != textureFiles.end(); ++file) {
        if (file->second.source == source) {
            textureFiles.erase(file);
            break;
        }
    }
}

uint32_t Renderer::createTextureImage(const std::string& fileName)
{
    const std::string path = textureFolder + fileName;
    RawAssetFile asset;
    if (!loadRawTextureFile(path, asset))
        throw std::runtime_error("failed to load image file!");

    const RawTextureInfo info = parseTextureAssetHeader(asset);
    mipLevels = 1;

    StagingBuffer staging;
    createBuffer(info.bufferSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_MEMORY_USAGE_CPU_ONLY, staging.buffer,
                 staging.allocation);
    void* mapped = nullptr;
    if (vmaMapMemory(memoryAllocator, staging.allocation, &mapped) != VK_SUCCESS)
        throw std::runtime_error("failed to map texture staging buffer!");
    try {
        decodeTextureData(info, asset.blob.data(), uint32_t(asset.blob.size()), mapped);
    } catch (...) {
        vmaUnmapMemory(memoryAllocator, staging.allocation);
        throw;
    }
    vmaUnmapMemory(memoryAllocator, staging.allocation);

    reserveOneMore(textureImages);
    reserveOneMore(textureImageMemory);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImage image = createImage(info.width, info.height, VK_FORMAT_R8G8B8A8_SRGB, VK_IMAGE_TILING_OPTIMAL,
                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    VK_IMAGE_USAGE_SAMPLED_BIT,
                                VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, memory, mipLevels);
    try {
        transitionImageLayout(device, graphicsQueue, commandPool, image, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, mipLevels, colorSubresourceRange);
        copyBufferToImage(device, graphicsQueue, commandPool, staging.buffer, image, info.width, info.height);
        transitionImageLayout(device, graphicsQueue, commandPool, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, mipLevels, colorSubresourceRange);
    } catch (...) {
        // A submission may still be using the image when a later step failed.
        vkQueueWaitIdle(graphicsQueue);
        vkDestroyImage(device, image, nullptr);
        vkFreeMemory(device, memory, nullptr);
        throw;
    }
    // Capacity was reserved above: these cannot throw.
    textureImages.push_back(image);
    textureImageMemory.push_back(memory);
    return uint32_t(textureImages.size() - 1);
}

VkImage Renderer::createImage(uint32_t width, uint32_t height, VkFormat format, VkImageTiling tiling,
                              VkImageUsageFlags usage, VkMemoryPropertyFlags properties, VkDeviceMemory& memory,
                              uint32_t mipLevels)
{
    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.extent = {width, height, 1};
    imageInfo.mipLevels = mipLevels;
    imageInfo.arrayLayers = 1;
    imageInfo.format = format;
    imageInfo.tiling = tiling;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    imageInfo.usage = usage;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

    VkImage image = VK_NULL_HANDLE;
    vkCheck(vkCreateImage(device, &imageInfo, nullptr, &image), "Failed to create an Image!");

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, image, &requirements);
    VkMemoryAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocateInfo.allocationSize = requirements.size;
    try {
        allocateInfo.memoryTypeIndex = findMemoryTypeIndex(physicalDevice, requirements.memoryTypeBits, properties);
    } catch (const std::runtime_error&) {
        vkDestroyImage(device, image, nullptr);
        throw std::runtime_error("Failed to allocate memory for image!");
    }

    VkDeviceMemory imageMemory = VK_NULL_HANDLE;
    if (vkAllocateMemory(device, &allocateInfo, nullptr, &imageMemory) != VK_SUCCESS) {
        vkDestroyImage(device, image, nullptr);
        throw std::runtime_error("Failed to allocate memory for image!");
    }
    if (vkBindImageMemory(device, image, imageMemory, 0) != VK_SUCCESS) {
        vkFreeMemory(device, imageMemory, nullptr);
        vkDestroyImage(device, image, nullptr);
        throw std::runtime_error("Failed to allocate memory for image!");
    }
    memory = imageMemory;
    return image;
}

VkImageView Renderer::createImageView(VkImage image, VkFormat format, VkImageAspectFlags aspectMask,
                                      uint32_t mipLevels)
{
    VkImageViewCreateInfo viewInfo{};
    viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = format;
    viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                           VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    viewInfo.subresourceRange.aspectMask = aspectMask;
    viewInfo.subresourceRange.baseMipLevel = 0;
    viewInfo.subresourceRange.levelCount = mipLevels;
    viewInfo.subresourceRange.baseArrayLayer = 0;
    viewInfo.subresourceRange.layerCount = 1;

    VkImageView view = VK_NULL_HANDLE;
    vkCheck(vkCreateImageView(device, &viewInfo, nullptr, &view), "Failed to create an Image View!");
    return view;
}

// Releases element i of a list of images made by createImage with their
// memory and views; what was never made is skipped.
void Renderer::destroyImageAt(std::vector<VkImageView>& views, std::vector<VkImage>& images,
                              std::vector<VkDeviceMemory>& memory, size_t i)
{
    if (i < views.size())
        destroyHandle(device, views[i], vkDestroyImageView);
    if (i < images.size())
        destroyHandle(device, images[i], vkDestroyImage);
    if (i < memory.size())
        destroyHandle(device, memory[i], vkFreeMemory);
}

void Renderer::destroyImages(std::vector<VkImageView>& views, std::vector<VkImage>& images,
                             std::vector<VkDeviceMemory>& memory)
{
    for (size_t i = 0; i < std::max({views.size(), images.size(), memory.size()}); ++i)
        destroyImageAt(views, images, memory, i);
    views.clear();
    images.clear();
    memory.clear();
}

void writeTextureSet(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler)
{
    VkDescriptorImageInfo imageInfo{};
    imageInfo.sampler = sampler;
    imageInfo.imageView = view;
    imageInfo.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;

    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = 0;
    write.dstArrayElement = 0;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.descriptorCount = 1;
    write.pImageInfo = &imageInfo;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

int32_t Renderer::createTextureDescriptor(VkImageView view)
{
    VkDescriptorSetAllocateInfo allocateInfo{};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = textureDescriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &textureSetLayout;

    VkDescriptorSet set = VK_NULL_HANDLE;
    vkCheck(vkAllocateDescriptorSets(device, &allocateInfo, &set), "Failed to allocate Texture Descriptor Sets!");
    writeTextureSet(device, set, view, textureSampler);

    textureDescriptorSets.push_back(set);
    return int32_t(textureDescriptorSets.size() - 1);
}
