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
        // The tests pass bare file names such as "a.png", which they wrote into this temporary
        // folder, and the trailing slash lets those names follow the folder path directly.
        renderer.textureFolder = folder.path().string() + "/";
    }

    void TearDown() override
    {
        // Skipped when SetUp stopped before a device existed. Child objects go before their
        // parents: views before images, images before their memory, the allocator before the
        // device, and the device before the instance.
        if (renderer.device != VK_NULL_HANDLE) {
            vkDeviceWaitIdle(renderer.device);
            // Slots the renderer has already released hold VK_NULL_HANDLE, and Vulkan accepts a
            // null handle in these destroy and free calls, so such slots can be passed without a
            // check.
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
        // Still reached when SetUp skipped after creating the instance but before a device was
        // made.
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
        // RGBA at 4 bytes per pixel, every byte set to 90; a 4x2 image is 32 bytes.
        std::vector<unsigned char> pixels(size_t(width) * height * 4, 90);
        // The row stride is width*4 because the rows are tightly packed.
        ASSERT_TRUE(stbi_write_png(folder.file(name).c_str(), width, height, 4, pixels.data(), width * 4));
    }

    // The four per-texture lists are parallel and indexed by texture id, so every successful
    // create must grow each of them by exactly one.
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

    // Ids start at 0, and the test expects a single mip level for this 4x2 image.
    EXPECT_EQ(renderer.createTexture("a.png"), 0);
    EXPECT_EQ(renderer.mipLevels, 1u);
    expectListsOfLength(1);
    EXPECT_THROW(renderer.createTexture("broken.png"), std::runtime_error);
    EXPECT_THROW(renderer.createTexture("missing.png"), std::runtime_error);
    expectListsOfLength(1);
    // The id is 1, not 3, so the two refused loads used up no ids.
    EXPECT_EQ(renderer.createTexture("b.png"), 1);
    expectListsOfLength(2);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(renderer.textureImages[i], VK_NULL_HANDLE);
        EXPECT_NE(renderer.textureImageMemory[i], VK_NULL_HANDLE);
        EXPECT_NE(renderer.textureImageViews[i], VK_NULL_HANDLE);
        EXPECT_NE(renderer.textureDescriptorSets[i], VK_NULL_HANDLE);
    }
}

// The same unchanged file again gives a new texture id and set, but draws the
// image already on the device; the image goes with the last texture using it.
TEST_F(TextureUploadTest, AnUnchangedFileAgainSharesItsImageUntilTheLastUserGoes)
{
    writePng("default.png", 1, 1);
    writePng("a.png", 4, 2);
    // Texture 0 is created first so the shared-image texture ids below start at 1. Texture 0 is
    // also the one slot that releaseTexture leaves alone.
    ASSERT_EQ(renderer.createTexture("default.png"), 0);

    const int32_t first = renderer.createTexture("a.png");
    const int32_t second = renderer.createTexture("a.png");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    expectListsOfLength(3);
    EXPECT_NE(renderer.textureDescriptorSets[second], renderer.textureDescriptorSets[first]);
    EXPECT_EQ(renderer.textureImages[second], VK_NULL_HANDLE) << "a second upload of an unchanged file";
    EXPECT_EQ(renderer.textureImageSource[second], first);

    // Whichever goes first, the image stays for the other.
    renderer.releaseTexture(first);
    // After the owner is released, its view stays because texture 2 still draws through it.
    EXPECT_NE(renderer.textureImageViews[first], VK_NULL_HANDLE);
    renderer.releaseTexture(second);
    // Only when the last user is released are the owner's view, image and memory destroyed, and
    // its slots reset to VK_NULL_HANDLE.
    EXPECT_EQ(renderer.textureImageViews[first], VK_NULL_HANDLE);
    EXPECT_EQ(renderer.textureImages[first], VK_NULL_HANDLE);
    EXPECT_EQ(renderer.textureImageMemory[first], VK_NULL_HANDLE);

    // Nothing alive holds the file any more: the next load uploads it again.
    const int32_t third = renderer.createTexture("a.png");
    EXPECT_EQ(third, 3);
    EXPECT_NE(renderer.textureImages[third], VK_NULL_HANDLE);

    // A changed file is uploaded again although the earlier image is alive.
    writePng("a.png", 5, 5);
    const int32_t changed = renderer.createTexture("a.png");
    EXPECT_NE(renderer.textureImages[changed], VK_NULL_HANDLE);
    EXPECT_EQ(renderer.textureImageSource[changed], changed);

    // Texture 0 is never released.
    renderer.releaseTexture(0);
    EXPECT_NE(renderer.textureImageViews[0], VK_NULL_HANDLE);
}

