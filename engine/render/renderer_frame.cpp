// One frame: wait for the frame slot, acquire an image, run the user
// interface around the caller's callback, record the image's two command
// buffers, upload the camera block, submit and present.
#include "engine/render/renderer.h"

#include "engine/render/editor_theme.h"
#include "engine/render/gpu_resources.h"
#include "engine/render/vk_check.h"

#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_vulkan.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

constexpr int32_t kFramesInFlight = 2;

// One batch on the graphics queue for frame slot `slot`: it waits for the
// slot's acquired image, signals the slot's render-finished semaphore and
// the slot's fence.
VkResult submitForSlot(Renderer& renderer, int32_t slot, const VkCommandBuffer* commandBuffers,
                       uint32_t commandBufferCount)
{
    VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submitInfo = {};
    submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submitInfo.waitSemaphoreCount = 1;
    submitInfo.pWaitSemaphores = &renderer.imageAvailableSemaphores[slot];
    submitInfo.pWaitDstStageMask = &waitStage;
    submitInfo.commandBufferCount = commandBufferCount;
    submitInfo.pCommandBuffers = commandBuffers;
    submitInfo.signalSemaphoreCount = 1;
    submitInfo.pSignalSemaphores = &renderer.renderFinishedSemaphores[slot];
    return vkQueueSubmit(renderer.graphicsQueue, 1, &submitInfo, renderer.inFlightFences[slot]);
}

// Presents image `imageIndex` once the slot's submission has finished.
VkResult presentForSlot(Renderer& renderer, int32_t slot, uint32_t imageIndex)
{
    VkPresentInfoKHR presentInfo = {};
    presentInfo.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    presentInfo.waitSemaphoreCount = 1;
    presentInfo.pWaitSemaphores = &renderer.renderFinishedSemaphores[slot];
    presentInfo.swapchainCount = 1;
    presentInfo.pSwapchains = &renderer.swapchain;
    presentInfo.pImageIndices = &imageIndex;
    presentInfo.pResults = nullptr;
    return vkQueuePresentKHR(renderer.presentQueue, &presentInfo);
}

// Begins a pass over the whole swap-chain extent with inline contents.
void beginRenderPass(VkCommandBuffer commandBuffer, VkRenderPass pass, VkFramebuffer framebuffer,
                     const VkClearValue* clearValues, uint32_t clearValueCount)
{
    VkRenderPassBeginInfo passInfo = {};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    passInfo.renderPass = pass;
    passInfo.framebuffer = framebuffer;
    passInfo.renderArea.offset = {0, 0};
    passInfo.renderArea.extent = swapchainExtent;
    passInfo.clearValueCount = clearValueCount;
    passInfo.pClearValues = clearValues;
    vkCmdBeginRenderPass(commandBuffer, &passInfo, VK_SUBPASS_CONTENTS_INLINE);
}

// Moves a swap-chain image, whatever it holds, into `layout`. It waits at
// colour output, where the submission waits for the image-acquired semaphore.
void enterLayoutDiscarding(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout layout,
                           VkAccessFlags dstAccess, VkPipelineStageFlags dstStage)
{
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = layout;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = colorSubresourceRange;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, dstStage, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
}

} // namespace

