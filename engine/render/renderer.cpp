// The renderer's life: construction, the initialisation order, and the one
// clean-up that releases what the initialisation made. Each object's destroy
// step sits beside its create step in its own file; the clean-up only
// decides the order, every object before the objects it uses.
#include "engine/render/renderer.h"

#include "engine/render/gpu_resources.h"
#include "engine/render/vk_check.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

VkImageSubresourceRange colorSubresourceRange = {};

char* duplicateString(const char* text)
{
    if (text == nullptr) {
        return nullptr;
    }
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(length));
    if (copy == nullptr) {
        std::cerr << "Memory Allocation Failed! Exiting..." << std::endl;
        std::exit(1);
    }
    std::memcpy(copy, text, length);
    return copy;
}

Renderer::Renderer() = default;

Renderer::~Renderer()
{
    cleanup();
}

int32_t Renderer::init(GLFWwindow* targetWindow)
{
    window = targetWindow;
    colorSubresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

    try {
        createInstance();
        createSurface();
        watchWindowSize();
        pickPhysicalDevice();
        createLogicalDevice();
        createAllocator();
        createSwapchain();

        createRenderPass();

        createDescriptorSetLayouts();
        createPushConstantRange();
        createGraphicsPipelines();

        createColorBufferImages();
        createDepthBufferImages();
        createGuiRenderPass();
        createFramebuffers();

        createCommandPools();
        createCommandBuffers();
        createTextureSampler();
        createUniformBuffers();
        createDescriptorPools();
        createDescriptorSets();
        createInputDescriptorSets();
        createSynchronization();
        initImGui();
        if (rayTracingEnabled) {
            rayTracing.init(physicalDevice, device, queueFamilies);
        }

        // The first frame's camera; the editor camera rebuilds both matrices
        // at the end of every main-loop pass.
        float aspect = static_cast<float>(swapchainExtent.width) /
                       static_cast<float>(swapchainExtent.height);
        viewProjection.projection = glm::perspective(glm::radians(45.0f), aspect, 0.1f, 10000.0f);
        viewProjection.projection[1][1] *= -1.0f;
        viewProjection.view = glm::lookAt(glm::vec3(10.0f, 0.0f, 20.0f), glm::vec3(0.0f, 0.0f, -2.0f),
                                          glm::vec3(0.0f, 1.0f, 0.0f));

        createTexture("plain.jpg");
    } catch (const std::runtime_error& error) {
        std::cout << "ERROR: " << error.what() << std::endl;
        return 1;
    }

    width = static_cast<float>(swapchainExtent.width);
    height = static_cast<float>(swapchainExtent.height);
    ready = true;
    std::cout << "finish engine init" << std::endl;
    return 0;
}

void Renderer::cleanup()
{
    if (cleanedUp) {
        return;
    }
    cleanedUp = true;
    ready = false;
    unwatchWindowSize();

    if (device == VK_NULL_HANDLE) {
        destroySurface();
        destroyInstance();
        return;
    }

    vkDeviceWaitIdle(device);

    // The user-interface back-end holds a font image, a pipeline and a
    // descriptor set from guiDescriptorPool: it goes before the pool.
    shutdownImGui();
    rayTracing.cleanup();

    // Destroying a pool frees the sets allocated from it.
    destroyHandle(device, inputDescriptorPool, vkDestroyDescriptorPool);
    inputDescriptorSets.clear();
    destroyHandle(device, inputSetLayout, vkDestroyDescriptorSetLayout);
    destroyHandle(device, textureDescriptorPool, vkDestroyDescriptorPool);
    textureDescriptorSets.clear();
    destroyHandle(device, textureSetLayout, vkDestroyDescriptorSetLayout);
    destroyHandle(device, guiDescriptorPool, vkDestroyDescriptorPool);
    destroyTextureSampler();

    destroyImages(textureImageViews, textureImages, textureImageMemory);
    textureFiles.clear();
    textureImageSource.clear();
    textureImageUsers.clear();
    // For every swap-chain image its depth buffer, then its colour buffer.
    for (size_t i = 0; i < std::max(depthBufferImages.size(), colorBufferImages.size()); ++i) {
        destroyImageAt(depthBufferViews, depthBufferImages, depthBufferMemory, i);
        destroyImageAt(colorBufferViews, colorBufferImages, colorBufferMemory, i);
    }
    destroyDepthBufferImages();
    destroyColorBufferImages();

    destroyHandle(device, uboDescriptorPool, vkDestroyDescriptorPool);
    uboDescriptorSets.clear();
    destroyHandle(device, uboSetLayout, vkDestroyDescriptorSetLayout);
    destroyUniformBuffers();
    destroySynchronization();
    destroyCommandPools();
    destroyFramebuffers();
    destroyGraphicsPipelines();
    destroyRenderPass();
    destroyGuiRenderPass();
    destroySwapchain();

    // Model buffers and anything else still allocated go with the allocator.
    for (MeshModel& model : models) {
        model.buffers.reset();
    }
    modelFiles.clear();
    destroyAllocator();

    destroySurface();
    destroyLogicalDevice();
    destroyInstance();

    std::cout << "finished engine uninit!" << std::endl;
}
