// The engine's Vulkan renderer: one per process, held by the engine context.
//
// Public operations (grouped by the file that defines them):
//   renderer.cpp              Renderer(), ~Renderer(), init, cleanup, duplicateString
//   renderer_device.cpp       createInstance, createSurface, pickPhysicalDevice,
//                             findQueueFamilies, checkDeviceSuitable, createLogicalDevice,
//                             createAllocator, createSwapchain, recreateSwapchain,
//                             chooseBestSurfaceFormat, chooseSwapExtent, chooseSupportedFormat
//                             (and the pure swap-chain choices below the class)
//   renderer_passes.cpp       createRenderPass, createGuiRenderPass, createColorBufferImages,
//                             createDepthBufferImages, createFramebuffers
//   renderer_pipelines.cpp    createDescriptorSetLayouts, createPushConstantRange,
//                             createGraphicsPipelines, createCommandPools, createCommandBuffers,
//                             createTextureSampler, createUniformBuffers, createDescriptorPools,
//                             createDescriptorSets, createInputDescriptorSets,
//                             createSynchronization, initImGui
//                             (and textureSamplerInfo below the class)
//   renderer_frame.cpp        drawFrame, coverScene, recordCommands, recordSceneCommands,
//                             recordGuiCommands, updateUniformBuffer
//   ray_tracing.cpp           the ray-tracing path (RayTracingState, see ray_tracing.h)
//   editor_theme.cpp          setGuiTheme, getLogicalDevice, getPhysicalDevice
//   renderer_textures.cpp     createTexture, createTextureImage, createImage,
//                             createImageView, destroyImageAt, destroyImages,
//                             createTextureDescriptor, releaseTexture
//                             (and writeTextureSet below the class)
//   renderer_texture_file.cpp importTextureFile, buildTextureAsset, writeRawAssetFile,
//                             readRawAssetFile, parseTextureAssetHeader, decodeTextureData
//   renderer_models.cpp       loadModel, deleteModel, setModelMatrix
#pragma once

#include "engine/render/memory_allocator.h"
#include "engine/render/queue_families.h"
#include "engine/render/ray_tracing.h"
#include "engine/assets/file_stamp.h"
#include "engine/assets/mesh_model.h"
#include "engine/assets/raw_texture.h"

#include <GLFW/glfw3.h>
#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The camera block: the uniform at set 0, binding 0 of the scene pipeline.
struct ViewProjection {
    glm::mat4 projection = glm::mat4(1.0f);
    glm::mat4 view = glm::mat4(1.0f);
};
static_assert(sizeof(ViewProjection) == 128, "the camera block is 128 bytes");

char* duplicateString(const char* text);
// True when the bytes hold a TrueType font whose tables the user-interface
// library can read without running past the end (renderer_pipelines.cpp).
bool isUsableFontFile(const std::vector<char>& bytes);

// What a physical device offers for the window surface.
struct SwapchainSupport {
    VkSurfaceCapabilitiesKHR capabilities = {};
    std::vector<VkSurfaceFormatKHR> formats;
    std::vector<VkPresentModeKHR> presentModes;
};

// One swap-chain image: the image belongs to the swap chain, the view to us.
struct SwapchainImage {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
};

// Device extensions every usable device offers and the device enables.
extern std::vector<const char*> deviceExtensions;
// Copies of the current swap chain's extent and image format.
extern VkExtent2D swapchainExtent;
extern VkFormat swapchainImageFormat;

// Pure swap-chain choices, testable without a device.
// The extent from the surface capabilities and the window's framebuffer size
// (used only when the surface leaves the extent to us).
VkExtent2D clampSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities, int framebufferWidth,
                           int framebufferHeight);
uint32_t chooseSwapImageCount(const VkSurfaceCapabilitiesKHR& capabilities);
// IMMEDIATE where offered, else FIFO (which every surface offers).
VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& presentModes);

// A model file as its last load found it, while a model of that load (or of
// a later one that shared it) is alive.
struct ModelFileUpload {
    FileStamp stamp;
    std::weak_ptr<SharedMeshBuffers> buffers;
    std::vector<std::string> textureNames;  // per material, as the import found them
    std::vector<int32_t> meshMaterials;     // per mesh of `buffers`, its material's number (0: none)
};

// A texture file as its last upload found it, while that image is alive.
struct TextureFileUpload {
    FileStamp stamp;
    int32_t source = 0;  // the texture whose list entries hold the image
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    int32_t init(GLFWwindow* window);
    void cleanup();

    // ---- frame drawing ----
    void drawFrame(void (*ui)());
    // Called from the user-interface callback by a screen that covers the
    // whole window with opaque pixels in this frame: the frame then records
    // neither the scene nor the composite, which nobody would see.
    void coverScene() { sceneCovered = true; }
    void recordCommands(uint32_t imageIndex);
    void recordSceneCommands(uint32_t imageIndex);
    void recordGuiCommands(uint32_t imageIndex);
    void updateUniformBuffer(uint32_t imageIndex);