void Renderer::drawFrame(void (*ui)())
{
    // A changed or minimised window is rebuilt for here, since the
    // presentation engine need not report it; a recreation that failed in an
    // earlier frame is tried again.
    if (framebufferResized) {
        swapchainRecreatePending = true;
    }
    if (swapchainRecreatePending) {
        recreateSwapchain();
    }

    const int32_t slot = currentFrame;
    vkWaitForFences(device, 1, &inFlightFences[slot], VK_TRUE, UINT64_MAX);

    uint32_t imageIndex = 0;
    VkResult acquired = vkAcquireNextImageKHR(device, swapchain, UINT64_MAX,
                                              imageAvailableSemaphores[slot], VK_NULL_HANDLE, &imageIndex);
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        recreateSwapchain();
        return;
    }
    if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
        throw std::runtime_error("failed to acquire swap chain image!");
    }

    // The image's command buffers may still be pending from a submission of
    // the other slot: wait for it before they are recorded again.
    if (imagesInFlight[imageIndex] != VK_NULL_HANDLE && imagesInFlight[imageIndex] != inFlightFences[slot]) {
        vkWaitForFences(device, 1, &imagesInFlight[imageIndex], VK_TRUE, UINT64_MAX);
    }
    imagesInFlight[imageIndex] = inFlightFences[slot];

    bool guiFrameOpen = false;
    try {
        ImGui_ImplVulkan_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        guiFrameOpen = true;

        // Each frame's callback says anew whether a screen covers the scene.
        sceneCovered = false;
        if (ui != nullptr) {
            ui();
        }

        ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        if (darkTheme) {
            setupEditorTheme();
        } else {
            ImGui::StyleColorsLight();
        }
        ImGui::Render();
        guiFrameOpen = false;

        recordCommands(imageIndex);
        updateUniformBuffer(imageIndex);
    } catch (...) {
        // Close the user-interface frame so that the next one can start, and
        // give the acquired image back so that its slot does not deadlock.
        if (guiFrameOpen) {
            ImGui::ErrorCheckEndFrameRecover(nullptr);
            ImGui::EndFrame();
        }
        releaseAcquiredImage(imageIndex);
        throw;
    }

    vkResetFences(device, 1, &inFlightFences[slot]);

    std::array<VkCommandBuffer, 2> commandBuffers = {
        rayTracingEnabled ? rayTracingCommandBuffers[imageIndex] : drawCommandBuffers[imageIndex],
        guiCommandBuffers[imageIndex]};
    if (submitForSlot(*this, slot, commandBuffers.data(), static_cast<uint32_t>(commandBuffers.size())) !=
        VK_SUCCESS) {
        // The fence was reset and will never be signalled: replace it so the
        // slot's next wait cannot hang.
        replaceSlotFence(slot);
        throw std::runtime_error("Failed to submit Command Buffer to Queue!");
    }

    VkResult presented = presentForSlot(*this, slot, imageIndex);
    if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
        // The frame counts as drawn even when the rebuild fails; the next
        // frame then retries it.
        currentFrame = (currentFrame + 1) % kFramesInFlight;
        recreateSwapchain();
        return;
    }
    if (presented != VK_SUCCESS) {
        throw std::runtime_error("Failed to present Image!");
    }
    currentFrame = (currentFrame + 1) % kFramesInFlight;
}

