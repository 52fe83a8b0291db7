// The one way the engine checks a Vulkan result: anything but VK_SUCCESS
// becomes a runtime error carrying the step's fixed message, which the
// renderer's initialisation or the frame turns into its report.
#pragma once

#include <vulkan/vulkan.h>

#include <stdexcept>

inline void vkCheck(VkResult result, const char* message)
{
    if (result != VK_SUCCESS) {
        throw std::runtime_error(message);
    }
}