    // ---- instance, device and swap chain ----
    void createInstance();
    void destroyInstance();
    void createSurface();
    void destroySurface();
    void pickPhysicalDevice();
    QueueFamilyIndices findQueueFamilies(VkPhysicalDevice candidate);
    bool checkDeviceSuitable(VkPhysicalDevice candidate);
    bool checkInstanceExtensionSupport(const std::vector<const char*>& extensions);
    bool checkDeviceExtensionSupport(VkPhysicalDevice candidate);
    SwapchainSupport getSwapchainDetails(VkPhysicalDevice candidate);
    void createLogicalDevice();
    void destroyLogicalDevice();
    void createAllocator();
    void destroyAllocator();
    void createSwapchain();
    void destroySwapchain();
    static VkSurfaceFormatKHR chooseBestSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats);
    VkExtent2D chooseSwapExtent(const VkSurfaceCapabilitiesKHR& capabilities);
    VkFormat chooseSupportedFormat(const std::vector<VkFormat>& candidates, VkImageTiling tiling,
                                   VkFormatFeatureFlags features);
    void recreateSwapchain();
    // Notices size changes and minimising that the presentation engine may
    // not report (X11 keeps an iconified window's size).
    void watchWindowSize();
    void unwatchWindowSize();
    void waitWhileMinimised();

    // ---- render passes, attachments and framebuffers ----
    void createRenderPass();
    void destroyRenderPass();
    void createGuiRenderPass();
    void destroyGuiRenderPass();
    void createColorBufferImages();
    void destroyColorBufferImages();
    void createDepthBufferImages();
    void destroyDepthBufferImages();
    void createFramebuffers();
    void destroyFramebuffers();
    VkFormat colorBufferFormat();
    VkFormat depthBufferFormat();

    // ---- pipelines, descriptors and synchronisation ----
    void createDescriptorSetLayouts();
    void createPushConstantRange();
    void createGraphicsPipelines();
    void destroyGraphicsPipelines();
    void createCommandPools();
    void destroyCommandPools();
    void createCommandBuffers();
    void freeCommandBuffers();
    void createTextureSampler();
    void destroyTextureSampler();
    void createUniformBuffers();
    void destroyUniformBuffers();
    void createDescriptorPools();
    void createSwapchainDescriptorPools();
    void destroySwapchainDescriptorPools();
    void createDescriptorSets();
    void createInputDescriptorSets();
    void createSynchronization();
    void destroySynchronization();
    void initImGui();
    void shutdownImGui();

    // ---- theme and device accessors ----
    void setGuiTheme(int32_t mode);
    VkDevice getLogicalDevice();
    VkPhysicalDevice getPhysicalDevice();

    // ---- textures ----
    int32_t createTexture(const std::string& fileName);
    uint32_t createTextureImage(const std::string& fileName);
    VkImage createImage(uint32_t width, uint32_t height, VkFormat format, VkImageTiling tiling,
                        VkImageUsageFlags usage, VkMemoryPropertyFlags properties,
                        VkDeviceMemory& memory, uint32_t mipLevels);
    VkImageView createImageView(VkImage image, VkFormat format, VkImageAspectFlags aspectMask,
                                uint32_t mipLevels);
    void destroyImageAt(std::vector<VkImageView>& views, std::vector<VkImage>& images,
                        std::vector<VkDeviceMemory>& memory, size_t i);
    void destroyImages(std::vector<VkImageView>& views, std::vector<VkImage>& images,
                       std::vector<VkDeviceMemory>& memory);
    int32_t createTextureDescriptor(VkImageView view);
    // A texture of a deleted model: its image goes with the last texture
    // drawing from it. Texture 0 always stays.
    void releaseTexture(int32_t id);

    // ---- the raw texture file (no device needed) ----
    static void importTextureFile(const std::string& path);
    static RawAssetFile buildTextureAsset(const RawTextureInfo& info, const void* pixels);
    static void writeRawAssetFile(const std::string& path, const RawAssetFile& asset);
    static bool readRawAssetFile(const std::string& path, RawAssetFile& asset);
    static RawTextureInfo parseTextureAssetHeader(const RawAssetFile& asset);
    static void decodeTextureData(const RawTextureInfo& info, const char* block, uint32_t blockLength,
                                  void* destination);

    // ---- models ----
    int32_t loadModel(std::string path);
    void deleteModel(int32_t id);
    void setModelMatrix(int32_t id, const glm::mat4& matrix);

    // ---- viewport, camera and drawing settings ----
    float width = 0.0f;
    float height = 0.0f;
    bool ready = false;
    ViewProjection viewProjection;
    float clearColor[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    std::string textureFolder = "Textures/";
    RayTracingState rayTracing;
    GLFWwindow* window = nullptr;
    int32_t currentFrame = 0;
    bool darkTheme = true;
    std::vector<MeshModel> models;

    // ---- device and swap chain ----
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    VkQueue presentQueue = VK_NULL_HANDLE;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::vector<SwapchainImage> swapchainImages;

    // ---- render targets, command buffers and pipelines ----
    std::vector<VkFramebuffer> framebuffers;
    std::vector<VkCommandBuffer> drawCommandBuffers;
    std::vector<VkCommandBuffer> guiCommandBuffers;
    // Recorded and submitted instead of drawCommandBuffers with ray tracing.
    std::vector<VkCommandBuffer> rayTracingCommandBuffers;
    VkCommandBuffer guiUploadCommandBuffer = VK_NULL_HANDLE;
    std::vector<VkFramebuffer> guiFramebuffers;
    std::vector<VkImage> colorBufferImages;
    std::vector<VkDeviceMemory> colorBufferMemory;
    std::vector<VkImageView> colorBufferViews;
    std::vector<VkImage> depthBufferImages;
    std::vector<VkDeviceMemory> depthBufferMemory;
    std::vector<VkImageView> depthBufferViews;
    VkSampler textureSampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout uboSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout textureSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout inputSetLayout = VK_NULL_HANDLE;
    VkPushConstantRange modelPushConstantRange = {};
    VkDescriptorPool uboDescriptorPool = VK_NULL_HANDLE;
    VkDescriptorPool textureDescriptorPool = VK_NULL_HANDLE;
    VkDescriptorPool inputDescriptorPool = VK_NULL_HANDLE;
    VkDescriptorPool guiDescriptorPool = VK_NULL_HANDLE;
    std::vector<VkDescriptorSet> uboDescriptorSets;
    std::vector<VkDescriptorSet> textureDescriptorSets;
    std::vector<VkDescriptorSet> inputDescriptorSets;
    std::vector<VkBuffer> uniformBuffers;
    std::vector<VkImage> textureImages;
    std::vector<VkDeviceMemory> textureImageMemory;
    std::vector<VkImageView> textureImageViews;
    uint32_t mipLevels = 16;
    VkPipeline scenePipeline = VK_NULL_HANDLE;
    VkPipelineLayout scenePipelineLayout = VK_NULL_HANDLE;
    VkPipeline compositePipeline = VK_NULL_HANDLE;
    VkPipelineLayout compositePipelineLayout = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkRenderPass guiRenderPass = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandPool guiCommandPool = VK_NULL_HANDLE;
    std::vector<VkSemaphore> imageAvailableSemaphores;
    std::vector<VkSemaphore> renderFinishedSemaphores;
    std::vector<VkFence> inFlightFences;
    std::vector<VmaAllocation> uniformBufferAllocations;

    // ---- uploads shared by the loads of one unchanged file ----
    // By path as loaded (model path; texture folder and file name).
    std::unordered_map<std::string, ModelFileUpload> modelFiles;
    std::unordered_map<std::string, TextureFileUpload> textureFiles;
    // Per texture id: the texture whose entries of the three image lists hold
    // the image it draws (itself, or an earlier texture of the same file)...
    std::vector<int32_t> textureImageSource;
    // ...and, for a texture that holds an image, how many textures draw it.
    std::vector<uint32_t> textureImageUsers;

    // ---- bookkeeping of the frame and of the clean-up ----
    // The chosen device's queue families, found once with the logical device.
    QueueFamilyIndices queueFamilies;
    // The slot fence of the submission that last used each swap-chain image:
    // an image's command buffers are re-recorded only once it has signalled.
    std::vector<VkFence> imagesInFlight;
    // Set while the swap chain needs rebuilding; a recreation that failed is
    // retried by the next frame.
    bool swapchainRecreatePending = false;
    // Set through coverScene for the frame being drawn.
    bool sceneCovered = false;
    // Set by the window system's size and minimise events (watchWindowSize).
    bool framebufferResized = false;
    bool cleanedUp = false;
    bool imguiContextMade = false;
    bool imguiGlfwReady = false;
    bool imguiVulkanReady = false;

private:
    void createAttachmentImages(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                                std::vector<VkImage>& images, std::vector<VkDeviceMemory>& memory,
                                std::vector<VkImageView>& views);
    VkDescriptorPool makeUboDescriptorPool();
    VkDescriptorPool makeInputDescriptorPool();
    void releaseAcquiredImage(uint32_t imageIndex);
    void recordScene(VkCommandBuffer draw, uint32_t imageIndex);
    void recordCoveredScene(VkCommandBuffer draw, uint32_t imageIndex);
    int32_t shareTextureImage(int32_t source);
    void replaceSlotFence(int32_t slot);
};

// Layout transitions of textures use this range; set at the start of init.
extern VkImageSubresourceRange colorSubresourceRange;

// The settings of the one texture sampler that every texture set reads through.
VkSamplerCreateInfo textureSamplerInfo();
// Binding 0 of a texture set: `view`, in shader-read layout, through `sampler`.
void writeTextureSet(VkDevice device, VkDescriptorSet set, VkImageView view, VkSampler sampler);
