// Render passes, the per-image colour and depth buffers, and framebuffers.
// The main pass draws the scene into the off-screen buffers (subpass 0) and
// composites them into the swap-chain image (subpass 1); the user-interface
// pass then loads that image, draws the editor and hands it to presentation.
#include "engine/render/renderer.h"

#include "engine/render/vk_check.h"

#include <array>

// There is only one candidate, so the colour buffers are R8G8B8A8 unorm, checked for storage-image
// support under optimal tiling.
VkFormat Renderer::colorBufferFormat()
{
    return chooseSupportedFormat({VK_FORMAT_R8G8B8A8_UNORM}, VK_IMAGE_TILING_OPTIMAL,
                                 VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT);
}

// Candidates are handed over in this order: 32-bit float depth with stencil, then without stencil,
// then 24-bit depth with stencil.
VkFormat Renderer::depthBufferFormat()
{
    return chooseSupportedFormat(
        {VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT},
        VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

namespace {

// One sample; no attachment of the renderer has stencil worth keeping.
VkAttachmentDescription attachmentDescription(VkFormat format, VkAttachmentLoadOp loadOp,
                                              VkAttachmentStoreOp storeOp, VkImageLayout initialLayout,
                                              VkImageLayout finalLayout)
{
    VkAttachmentDescription description = {};
    description.format = format;
    description.samples = VK_SAMPLE_COUNT_1_BIT;
    description.loadOp = loadOp;
    description.storeOp = storeOp;
    // With don't-care stencil operations, a format that carries stencil (D32S8 or D24S8) neither
    // loads nor keeps it, so no pass can rely on stencil contents.
    description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    description.initialLayout = initialLayout;
    description.finalLayout = finalLayout;
    return description;
}

} // namespace

// ---- main render pass -----------------------------------------------------------

void Renderer::createRenderPass()
{
    // Attachment indices are fixed by this order: 0 is the swap-chain image, 1 the colour buffer,
    // 2 the depth buffer. The references below, the view order in createFramebuffers and the clear
    // values in recordScene (black for 0, clearColor for 1, depth 1.0 for 2) must all keep it.
    std::array<VkAttachmentDescription, 3> attachments = {
        // The swap-chain image: the user-interface pass takes it on from here.
        attachmentDescription(swapchainImageFormat, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE,
                              VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL),
        // The colour and depth buffers live only inside the pass.
        attachmentDescription(colorBufferFormat(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                              VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL),
        attachmentDescription(depthBufferFormat(), VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                              VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL),
    };

    // Subpass 0: the scene into the colour and depth buffers.
    VkAttachmentReference sceneColor = {1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference sceneDepth = {2, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    // Subpass 1: both buffers read as input attachments, written to the image.
    VkAttachmentReference compositeColor = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    // Input attachment 0 of the composite is the colour buffer and 1 the depth buffer. The
    // composite shader's input attachment indices follow this order.
    std::array<VkAttachmentReference, 2> compositeInputs = {{
        {1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {2, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
    }};

    // Value-initialised, so the counts and pointers left unset (resolve, preserve, input
    // attachments of subpass 0) are zero or null.
    std::array<VkSubpassDescription, 2> subpasses = {};
    subpasses[0].pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpasses[0].colorAttachmentCount = 1;
    subpasses[0].pColorAttachments = &sceneColor;
    subpasses[0].pDepthStencilAttachment = &sceneDepth;

    subpasses[1].pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpasses[1].inputAttachmentCount = static_cast<uint32_t>(compositeInputs.size());
    subpasses[1].pInputAttachments = compositeInputs.data();
    subpasses[1].colorAttachmentCount = 1;
    subpasses[1].pColorAttachments = &compositeColor;

    std::array<VkSubpassDependency, 4> dependencies = {};
    // Dependency 0 orders earlier uses of the attachments, ended at bottom of pipe with memory
    // reads, before subpass 0 reads or writes colour at colour output.
    dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[0].dstSubpass = 0;
    dependencies[0].srcStageMask = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[0].srcAccessMask = VK_ACCESS_MEMORY_READ_BIT;
    dependencies[0].dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;

    // Dependency 1 makes subpass 0's colour writes visible to the fragment-shader reads of the
    // input attachments in the composite.
    dependencies[1].srcSubpass = 0;
    dependencies[1].dstSubpass = 1;
    dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT;

    // Dependency 2 finishes subpass 0's colour reads and writes before anything after the pass
    // reads memory.
    dependencies[2].srcSubpass = 0;
    dependencies[2].dstSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[2].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[2].dstStageMask = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    dependencies[2].srcAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dependencies[2].dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;

    // The swap-chain image is first used in subpass 1: its layout change must
    // wait for the image-acquired semaphore (waited at colour output) too.
    dependencies[3].srcSubpass = VK_SUBPASS_EXTERNAL;
    dependencies[3].dstSubpass = 1;
    dependencies[3].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[3].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependencies[3].srcAccessMask = 0;
    dependencies[3].dstAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;

    VkRenderPassCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    createInfo.attachmentCount = static_cast<uint32_t>(attachments.size());
    createInfo.pAttachments = attachments.data();
    createInfo.subpassCount = static_cast<uint32_t>(subpasses.size());
    createInfo.pSubpasses = subpasses.data();
    createInfo.dependencyCount = static_cast<uint32_t>(dependencies.size());
    createInfo.pDependencies = dependencies.data();

    // renderPass is assigned only after vkCheck has returned on the creation result.
    VkRenderPass made = VK_NULL_HANDLE;
    vkCheck(vkCreateRenderPass(device, &createInfo, nullptr, &made), "Failed to create a Render Pass!");
    renderPass = made;
}

void Renderer::destroyRenderPass()
{
    destroyHandle(device, renderPass, vkDestroyRenderPass);
}

// ---- user-interface render pass -------------------------------------------------

void Renderer::createGuiRenderPass()
{
    // LOAD keeps what the main pass composited, or whatever recordCoveredScene left. The initial
    // layout is colour-attachment optimal, so every recording made before this pass must leave the
    // image in that layout. The final layout hands the image to presentForSlot.
    VkAttachmentDescription attachment =
        attachmentDescription(swapchainImageFormat, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);

    VkAttachmentReference reference = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;

    // The pass's colour writes wait at colour output for earlier commands in the queue. Those
    // include the scene buffer submitted ahead of it in the same batch and the image-acquired
    // semaphore wait.
    VkSubpassDependency dependency = {};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.srcAccessMask = 0;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;

    VkRenderPassCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    createInfo.attachmentCount = 1;
    createInfo.pAttachments = &attachment;
    createInfo.subpassCount = 1;
    createInfo.pSubpasses = &subpass;
    createInfo.dependencyCount = 1;
    createInfo.pDependencies = &dependency;

    VkRenderPass made = VK_NULL_HANDLE;
    vkCheck(vkCreateRenderPass(device, &createInfo, nullptr, &made),
            "Failed to create a render pass for gui rendering!");
    guiRenderPass = made;
}

void Renderer::destroyGuiRenderPass()
{
    destroyHandle(device, guiRenderPass, vkDestroyRenderPass);
}

// ---- colour and depth buffers ---------------------------------------------------

// One image with its own memory and a view per swap-chain image, at the
// swap-chain extent. A failure leaves what was made in the lists for the
// clean-up.
void Renderer::createAttachmentImages(VkFormat format, VkImageUsageFlags usage, VkImageAspectFlags aspect,
                                      std::vector<VkImage>& images, std::vector<VkDeviceMemory>& memory,
                                      std::vector<VkImageView>& views)
{
    // There is one set per swap-chain image, so the count follows the swap chain at creation time.
    size_t count = swapchainImages.size();
    // Every entry starts as VK_NULL_HANDLE, so when a later createImage or createImageView fails,
    // the entries not yet made stay null beside those already made.
    images.assign(count, VK_NULL_HANDLE);
    memory.assign(count, VK_NULL_HANDLE);
    views.assign(count, VK_NULL_HANDLE);
    for (size_t i = 0; i < count; ++i) {
        // The image's memory is written through memory[i] before the view is made, so both sit in
        // the lists even if the view creation then fails.
        images[i] = createImage(swapchainExtent.width, swapchainExtent.height, format, VK_IMAGE_TILING_OPTIMAL,
                                usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, memory[i], 1);
        views[i] = createImageView(images[i], format, aspect, 1);
    }
}

void Renderer::createColorBufferImages()
{
    // The usage matches the two roles of the buffer: colour target in subpass 0 and input
    // attachment in subpass 1.
    createAttachmentImages(colorBufferFormat(),
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT,
                           VK_IMAGE_ASPECT_COLOR_BIT, colorBufferImages, colorBufferMemory, colorBufferViews);
}

void Renderer::destroyColorBufferImages()
{
    destroyImages(colorBufferViews, colorBufferImages, colorBufferMemory);
}

void Renderer::createDepthBufferImages()
{
    // The composite reads depth only, even from a format with stencil.
    createAttachmentImages(depthBufferFormat(),
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT,
                           VK_IMAGE_ASPECT_DEPTH_BIT, depthBufferImages, depthBufferMemory, depthBufferViews);
}

void Renderer::destroyDepthBufferImages()
{
    destroyImages(depthBufferViews, depthBufferImages, depthBufferMemory);
}

// ---- framebuffers ---------------------------------------------------------------

namespace {

// Width and height come from the global swapchainExtent, so framebuffers match the extent at
// creation and must be made again whenever it changes. viewCount must equal the pass's attachment
// count: 3 for the main pass, 1 for the user-interface pass.
VkFramebuffer makeFramebuffer(VkDevice device, VkRenderPass pass, const VkImageView* views, uint32_t viewCount,
                              const char* failure)
{
    VkFramebufferCreateInfo createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    createInfo.renderPass = pass;
    createInfo.attachmentCount = viewCount;
    createInfo.pAttachments = views;
    createInfo.width = swapchainExtent.width;
    createInfo.height = swapchainExtent.height;
    createInfo.layers = 1;
    VkFramebuffer made = VK_NULL_HANDLE;
    vkCheck(vkCreateFramebuffer(device, &createInfo, nullptr, &made), failure);
    return made;
}

} // namespace

void Renderer::createFramebuffers()
{
    size_t count = swapchainImages.size();
    framebuffers.assign(count, VK_NULL_HANDLE);
    for (size_t i = 0; i < count; ++i) {
        // The views are listed in attachment order 0, 1, 2, and slot i pairs swap-chain image i
        // with colour and depth buffer i.
        std::array<VkImageView, 3> views = {swapchainImages[i].view, colorBufferViews[i], depthBufferViews[i]};
        framebuffers[i] = makeFramebuffer(device, renderPass, views.data(), static_cast<uint32_t>(views.size()),
                                          "Failed to create main framebuffer!");
    }

    // Each user-interface framebuffer holds only swap-chain image i, the single attachment of
    // guiRenderPass.
    guiFramebuffers.assign(count, VK_NULL_HANDLE);
    for (size_t i = 0; i < count; ++i) {
        guiFramebuffers[i] = makeFramebuffer(device, guiRenderPass, &swapchainImages[i].view, 1,
                                             "Failed to create a UI framebuffer!");
    }
}

void Renderer::destroyFramebuffers()
{
    // Each handle is handed to destroyHandle by reference, and the list is cleared afterwards so
    // that it holds no handles once destroyed.
    for (VkFramebuffer& framebuffer : framebuffers) {
        destroyHandle(device, framebuffer, vkDestroyFramebuffer);
    }
    framebuffers.clear();
    for (VkFramebuffer& framebuffer : guiFramebuffers) {
        destroyHandle(device, framebuffer, vkDestroyFramebuffer);
    }
    guiFramebuffers.clear();
}
