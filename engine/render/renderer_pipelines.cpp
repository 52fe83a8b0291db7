// The fixed drawing machinery: descriptor-set layouts, the push-constant
// range, the scene and composite pipelines, command pools and buffers, the
// per-slot semaphores and fences, the texture sampler, the per-image uniform
// buffers, the descriptor pools and sets, and the user-interface library.
#include "engine/render/renderer.h"

#include "engine/render/editor_theme.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/vk_check.h"
#include "platform/platform.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <stdexcept>

namespace {

// The number of frame slots, each with its own two semaphores and a fence. It is independent of
// how many swap-chain images exist.
constexpr uint32_t kFramesInFlight = 2;
// This value is both the descriptor count and the maxSets of the texture pool. That gives exactly
// one combined image sampler per set, matching textureSetLayout.
constexpr uint32_t kMaxTextureSets = 500000;
constexpr const char* kFontPath = "fonts/Cousine-Regular.ttf";

// Builds a layout from the caller's binding array, which only has to stay alive for the duration
// of the call. A failing create goes to vkCheck with the given message.
VkDescriptorSetLayout makeSetLayout(VkDevice device, const VkDescriptorSetLayoutBinding* bindings,
                                    uint32_t count)
{
    VkDescriptorSetLayoutCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    createInfo.bindingCount = count;
    createInfo.pBindings = bindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    vkCheck(vkCreateDescriptorSetLayout(device, &createInfo, nullptr, &layout),
            "Failed to create a Descriptor Set Layout!");
    return layout;
}

// With flags 0, sets from the pool can only be released by destroying or resetting the whole pool.
// maxSets caps how many sets can be allocated, and each size caps the descriptors of its type
// across all of them.
VkDescriptorPool makePool(VkDevice device, const VkDescriptorPoolSize* sizes, uint32_t sizeCount,
                          uint32_t maxSets, VkDescriptorPoolCreateFlags flags)
{
    VkDescriptorPoolCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    createInfo.flags = flags;
    createInfo.maxSets = maxSets;
    createInfo.poolSizeCount = sizeCount;
    createInfo.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    vkCheck(vkCreateDescriptorPool(device, &createInfo, nullptr, &pool),
            "Failed to create a Descriptor Pool!");
    return pool;
}

// `count` sets of one layout, allocated in one call.
std::vector<VkDescriptorSet> allocateSets(VkDevice device, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                                          size_t count, const char* failure)
{
    // The layout is repeated count times because the allocate call reads one layout per set from
    // pSetLayouts. One call yields count sets, all shaped alike.
    std::vector<VkDescriptorSetLayout> layouts(count, layout);
    std::vector<VkDescriptorSet> sets(count, VK_NULL_HANDLE);
    VkDescriptorSetAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.descriptorPool = pool;
    allocateInfo.descriptorSetCount = static_cast<uint32_t>(count);
    allocateInfo.pSetLayouts = layouts.data();
    vkCheck(vkAllocateDescriptorSets(device, &allocateInfo, sets.data()), failure);
    return sets;
}

// Shader modules that are destroyed however the pipeline step ends.
struct ShaderPair {
    // The device must be filled in before either module is made, because the destructor passes it
    // to vkDestroyShaderModule. The modules may go once the pipeline exists, since Vulkan does not
    // need them after creation.
    VkDevice device = VK_NULL_HANDLE;
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    ~ShaderPair()
    {
        if (vertex != VK_NULL_HANDLE) {
            vkDestroyShaderModule(device, vertex, nullptr);
        }
        if (fragment != VK_NULL_HANDLE) {
            vkDestroyShaderModule(device, fragment, nullptr);
        }
    }
};

// Holds only what differs between the scene and composite pipelines. Its pointers must stay valid
// until makeGraphicsPipeline returns.
struct PipelineDescription {
    const ShaderPair* shaders;
    const VkPipelineVertexInputStateCreateInfo* vertexInput;
    VkBool32 depthWrite;
    VkPipelineLayout layout;
    VkRenderPass renderPass;
    uint32_t subpass;
};

// All other state is fixed for both pipelines: triangle lists, filled polygons, back-face culling,
// one sample, a depth test with LESS, and alpha blending into a single colour attachment.
VkPipeline makeGraphicsPipeline(VkDevice device, const PipelineDescription& description)
{
    // Both stages enter their SPIR-V modules at a function named main.
    std::array<VkPipelineShaderStageCreateInfo, 2> stages = {};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = description.shaders->vertex;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = description.shaders->fragment;
    stages[1].pName = "main";

    VkPipelineInputAssemblyStateCreateInfo inputAssembly = {};
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    inputAssembly.primitiveRestartEnable = VK_FALSE;

    // Viewport and scissor are fixed: both pipelines are rebuilt with the
    // swap chain.
    VkViewport viewport = {};
    viewport.x = 0.0f;
    viewport.y = 0.0f;
    viewport.width = static_cast<float>(swapchainExtent.width);
    viewport.height = static_cast<float>(swapchainExtent.height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    VkRect2D scissor = {{0, 0}, swapchainExtent};
    VkPipelineViewportStateCreateInfo viewportState = {};
    viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewportState.viewportCount = 1;
    viewportState.pViewports = &viewport;
    viewportState.scissorCount = 1;
    viewportState.pScissors = &scissor;

    VkPipelineRasterizationStateCreateInfo rasterizer = {};
    rasterizer.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rasterizer.depthClampEnable = VK_FALSE;
    rasterizer.rasterizerDiscardEnable = VK_FALSE;
    rasterizer.polygonMode = VK_POLYGON_MODE_FILL;
    rasterizer.lineWidth = 1.0f;
    // With counter-clockwise front faces, triangles that appear clockwise on screen are dropped.
    // Model winding must follow this rule, or the visible side of a model disappears.
    rasterizer.cullMode = VK_CULL_MODE_BACK_BIT;
    rasterizer.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    rasterizer.depthBiasEnable = VK_FALSE;

    VkPipelineMultisampleStateCreateInfo multisampling = {};
    multisampling.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisampling.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    multisampling.sampleShadingEnable = VK_FALSE;

    VkPipelineDepthStencilStateCreateInfo depthStencil = {};
    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depthStencil.depthTestEnable = VK_TRUE;
    depthStencil.depthWriteEnable = description.depthWrite;
    // LESS discards a fragment whose depth equals the stored one. For example, a second draw at
    // exactly depth 0.5 over 0.5 leaves the first result in place.
    depthStencil.depthCompareOp = VK_COMPARE_OP_LESS;
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.stencilTestEnable = VK_FALSE;

    VkPipelineColorBlendAttachmentState blendAttachment = {};
    // Colour is mixed as src·a + dst·(1−a). For example, a source alpha of 0.25 gives 0.25 of the
    // new colour plus 0.75 of what was there.
    blendAttachment.blendEnable = VK_TRUE;
    blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blendAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
    // The factors ONE and ZERO store the source alpha unchanged, whatever the destination held. A
    // fragment with alpha 0.25 writes 0.25.
    blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blendAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
    blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                     VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo colorBlending = {};
    colorBlending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colorBlending.logicOpEnable = VK_FALSE;
    colorBlending.attachmentCount = 1;
    colorBlending.pAttachments = &blendAttachment;

    VkGraphicsPipelineCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    createInfo.stageCount = static_cast<uint32_t>(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = description.vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pViewportState = &viewportState;
    createInfo.pRasterizationState = &rasterizer;
    createInfo.pMultisampleState = &multisampling;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlending;
    createInfo.pDynamicState = nullptr;
    createInfo.layout = description.layout;
    createInfo.renderPass = description.renderPass;
    createInfo.subpass = description.subpass;
    createInfo.basePipelineHandle = VK_NULL_HANDLE;
    // Index -1 together with a null base handle means the pipeline derives from no other.
    createInfo.basePipelineIndex = -1;

    VkPipeline pipeline = VK_NULL_HANDLE;
    vkCheck(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &createInfo, nullptr, &pipeline),
            "Failed to create a Graphics Pipeline!");
    return pipeline;
}

} // namespace

// ---- descriptor-set layouts and push constants ----------------------------------

void Renderer::createDescriptorSetLayouts()
{
    // Set 0 of the scene pipeline: one uniform buffer at binding 0, seen only by the vertex stage,
    // which createDescriptorSets points at each image's ViewProjection block.
    VkDescriptorSetLayoutBinding uboBinding = {};
    uboBinding.binding = 0;
    uboBinding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    uboBinding.descriptorCount = 1;
    uboBinding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    uboSetLayout = makeSetLayout(device, &uboBinding, 1);

    // Set 1 of the scene pipeline: one combined image sampler for the fragment stage. Each texture
    // set holds exactly one of these, which is why the texture pool's descriptor count equals its
    // set count.
    VkDescriptorSetLayoutBinding textureBinding = {};
    textureBinding.binding = 0;
    textureBinding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    textureBinding.descriptorCount = 1;
    textureBinding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    textureSetLayout = makeSetLayout(device, &textureBinding, 1);

    // Binding 0 is the colour input attachment and binding 1 the depth one.
    // createInputDescriptorSets writes colorBufferViews to binding 0 and depthBufferViews to
    // binding 1, so the two orders must agree.
    std::array<VkDescriptorSetLayoutBinding, 2> inputBindings = {};
    for (uint32_t i = 0; i < inputBindings.size(); ++i) {
        inputBindings[i].binding = i;
        inputBindings[i].descriptorType = VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
        inputBindings[i].descriptorCount = 1;
        inputBindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    inputSetLayout = makeSetLayout(device, inputBindings.data(), static_cast<uint32_t>(inputBindings.size()));
}

void Renderer::createPushConstantRange()
{
    // A single 64-byte matrix at offset 0 for the vertex stage. The scene pipeline layout takes
    // this member by address, so it must be filled before createGraphicsPipelines runs.
    modelPushConstantRange.stageFlags = VK_SHADER_STAGE_VERTEX_BIT;
    modelPushConstantRange.offset = 0;
    modelPushConstantRange.size = sizeof(glm::mat4);
}

// ---- pipelines ------------------------------------------------------------------

void Renderer::createGraphicsPipelines()
{
    // Scene pipeline: models into the colour and depth buffers (subpass 0).
    {
        ShaderPair shaders;
        shaders.device = device;
        std::vector<char> vertexCode = readFile("Shaders/vert.spv");
        std::vector<char> fragmentCode = readFile("Shaders/frag.spv");
        shaders.vertex = createShaderModule(device, vertexCode);
        shaders.fragment = createShaderModule(device, fragmentCode);

        // The position in this array fixes the set numbers: uboSetLayout becomes set 0 and
        // textureSetLayout set 1. Bind calls must use the same numbers.
        std::array<VkDescriptorSetLayout, 2> setLayouts = {uboSetLayout, textureSetLayout};
        VkPipelineLayoutCreateInfo layoutInfo = {};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.setLayoutCount = static_cast<uint32_t>(setLayouts.size());
        layoutInfo.pSetLayouts = setLayouts.data();
        layoutInfo.pushConstantRangeCount = 1;
        layoutInfo.pPushConstantRanges = &modelPushConstantRange;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        vkCheck(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout),
                "Failed to create Pipeline Layout!");
        // The layout is kept in the member before the pipeline is built, so
        // destroyGraphicsPipelines can release it even if the pipeline step throws.
        scenePipelineLayout = layout;

        // The 100-byte vertex record of the model loader.
        VkVertexInputBindingDescription binding = {0, 100, VK_VERTEX_INPUT_RATE_VERTEX};
        // Offsets are read against a 100-byte stride. The last attribute starts at 84 and is 16
        // bytes long, so it ends exactly at 100. Bytes 44 to 67 are not read by this pipeline. The
        // SINT attribute at location 20 must be declared as an integer vector in the vertex
        // shader.
        std::array<VkVertexInputAttributeDescription, 6> attributes = {{
            {0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
            {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12},
            {2, 0, VK_FORMAT_R32G32_SFLOAT, 24},
            {3, 0, VK_FORMAT_R32G32B32_SFLOAT, 32},
            {20, 0, VK_FORMAT_R32G32B32A32_SINT, 68},
            {21, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 84},
        }};
        VkPipelineVertexInputStateCreateInfo vertexInput = {};
        vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
        vertexInput.vertexBindingDescriptionCount = 1;
        vertexInput.pVertexBindingDescriptions = &binding;
        vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
        vertexInput.pVertexAttributeDescriptions = attributes.data();

        // The scene pipeline writes depth and draws in subpass 0 of renderPass.
        scenePipeline = makeGraphicsPipeline(
            device, {&shaders, &vertexInput, VK_TRUE, scenePipelineLayout, renderPass, 0});
    }

    // The shadow shaders are shipped and must be present, though unused.
    readFile("Shaders/shadow_vert.spv");
    readFile("Shaders/shadow_frag.spv");

    // Composite pipeline: a full-screen triangle reading both buffers (subpass 1).
    {
        ShaderPair shaders;
        shaders.device = device;
        std::vector<char> vertexCode = readFile("Shaders/second_vert.spv");
        std::vector<char> fragmentCode = readFile("Shaders/second_frag.spv");
        shaders.vertex = createShaderModule(device, vertexCode);
        shaders.fragment = createShaderModule(device, fragmentCode);

        VkPipelineLayoutCreateInfo layoutInfo = {};
        layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
        layoutInfo.setLayoutCount = 1;
        layoutInfo.pSetLayouts = &inputSetLayout;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        vkCheck(vkCreatePipelineLayout(device, &layoutInfo, nullptr, &layout),
                "Failed to create a Pipeline Layout!");
        compositePipelineLayout = layout;

        // No bindings and no attributes, so no vertex buffer is read. The vertex shader must build
        // its positions from the vertex index alone.
        VkPipelineVertexInputStateCreateInfo vertexInput = {};
        vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;

        // The composite pipeline keeps the LESS depth test but never writes depth, and it runs in
        // subpass 1 of the same render pass.
        compositePipeline = makeGraphicsPipeline(
            device, {&shaders, &vertexInput, VK_FALSE, compositePipelineLayout, renderPass, 1});
    }
}

// Each pipeline is destroyed before the layout it was built with.
void Renderer::destroyGraphicsPipelines()
{
    destroyHandle(device, compositePipeline, vkDestroyPipeline);
    destroyHandle(device, compositePipelineLayout, vkDestroyPipelineLayout);
    destroyHandle(device, scenePipeline, vkDestroyPipeline);
    destroyHandle(device, scenePipelineLayout, vkDestroyPipelineLayout);
}

// ---- command pools and buffers --------------------------------------------------

void Renderer::createCommandPools()
{
    // Both pools serve the graphics queue family. Keeping the user-interface buffers in their own
    // pool means freeCommandBuffers can return each group to the pool it came from.
    commandPool = createCommandPool(device, queueFamilies.graphicsFamily);
    guiCommandPool = createCommandPool(device, queueFamilies.graphicsFamily);
}

void Renderer::destroyCommandPools()
{
    // Destroying a pool frees every command buffer allocated from it.
    destroyHandle(device, commandPool, vkDestroyCommandPool);
    destroyHandle(device, guiCommandPool, vkDestroyCommandPool);
    // These handles died with their pools. Emptying the vectors stops a later freeCommandBuffers
    // from freeing them a second time, because it skips empty vectors and a null upload buffer.
    drawCommandBuffers.clear();
    guiCommandBuffers.clear();
    rayTracingCommandBuffers.clear();
    guiUploadCommandBuffer = VK_NULL_HANDLE;
}

void Renderer::createCommandBuffers()
{
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;

    // One draw buffer per framebuffer, so index i records the work for swap-chain image i.
    std::vector<VkCommandBuffer> draw(framebuffers.size(), VK_NULL_HANDLE);
    allocateInfo.commandPool = commandPool;
    allocateInfo.commandBufferCount = static_cast<uint32_t>(draw.size());
    vkCheck(vkAllocateCommandBuffers(device, &allocateInfo, draw.data()),
            "Failed to allocate draw Command Buffers!");
    drawCommandBuffers = draw;

    // The single upload buffer is used once, by initImGui, to record the font-texture copy. It
    // must therefore be allocated before initImGui runs.
    VkCommandBuffer upload = VK_NULL_HANDLE;
    allocateInfo.commandPool = guiCommandPool;
    allocateInfo.commandBufferCount = 1;
    vkCheck(vkAllocateCommandBuffers(device, &allocateInfo, &upload),
            "Failed to allocate gui (single time) Command Buffers!");
    guiUploadCommandBuffer = upload;

    std::vector<VkCommandBuffer> gui(framebuffers.size(), VK_NULL_HANDLE);
    allocateInfo.commandPool = guiCommandPool;
    allocateInfo.commandBufferCount = static_cast<uint32_t>(gui.size());
    vkCheck(vkAllocateCommandBuffers(device, &allocateInfo, gui.data()),
            "Failed to allocate gui Command Buffers!");
    guiCommandBuffers = gui;

    // Ray-tracing buffers exist only when rayTracingEnabled is set. They come from commandPool,
    // and freeCommandBuffers returns them there.
    if (rayTracingEnabled) {
        std::vector<VkCommandBuffer> traced(framebuffers.size(), VK_NULL_HANDLE);
        allocateInfo.commandPool = commandPool;
        allocateInfo.commandBufferCount = static_cast<uint32_t>(traced.size());
        vkCheck(vkAllocateCommandBuffers(device, &allocateInfo, traced.data()),
                "Failed to allocate draw Command Buffers!");
        rayTracingCommandBuffers = traced;
    }
}

// Each group is handed back to the pool it was allocated from, while the pools themselves stay
// alive. Because every branch checks for emptiness or a null handle and then clears, a second call
// does nothing.
void Renderer::freeCommandBuffers()
{
    if (!drawCommandBuffers.empty()) {
        vkFreeCommandBuffers(device, commandPool, static_cast<uint32_t>(drawCommandBuffers.size()),
                             drawCommandBuffers.data());
        drawCommandBuffers.clear();
    }
    if (guiUploadCommandBuffer != VK_NULL_HANDLE) {
        vkFreeCommandBuffers(device, guiCommandPool, 1, &guiUploadCommandBuffer);
        guiUploadCommandBuffer = VK_NULL_HANDLE;
    }
    if (!guiCommandBuffers.empty()) {
        vkFreeCommandBuffers(device, guiCommandPool, static_cast<uint32_t>(guiCommandBuffers.size()),
                             guiCommandBuffers.data());
        guiCommandBuffers.clear();
    }
    if (!rayTracingCommandBuffers.empty()) {
        vkFreeCommandBuffers(device, commandPool, static_cast<uint32_t>(rayTracingCommandBuffers.size()),
                             rayTracingCommandBuffers.data());
        rayTracingCommandBuffers.clear();
    }
}

// ---- texture sampler ------------------------------------------------------------

VkSamplerCreateInfo textureSamplerInfo()
{
    // Linear filtering with REPEAT addressing, so texture coordinates outside 0..1 wrap around.
    // For example, u = 1.25 samples like u = 0.25.
    VkSamplerCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    createInfo.magFilter = VK_FILTER_LINEAR;
    createInfo.minFilter = VK_FILTER_LINEAR;
    createInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    createInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    createInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    createInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    createInfo.mipLodBias = 0.0f;
    // Enabling anisotropy requires the device to have been created with the samplerAnisotropy
    // feature.
    createInfo.anisotropyEnable = VK_TRUE;
    createInfo.maxAnisotropy = 16.0f;
    createInfo.compareEnable = VK_FALSE;
    createInfo.compareOp = VK_COMPARE_OP_NEVER;
    createInfo.minLod = 0.0f;
    // Setting minLod and maxLod both to 0 clamps sampling to the base mip level, even though the
    // mipmap mode is linear.
    createInfo.maxLod = 0.0f;
    createInfo.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
    createInfo.unnormalizedCoordinates = VK_FALSE;
    return createInfo;
}

void Renderer::createTextureSampler()
{
    const VkSamplerCreateInfo createInfo = textureSamplerInfo();
    VkSampler made = VK_NULL_HANDLE;
    vkCheck(vkCreateSampler(device, &createInfo, nullptr, &made), "Filed to create a Texture Sampler!");
    textureSampler = made;
}

void Renderer::destroyTextureSampler()
{
    destroyHandle(device, textureSampler, vkDestroySampler);
}

// ---- uniform buffers ------------------------------------------------------------

void Renderer::createUniformBuffers()
{
    // Grows only: the buffers outlive swap-chain recreations, and a new swap
    // chain with more images than before needs a block for each.
    while (uniformBuffers.size() < swapchainImages.size()) {
        // Each block holds one ViewProjection in CPU-only VMA memory. Example: if 3 images grow to
        // 4, one block is added; if they later shrink to 2, all 4 blocks are kept.
        VkBuffer buffer = VK_NULL_HANDLE;
        VmaAllocation allocation = nullptr;
        createBuffer(sizeof(ViewProjection), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                     VMA_MEMORY_USAGE_CPU_ONLY, buffer, allocation);
        // Buffers and allocations are pushed in pairs, so index i of both vectors describes the
        // same block. destroyUniformBuffers relies on this pairing.
        uniformBuffers.push_back(buffer);
        uniformBufferAllocations.push_back(allocation);
    }
}

void Renderer::destroyUniformBuffers()
{
    for (size_t i = 0; i < uniformBuffers.size(); ++i) {
        // vmaDestroyBuffer releases the buffer and its memory together. Both vectors are then
        // emptied, so the next createUniformBuffers starts again from zero.
        vmaDestroyBuffer(memoryAllocator, uniformBuffers[i],
                         i < uniformBufferAllocations.size() ? uniformBufferAllocations[i] : nullptr);
    }
    uniformBuffers.clear();
    uniformBufferAllocations.clear();
}

// ---- descriptor pools and sets --------------------------------------------------

// The two pools whose sets refer to per-image objects are remade with the
// swap chain; they count what exists when they are made.
VkDescriptorPool Renderer::makeUboDescriptorPool()
{
    // The descriptor count is uniformBuffers.size(), which is never below the image count after
    // createUniformBuffers. For example, 4 blocks and 3 images give 4 descriptors for 3 sets.
    VkDescriptorPoolSize size = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, static_cast<uint32_t>(uniformBuffers.size())};
    return makePool(device, &size, 1, static_cast<uint32_t>(swapchainImages.size()), 0);
}

VkDescriptorPool Renderer::makeInputDescriptorPool()
{
    // Each set needs one colour and one depth input attachment, so the pool gets one of each per
    // view. With 3 images, that is 3 + 3 descriptors for 3 sets.
    std::array<VkDescriptorPoolSize, 2> sizes = {{
        {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, static_cast<uint32_t>(colorBufferViews.size())},
        {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, static_cast<uint32_t>(depthBufferViews.size())},
    }};
    return makePool(device, sizes.data(), static_cast<uint32_t>(sizes.size()),
                    static_cast<uint32_t>(swapchainImages.size()), 0);
}

void Renderer::createDescriptorPools()
{
    uboDescriptorPool = makeUboDescriptorPool();

    // The texture pool is made once here and is not remade with the swap chain.
    VkDescriptorPoolSize textureSize = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kMaxTextureSets};
    textureDescriptorPool = makePool(device, &textureSize, 1, kMaxTextureSets, 0);

