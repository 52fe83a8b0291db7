// Texture creation on a real device (lavapipe here): ids in order, one
// entry per texture in each of the four lists, and a refused file leaves
// them as they were. Only the objects texture creation needs are made, no
// window.
#include "engine/render/gpu_resources.h"
#include "engine/render/renderer.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace {

class TextureUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo instanceInfo{};
        instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        instanceInfo.pApplicationInfo = &app;
        if (vkCreateInstance(&instanceInfo, nullptr, &instance) != VK_SUCCESS)
            GTEST_SKIP() << "no Vulkan instance on this machine";
        uint32_t count = 1;
        VkPhysicalDevice physical = VK_NULL_HANDLE;
        vkEnumeratePhysicalDevices(instance, &count, &physical);
        if (count == 0 || physical == VK_NULL_HANDLE)
            GTEST_SKIP() << "no Vulkan device on this machine";

        uint32_t familyCount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
        uint32_t family = 0;
        while (family < familyCount && !(families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT))
            ++family;
        ASSERT_LT(family, familyCount);

        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo{};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        VkDeviceCreateInfo deviceInfo{};
        deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        ASSERT_EQ(vkCreateDevice(physical, &deviceInfo, nullptr, &renderer.device), VK_SUCCESS);
        renderer.physicalDevice = physical;
        vkGetDeviceQueue(renderer.device, family, 0, &renderer.graphicsQueue);

        VmaAllocatorCreateInfo allocatorInfo{};
        allocatorInfo.physicalDevice = physical;
        allocatorInfo.device = renderer.device;
        allocatorInfo.instance = instance;
        allocatorInfo.vulkanApiVersion = VK_API_VERSION_1_1;
        ASSERT_EQ(vmaCreateAllocator(&allocatorInfo, &memoryAllocator), VK_SUCCESS);

        VkCommandPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        poolInfo.queueFamilyIndex = family;
        ASSERT_EQ(vkCreateCommandPool(renderer.device, &poolInfo, nullptr, &renderer.commandPool), VK_SUCCESS);

        VkSamplerCreateInfo samplerInfo{};
        samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
        samplerInfo.magFilter = samplerInfo.minFilter = VK_FILTER_LINEAR;
        ASSERT_EQ(vkCreateSampler(renderer.device, &samplerInfo, nullptr, &renderer.textureSampler), VK_SUCCESS);

        VkDescriptorSetLayoutBinding binding{};
        binding.binding = 0;
        binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        binding.descriptorCount = 1;
        binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
        VkDescriptorSetLayoutCreateInfo layoutInfo{};
        layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
        layoutInfo.bindingCount = 1;
        layoutInfo.pBindings = &binding;
        ASSERT_EQ(vkCreateDescriptorSetLayout(renderer.device, &layoutInfo, nullptr, &renderer.textureSetLayout),
                  VK_SUCCESS);

        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8};
        VkDescriptorPoolCreateInfo descriptorPoolInfo{};
        descriptorPoolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        descriptorPoolInfo.maxSets = 8;
        descriptorPoolInfo.poolSizeCount = 1;
        descriptorPoolInfo.pPoolSizes = &size;
        ASSERT_EQ(vkCreateDescriptorPool(renderer.device, &descriptorPoolInfo, nullptr,
                                         &renderer.textureDescriptorPool),
                  VK_SUCCESS);
        colorSubresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        renderer.textureFolder = folder.path().string() + "/";
    }

    void TearDown() override
    {
        if (renderer.device != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(renderer.device);
            for (VkImageView view : renderer.textureImageViews)
                vkDestroyImageView(renderer.device, view, nullptr);
            for (VkImage image : renderer.textureImages)
                vkDestroyImage(renderer.device, image, nullptr);
            for (VkDeviceMemory memory : renderer.textureImageMemory)
                vkFreeMemory(renderer.device, memory, nullptr);
            vkDestroyDescriptorPool(renderer.device, renderer.textureDescriptorPool, nullptr);
            vkDestroyDescriptorSetLayout(renderer.device, renderer.textureSetLayout, nullptr);
            vkDestroySampler(renderer.device, renderer.textureSampler, nullptr);
            vkDestroyCommandPool(renderer.device, renderer.commandPool, nullptr);
            if (memoryAllocator != nullptr)
                vmaDestroyAllocator(memoryAllocator);
            memoryAllocator = nullptr;
            vkDestroyDevice(renderer.device, nullptr);
        }
        if (instance != VK_NULL_HANDLE)
            vkDestroyInstance(instance, nullptr);
        // Everything is gone: the renderer's own clean-up must find nothing.
        renderer.textureImages.clear();
        renderer.textureImageMemory.clear();
        renderer.textureImageViews.clear();
        renderer.textureDescriptorSets.clear();
        renderer.device = VK_NULL_HANDLE;
    }

    void writePng(const std::string& name, int width, int height)
    {
        std::vector<unsigned char> pixels(size_t(width) * height * 4, 90);
        ASSERT_TRUE(stbi_write_png(folder.file(name).c_str(), width, height, 4, pixels.data(), width * 4));
    }

    void expectListsOfLength(size_t n)
    {
        EXPECT_EQ(renderer.textureImages.size(), n);
        EXPECT_EQ(renderer.textureImageMemory.size(), n);
        EXPECT_EQ(renderer.textureImageViews.size(), n);
        EXPECT_EQ(renderer.textureDescriptorSets.size(), n);
    }

    VkInstance instance = VK_NULL_HANDLE;
    Renderer renderer;
    testsupport::TempFolder folder{"korva-upload"};
};

TEST_F(TextureUploadTest, IdsCountUpAndRefusedFilesLeaveNoEntries)
{
    writePng("a.png", 4, 2);
    writePng("b.png", 3, 3);
    {
        std::ofstream broken(folder.file("broken.png"), std::ios::binary);
        broken << "TEXI\x01";
    }

    EXPECT_EQ(renderer.createTexture("a.png"), 0);
    EXPECT_EQ(renderer.mipLevels, 1u);
    expectListsOfLength(1);
    EXPECT_THROW(renderer.createTexture("broken.png"), std::runtime_error);
    EXPECT_THROW(renderer.createTexture("missing.png"), std::runtime_error);
    expectListsOfLength(1);
    // No cache: the same file again gives a new texture.
    EXPECT_EQ(renderer.createTexture("a.png"), 1);
    EXPECT_EQ(renderer.createTexture("b.png"), 2);
    expectListsOfLength(3);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(renderer.textureImages[i], VK_NULL_HANDLE);
        EXPECT_NE(renderer.textureImageMemory[i], VK_NULL_HANDLE);
        EXPECT_NE(renderer.textureImageViews[i], VK_NULL_HANDLE);
        EXPECT_NE(renderer.textureDescriptorSets[i], VK_NULL_HANDLE);
    }
}

}  // namespace
