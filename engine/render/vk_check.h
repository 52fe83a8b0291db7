// The one way the engine checks a Vulkan result, and the one way it releases
// a Vulkan object.
#pragma once

#include <vulkan/vulkan.h>

#include <stdexcept>

// Anything but VK_SUCCESS becomes a runtime error carrying the step's fixed
// message, which the renderer's initialisation or the frame turns into its
// report.
inline void vkCheck(VkResult result, const char* message)
{
    if (result != VK_SUCCESS) {
        throw std::runtime_error(message);
    }
}

// Destroys an object of the device that was made and forgets it. A null
// handle is skipped, so a clean-up after a failed step releases exactly what
// was made, and a second call releases nothing again.
template <typename Handle>
void destroyHandle(VkDevice device, Handle& handle,
                   void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*))
{
    if (handle != VK_NULL_HANDLE) {
        destroy(device, handle, nullptr);
        handle = VK_NULL_HANDLE;
    }
}