    inputDescriptorPool = makeInputDescriptorPool();

    // Eleven types with 1000 descriptors each; maxSets of 11000 equals 11 × 1000. The free flag
    // lets the user-interface library release its sets one at a time.
    std::array<VkDescriptorPoolSize, 11> guiSizes = {{
        {VK_DESCRIPTOR_TYPE_SAMPLER, 1000},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1000},
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1000},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1000},
        {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 1000},
        {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 1000},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1000},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1000},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1000},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1000},
        {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 1000},
    }};
    guiDescriptorPool = makePool(device, guiSizes.data(), static_cast<uint32_t>(guiSizes.size()), 11000,
                                 VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT);
}

// The texture and user-interface pools, and the set layouts, stay until the
// renderer's clean-up (renderer.cpp), which releases them in its own order.
void Renderer::createSwapchainDescriptorPools()
{
    // Only the two per-image pools are remade, counting the uniform buffers and views that exist
    // at this moment. Both must therefore be current before this call.
    uboDescriptorPool = makeUboDescriptorPool();
    inputDescriptorPool = makeInputDescriptorPool();
}

void Renderer::destroySwapchainDescriptorPools()
{
    // Destroying a pool frees the sets allocated from it.
    destroyHandle(device, uboDescriptorPool, vkDestroyDescriptorPool);
    // The handles in this vector were freed along with the pool, so the vector is emptied to keep
    // them from being used.
    uboDescriptorSets.clear();
    destroyHandle(device, inputDescriptorPool, vkDestroyDescriptorPool);
    inputDescriptorSets.clear();
}

