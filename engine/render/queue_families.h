// The queue families of a physical device that the renderer and the
// ray-tracing path use.
#pragma once

#include <cstdint>

// Queue families of a physical device for the window surface; -1 = not found.
struct QueueFamilyIndices {
    int32_t graphicsFamily = -1;
    int32_t presentFamily = -1;
    int32_t computeFamily = -1;
    bool isComplete() const { return graphicsFamily >= 0 && presentFamily >= 0 && computeFamily >= 0; }
};