// Hands an acquired image straight back to the presentation engine after a
// frame failed before its submission: one barrier into the present layout,
// a submission that consumes the image-acquired semaphore, and a present.
// Best effort: a failure here leaves the swap chain to be rebuilt.
void Renderer::releaseAcquiredImage(uint32_t imageIndex)
{
    const int32_t slot = currentFrame;
    VkCommandBuffer commandBuffer = drawCommandBuffers[imageIndex];
    vkResetCommandBuffer(commandBuffer, 0);

    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (vkBeginCommandBuffer(commandBuffer, &beginInfo) != VK_SUCCESS) {
        swapchainRecreatePending = true;
        return;
    }
    enterLayoutDiscarding(commandBuffer, swapchainImages[imageIndex].image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0,
                          VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    if (vkEndCommandBuffer(commandBuffer) != VK_SUCCESS) {
        swapchainRecreatePending = true;
        return;
    }

    vkResetFences(device, 1, &inFlightFences[slot]);
    if (submitForSlot(*this, slot, &commandBuffer, 1) != VK_SUCCESS) {
        replaceSlotFence(slot);
        swapchainRecreatePending = true;
        return;
    }
    VkResult presented = presentForSlot(*this, slot, imageIndex);
    if (presented != VK_SUCCESS) {
        swapchainRecreatePending = true;
    }
    currentFrame = (currentFrame + 1) % kFramesInFlight;
}

void Renderer::replaceSlotFence(int32_t slot)
{
    VkFence old = inFlightFences[slot];
    VkFenceCreateInfo fenceInfo = {};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    VkFence fresh = VK_NULL_HANDLE;
    vkDeviceWaitIdle(device);
    if (vkCreateFence(device, &fenceInfo, nullptr, &fresh) != VK_SUCCESS) {
        return;
    }
    for (VkFence& fence : imagesInFlight) {
        if (fence == old) {
            fence = VK_NULL_HANDLE;
        }
    }
    vkDestroyFence(device, old, nullptr);
    inFlightFences[slot] = fresh;
}

void Renderer::recordCommands(uint32_t imageIndex)
{
    // The traced picture takes the place of the scene and composite passes.
    if (rayTracingEnabled) {
        rayTracing.recordCommands(rayTracingCommandBuffers[imageIndex], swapchainImages[imageIndex].image);
    } else {
        recordSceneCommands(imageIndex);
    }
    recordGuiCommands(imageIndex);
}

// Scene and composite: the main render pass, unless a screen covers them.
void Renderer::recordSceneCommands(uint32_t imageIndex)
{
    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = 0;

    VkCommandBuffer draw = drawCommandBuffers[imageIndex];
    vkCheck(vkBeginCommandBuffer(draw, &beginInfo), "Failed to start recording a Command Buffer!");
    if (sceneCovered) {
        recordCoveredScene(draw, imageIndex);
    } else {
        recordScene(draw, imageIndex);
    }
    vkCheck(vkEndCommandBuffer(draw), "Failed to stop recording a Command Buffer!");
}

void Renderer::recordScene(VkCommandBuffer draw, uint32_t imageIndex)
{
    std::array<VkClearValue, 3> clearValues = {};
    clearValues[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    std::memcpy(clearValues[1].color.float32, clearColor, sizeof(clearColor));
    clearValues[2].depthStencil = {1.0f, 0};

    beginRenderPass(draw, renderPass, framebuffers[imageIndex], clearValues.data(),
                    static_cast<uint32_t>(clearValues.size()));

    vkCmdBindPipeline(draw, VK_PIPELINE_BIND_POINT_GRAPHICS, scenePipeline);
    // Models loaded from one file share their buffers: a bind that repeats
    // the one before it is left out. The camera block (set 0) is bound once.
    VkBuffer boundVertices = VK_NULL_HANDLE;
    VkBuffer boundIndices = VK_NULL_HANDLE;
    VkDescriptorSet boundTexture = VK_NULL_HANDLE;
    for (const MeshModel& model : models) {
        if (model.deleted) {
            continue;
        }
        vkCmdPushConstants(draw, scenePipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(glm::mat4),
                           &model.modelMatrix);
        for (const GpuMesh& mesh : model.meshes) {
            if (mesh.vertexBuffer != boundVertices) {
                VkDeviceSize offset = 0;
                vkCmdBindVertexBuffers(draw, 0, 1, &mesh.vertexBuffer, &offset);
                boundVertices = mesh.vertexBuffer;
            }
            if (mesh.indexBuffer != boundIndices) {
                vkCmdBindIndexBuffer(draw, mesh.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
                boundIndices = mesh.indexBuffer;
            }
            // An id that names no texture set draws with the default texture.
            size_t textureId = mesh.textureId >= 0 &&
                                       static_cast<size_t>(mesh.textureId) < textureDescriptorSets.size()
                                   ? static_cast<size_t>(mesh.textureId)
                                   : 0;
            VkDescriptorSet texture = textureDescriptorSets[textureId];
            if (boundTexture == VK_NULL_HANDLE) {
                std::array<VkDescriptorSet, 2> sets = {uboDescriptorSets[imageIndex], texture};
                vkCmdBindDescriptorSets(draw, VK_PIPELINE_BIND_POINT_GRAPHICS, scenePipelineLayout, 0,
                                        static_cast<uint32_t>(sets.size()), sets.data(), 0, nullptr);
            } else if (texture != boundTexture) {
                vkCmdBindDescriptorSets(draw, VK_PIPELINE_BIND_POINT_GRAPHICS, scenePipelineLayout, 1, 1, &texture,
                                        0, nullptr);
            }
            boundTexture = texture;
            vkCmdDrawIndexed(draw, mesh.indexCount, 1, 0, 0, 0);
        }
    }

    vkCmdNextSubpass(draw, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(draw, VK_PIPELINE_BIND_POINT_GRAPHICS, compositePipeline);
    vkCmdBindDescriptorSets(draw, VK_PIPELINE_BIND_POINT_GRAPHICS, compositePipelineLayout, 0, 1,
                            &inputDescriptorSets[imageIndex], 0, nullptr);
    vkCmdDraw(draw, 3, 1, 0, 0);

    vkCmdEndRenderPass(draw);
}

// A screen covers the whole window: no pixel of the scene or the composite
// would show, so neither is drawn. The image only enters the layout in which
// the user-interface pass takes it over; that pass then draws every pixel.
void Renderer::recordCoveredScene(VkCommandBuffer draw, uint32_t imageIndex)
{
    enterLayoutDiscarding(draw, swapchainImages[imageIndex].image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                          VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                          VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
}

// The user interface over the picture.
void Renderer::recordGuiCommands(uint32_t imageIndex)
{
    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = 0;

    VkCommandBuffer gui = guiCommandBuffers[imageIndex];
    vkCheck(vkBeginCommandBuffer(gui, &beginInfo), "Failed to start recording a Command Buffer!");

    VkClearValue guiClear = {};
    guiClear.color = {{1.0f, 1.0f, 1.0f, 1.0f}};
    beginRenderPass(gui, guiRenderPass, guiFramebuffers[imageIndex], &guiClear, 1);
    ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), gui);
    vkCmdEndRenderPass(gui);
    vkCheck(vkEndCommandBuffer(gui), "Failed to stop recording a Command Buffer!");
}

void Renderer::updateUniformBuffer(uint32_t imageIndex)
{
    void* mapped = nullptr;
    if (vmaMapMemory(memoryAllocator, uniformBufferAllocations[imageIndex], &mapped) != VK_SUCCESS) {
        throw std::runtime_error("failed to map the camera block!");
    }
    std::memcpy(mapped, &viewProjection, sizeof(ViewProjection));
    vmaUnmapMemory(memoryAllocator, uniformBufferAllocations[imageIndex]);
}