void Renderer::createDescriptorSets()
{
    // One set per swap-chain image. This requires uniformBuffers to hold at least count blocks and
    // the pool to have been made after them.
    size_t count = swapchainImages.size();
    uboDescriptorSets.clear();
    uboDescriptorSets = allocateSets(device, uboDescriptorPool, uboSetLayout, count,
                                     "Failed to allocate Descriptor Sets!");

    for (size_t i = 0; i < count; ++i) {
        // Each set covers one whole ViewProjection block starting at offset 0. Any extra blocks
        // beyond the image count get no set.
        VkDescriptorBufferInfo bufferInfo = {uniformBuffers[i], 0, sizeof(ViewProjection)};
        VkWriteDescriptorSet write = {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = uboDescriptorSets[i];
        write.dstBinding = 0;
        write.dstArrayElement = 0;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.descriptorCount = 1;
        write.pBufferInfo = &bufferInfo;
        vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    }
}

void Renderer::createInputDescriptorSets()
{
    size_t count = swapchainImages.size();
    inputDescriptorSets = allocateSets(device, inputDescriptorPool, inputSetLayout, count,
                                       "Failed to allocate Input Attachment Descriptor Sets!");

    for (size_t i = 0; i < count; ++i) {
        // Input attachments are read without a sampler, so the sampler is null. The layout given
        // here must be the one the images are in when subpass 1 reads them.
        VkDescriptorImageInfo colorInfo = {VK_NULL_HANDLE, colorBufferViews[i],
                                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkDescriptorImageInfo depthInfo = {VK_NULL_HANDLE, depthBufferViews[i],
                                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        std::array<VkWriteDescriptorSet, 2> writes = {};
        for (uint32_t binding = 0; binding < writes.size(); ++binding) {
            writes[binding].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[binding].dstSet = inputDescriptorSets[i];
            writes[binding].dstBinding = binding;
            writes[binding].dstArrayElement = 0;
            writes[binding].descriptorType = VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
            writes[binding].descriptorCount = 1;
        }
        // The colour view goes to binding 0 and the depth view to binding 1, matching
        // inputSetLayout.
        writes[0].pImageInfo = &colorInfo;
        writes[1].pImageInfo = &depthInfo;
        vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
    }
}

// ---- synchronisation ------------------------------------------------------------

void Renderer::createSynchronization()
{
    // assign resizes all three vectors to the slot count. The loop below can then store into index
    // i directly.
    imageAvailableSemaphores.assign(kFramesInFlight, VK_NULL_HANDLE);
    renderFinishedSemaphores.assign(kFramesInFlight, VK_NULL_HANDLE);
    inFlightFences.assign(kFramesInFlight, VK_NULL_HANDLE);

    VkSemaphoreCreateInfo semaphoreInfo = {};
    semaphoreInfo.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    // Signalled, so the first wait on each frame slot returns at once.
    VkFenceCreateInfo fenceInfo = {};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;

    for (uint32_t i = 0; i < kFramesInFlight; ++i) {
        VkSemaphore imageAvailable = VK_NULL_HANDLE;
        VkSemaphore renderFinished = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        vkCheck(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &imageAvailable),
                "Failed to create a Semaphore and/or Fence!");
        imageAvailableSemaphores[i] = imageAvailable;
        vkCheck(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &renderFinished),
                "Failed to create a Semaphore and/or Fence!");
        renderFinishedSemaphores[i] = renderFinished;
        vkCheck(vkCreateFence(device, &fenceInfo, nullptr, &fence),
                "Failed to create a Semaphore and/or Fence!");
        inFlightFences[i] = fence;
    }
}

void Renderer::destroySynchronization()
{
    // The loop walks the fences but also indexes the semaphore vectors. It relies on
    // createSynchronization having sized all three to the same count.
    for (size_t i = 0; i < inFlightFences.size(); ++i) {
        destroyHandle(device, renderFinishedSemaphores[i], vkDestroySemaphore);
        destroyHandle(device, imageAvailableSemaphores[i], vkDestroySemaphore);
        destroyHandle(device, inFlightFences[i], vkDestroyFence);
    }
    renderFinishedSemaphores.clear();
    imageAvailableSemaphores.clear();
    inFlightFences.clear();
    // These entries pointed at fences that no longer exist. Resetting them to null means none is
    // waited on later, while the vector keeps its size.
    std::fill(imagesInFlight.begin(), imagesInFlight.end(), VK_NULL_HANDLE);
}

// ---- user-interface library -----------------------------------------------------

namespace {

// Font files store integers most significant byte first. For example, the bytes 00 01 00 00 read
// as 65536.
uint32_t bigEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t bigEndian16(const unsigned char* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

} // namespace

// Returns true only if every table-directory entry lies inside the buffer, the fixed-size tables
// are long enough, and the cmap's subtable records fit. Only then does the library's own parse get
// to run.
bool isUsableFontFile(const std::vector<char>& bytes)
{
    // The library's font reader trusts the file's table directory; every
    // offset it follows is checked here first.
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint64_t size = bytes.size();
    // An empty vector, as left by a failed read, has size 0 and stops here before any byte is
    // touched.
    if (size < 16) {
        return false;
    }
    // A negative result means the library found no font at index 0.
    const int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (offset < 0 || uint64_t(offset) + 12 > size) {
        return false;
    }
    // The table count is the 16-bit field at byte 4 of the 12-byte header that starts the font.
    const uint32_t tableCount = bigEndian16(data + offset + 4);
    // Each directory entry is 16 bytes long. For example, 10 tables at offset 0 need 12 + 160 =
    // 172 bytes.
    if (uint64_t(offset) + 12 + 16 * uint64_t(tableCount) > size) {
        return false;
    }
    // The shortest length of the tables whose fixed fields the reader uses.
    const struct {
        const char* tag;
        uint32_t minimum;
    } fixedTables[] = {{"head", 54}, {"hhea", 36}, {"maxp", 6}, {"cmap", 4}};
    for (uint32_t i = 0; i < tableCount; ++i) {
        // Within an entry, the four-byte tag comes first, the table's start is at byte 8 and its
        // length at byte 12.
        const unsigned char* entry = data + offset + 12 + 16 * i;
        const uint64_t start = bigEndian32(entry + 8);
        const uint64_t length = bigEndian32(entry + 12);
        // The sum is done in 64 bits, so two 32-bit fields cannot wrap past the size. For example,
        // a start of 0xFFFFFFF0 with a length of 0x20 is rejected.
        if (start + length > size) {
            return false;
        }
        for (const auto& table : fixedTables) {
            if (std::memcmp(entry, table.tag, 4) == 0 && length < table.minimum) {
                return false;
            }
        }
        // The cmap minimum-length check runs first, so reading at start + 2 stays inside the
        // table. Each encoding record is 8 bytes after a 4-byte header; 3 records need 28 bytes.
        if (std::memcmp(entry, "cmap", 4) == 0 &&
            4 + 8 * uint64_t(bigEndian16(data + start + 2)) > length) {
            return false;
        }
    }
    stbtt_fontinfo info = {};
    // stbtt_InitFont returns 0 when it cannot set up the font, which turns into false here.
    return stbtt_InitFont(&info, data, offset) != 0;
}

// Prerequisites are guiDescriptorPool, guiRenderPass, guiUploadCommandBuffer and the swap-chain
// images. The order is context, layout, style, window back-end, Vulkan back-end, then font upload.
void Renderer::initImGui()
{
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(nullptr);
    // Each ready flag is set right after its step succeeds. If a later step throws, shutdownImGui
    // undoes only the steps that completed.
    imguiContextMade = true;

    // The window layout is read here instead of by the library at the first
    // frame, and only from a regular file: the library's own open of a FIFO
    // would wait for a writer forever. A layout file that is no regular file
    // is neither read nor written.
    ImGuiIO& io = ImGui::GetIO();
    // A null IniFilename means the library neither loads nor saves a window layout. If the read
    // fails for a reason other than notRegular, the name is kept.
    if (io.IniFilename != nullptr) {
        std::string layout;
        platform::FileProblem problem;
        if (platform::readRegularFile(io.IniFilename, layout, problem))
            ImGui::LoadIniSettingsFromMemory(layout.data(), layout.size());
        else if (problem.kind == platform::FileProblem::notRegular)
            io.IniFilename = nullptr;
    }

    // darkTheme chooses between the editor's own style and the library's light colours.
    if (darkTheme) {
        setupEditorTheme();
    } else {
        ImGui::StyleColorsLight();
    }

    // Passing true makes the back-end install its GLFW input callbacks on the window.
    ImGui_ImplGlfw_InitForVulkan(window, true);
    imguiGlfwReady = true;

    ImGui_ImplVulkan_InitInfo initInfo = {};
    initInfo.Instance = instance;
    initInfo.PhysicalDevice = physicalDevice;
    initInfo.Device = device;
    initInfo.QueueFamily = static_cast<uint32_t>(queueFamilies.graphicsFamily);
    initInfo.Queue = graphicsQueue;
    initInfo.PipelineCache = VK_NULL_HANDLE;
    initInfo.DescriptorPool = guiDescriptorPool;
    initInfo.Subpass = 0;
    // Both counts are set to the current number of swap-chain images.
    initInfo.MinImageCount = static_cast<uint32_t>(swapchainImages.size());
    initInfo.ImageCount = static_cast<uint32_t>(swapchainImages.size());
    initInfo.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    initInfo.Allocator = nullptr;
    initInfo.CheckVkResultFn = nullptr;
    // The back-end draws in subpass 0 of guiRenderPass, with the sets it allocates taken from
    // guiDescriptorPool.
    if (!ImGui_ImplVulkan_Init(&initInfo, guiRenderPass)) {
        throw std::runtime_error("failed to initialise the user-interface Vulkan back-end!");
    }
    imguiVulkanReady = true;

    // The library aborts on a font file it cannot open or parse: look first,
    // and keep its built-in font when the file is missing or broken. The
    // bytes that were checked are the ones handed over, so the file is read
    // once.
    std::vector<char> fontBytes;
    // A failed read is swallowed and leaves fontBytes empty, which isUsableFontFile then rejects.
    try {
        fontBytes = readFile(kFontPath);
    } catch (const std::runtime_error&) {
    }
    if (isUsableFontFile(fontBytes)) {
        // The atlas owns and frees the copy it is given.
        void* fontData = IM_ALLOC(fontBytes.size());
        std::memcpy(fontData, fontBytes.data(), fontBytes.size());
        // The font is added at a size of 16 pixels. It has to be added before CreateFontsTexture,
        // or the atlas would not include it.
        io.Fonts->AddFontFromMemoryTTF(fontData, static_cast<int>(fontBytes.size()), 16.0f);
    } else {
        std::cout << "could not read " << kFontPath << ", using the built-in font" << std::endl;
    }

    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // The one-time upload buffer records the font-atlas copy that
    // ImGui_ImplVulkan_CreateFontsTexture needs.
    vkCheck(vkBeginCommandBuffer(guiUploadCommandBuffer, &beginInfo),
            "failed to start recording single time commands to load fonts!");
    ImGui_ImplVulkan_CreateFontsTexture(guiUploadCommandBuffer);
    vkCheck(vkEndCommandBuffer(guiUploadCommandBuffer),
            "failed to stop recording single time commands to load fonts!");

    VkSubmitInfo submitInfo = {};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.commandBufferCount = 1;
    submitInfo.pCommandBuffers = &guiUploadCommandBuffer;
    // No fence is given; vkDeviceWaitIdle on the next line is what waits for the copy to finish.
    vkCheck(vkQueueSubmit(graphicsQueue, 1, &submitInfo, VK_NULL_HANDLE),
            "failed to submit gui command buffer!");
    vkCheck(vkDeviceWaitIdle(device), "failed to wait for GPU execution to finish!");
    // The upload objects can only be released after the wait, because the GPU reads them until the
    // copy completes.
    ImGui_ImplVulkan_DestroyFontUploadObjects();
}

// Teardown runs in reverse order of initImGui. Each step runs only if its flag is set and then
// clears the flag, so a repeat call does nothing.
void Renderer::shutdownImGui()
{
    if (imguiVulkanReady) {
        ImGui_ImplVulkan_Shutdown();
        imguiVulkanReady = false;
    }
    if (imguiGlfwReady) {
        ImGui_ImplGlfw_Shutdown();
        imguiGlfwReady = false;
    }
    if (imguiContextMade) {
        ImGui::DestroyContext(nullptr);
        imguiContextMade = false;
    }
}
