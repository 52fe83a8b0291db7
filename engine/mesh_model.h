// Vertex record, uploaded meshes and loaded models.
// (Declarations are completed with the model loader.)
#pragma once

#include "engine/memory_allocator.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

struct GpuMesh {
    int32_t textureId = 0;
    uint32_t vertexCount = 0;
    VkBuffer vertexBuffer = VK_NULL_HANDLE;
    uint32_t indexCount = 0;
    VkBuffer indexBuffer = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VmaAllocation vertexAllocation = nullptr;
    VmaAllocation indexAllocation = nullptr;
};

class MeshModel {
public:
    std::vector<GpuMesh> meshes;
    glm::mat4 modelMatrix = glm::mat4(1.0f);
    bool deleted = false;
};