// Models through the whole load: a file loaded again while an earlier model
// of it is alive shares that model's buffers and images, ids count on as
// before, and deleting the models releases the uploads with the last one.
class ModelSharingTest : public TextureUploadTest {
protected:
    // The base setup plus a one-triangle model whose material names a 4x4 texture.
    void SetUp() override
    {
        TextureUploadTest::SetUp();
        // An ASSERT or GTEST_SKIP inside the base SetUp only returns from that function, so this
        // check is needed to stop here instead of building on a missing device.
        if (IsSkipped() || HasFatalFailure())
            return;
        writePng("default.png", 1, 1);
        // Taking texture 0 here makes each model's material texture start at id 1.
        ASSERT_EQ(renderer.createTexture("default.png"), 0);
        writePng("wood.png", 4, 4);
        folder.write("box.mtl", "newmtl wood\nmap_Kd textures/wood.png\n");
        path = folder.write("box.obj", triangleObj("0"));
    }

    // Builds an OBJ triangle whose first vertex has the given x value. Changing x changes the file
    // contents, which is what the changed-file test relies on.
    static std::string triangleObj(const std::string& x)
    {
        return "mtllib box.mtl\nv " + x + " 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl wood\nf 1/1 2/1 3/1\n";
    }

    // Treats an allocation as alive when it can be mapped, and unmaps it at once so the check
    // leaves no mapping behind.
    static bool alive(VmaAllocation allocation)
    {
        void* mapped = nullptr;
        if (vmaMapMemory(memoryAllocator, allocation, &mapped) != VK_SUCCESS)
            return false;
        vmaUnmapMemory(memoryAllocator, allocation);
        return true;
    }

    std::string path;
};

TEST_F(ModelSharingTest, SameFileTwiceIsUploadedOnceAndReleasedWithItsLastModel)
{
    // Model ids count from 0 like texture ids. The second load of the unchanged file shares the
    // first model's vertex and index buffers.
    ASSERT_EQ(renderer.loadModel(path), 0);
    ASSERT_EQ(renderer.loadModel(path), 1);
    const GpuMesh first = renderer.models[0].getMesh(0);
    const GpuMesh second = renderer.models[1].getMesh(0);
    EXPECT_EQ(second.vertexBuffer, first.vertexBuffer);
    EXPECT_EQ(second.indexBuffer, first.indexBuffer);
    EXPECT_EQ(second.indexCount, first.indexCount);
    // Each load still makes the texture of its material: ids as before.
    EXPECT_EQ(first.textureId, 1);
    EXPECT_EQ(second.textureId, 2);
    EXPECT_EQ(renderer.textureImages[2], VK_NULL_HANDLE);

    // Deleting model 0 frees nothing shared, because model 1 still uses the buffers and texture
    // 1's image.
    renderer.deleteModel(0);
    EXPECT_TRUE(alive(second.vertexAllocation)) << "the other model still draws them";
    EXPECT_TRUE(alive(second.indexAllocation));
    EXPECT_NE(renderer.textureImageViews[1], VK_NULL_HANDLE);

    // Deleting the last user frees both buffer allocations and texture 1's image. The test copied
    // the GpuMesh values earlier so it can still check those allocations.
    renderer.deleteModel(1);
    EXPECT_FALSE(alive(first.vertexAllocation));
    EXPECT_FALSE(alive(first.indexAllocation));
    EXPECT_EQ(renderer.textureImageViews[1], VK_NULL_HANDLE);
    EXPECT_EQ(renderer.textureImages[1], VK_NULL_HANDLE);

    // Loaded again with nothing alive: imported and uploaded anew.
    ASSERT_EQ(renderer.loadModel(path), 2);
    EXPECT_TRUE(alive(renderer.models[2].getMesh(0).vertexAllocation));
    EXPECT_EQ(renderer.models[2].getMesh(0).textureId, 3);
    EXPECT_NE(renderer.textureImages[3], VK_NULL_HANDLE);
}

TEST_F(ModelSharingTest, AChangedFileIsImportedAgain)
{
    ASSERT_EQ(renderer.loadModel(path), 0);
    // Rewriting the file with x = 0.25 makes its contents differ from the first load.
    testsupport::writeFile(path, triangleObj("0.25"));
    ASSERT_EQ(renderer.loadModel(path), 1);
    EXPECT_NE(renderer.models[1].getMesh(0).vertexBuffer, renderer.models[0].getMesh(0).vertexBuffer);

    // The texture file did not change: its image is shared all the same.
    EXPECT_EQ(renderer.models[1].getMesh(0).textureId, 2);
    EXPECT_EQ(renderer.textureImageSource[2], 1);

    // And a third load shares the changed file's upload, not the first one's.
    ASSERT_EQ(renderer.loadModel(path), 2);
    EXPECT_EQ(renderer.models[2].getMesh(0).vertexBuffer, renderer.models[1].getMesh(0).vertexBuffer);
}

}  // namespace
