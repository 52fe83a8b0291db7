// Model loading and the model list of the renderer, and the upload of meshes.
#include "engine/render/gpu_resources.h"
#include "engine/assets/mesh_model.h"
#include "engine/render/renderer.h"

#include <cstring>
#include <iostream>
#include <memory>

namespace {

// Copies data into a new device-local buffer through a host-visible staging
// buffer. Nothing stays allocated when a step fails.
void uploadBuffer(VkDevice device, VkQueue queue, VkCommandPool commandPool, const void* data, VkDeviceSize size,
                  VkBufferUsageFlags stagingUsage, VkBufferUsageFlags usage, VkBuffer& buffer,
                  VmaAllocation& allocation) {
    VkBuffer staging = VK_NULL_HANDLE;
    VmaAllocation stagingAllocation = nullptr;
    createBuffer(size, stagingUsage, VMA_MEMORY_USAGE_CPU_ONLY, staging, stagingAllocation);

    VkBuffer made = VK_NULL_HANDLE;
    VmaAllocation madeAllocation = nullptr;
    try {
        void* mapped = nullptr;
        if (vmaMapMemory(memoryAllocator, stagingAllocation, &mapped) != VK_SUCCESS || mapped == nullptr) {
            throw std::runtime_error("failed to map a staging buffer!");
        }
        std::memcpy(mapped, data, static_cast<size_t>(size));
        vmaUnmapMemory(memoryAllocator, stagingAllocation);

        createBuffer(size, usage, VMA_MEMORY_USAGE_GPU_ONLY, made, madeAllocation);
        copyBuffer(device, queue, commandPool, staging, made, size);
    } catch (...) {
        if (made != VK_NULL_HANDLE) vmaDestroyBuffer(memoryAllocator, made, madeAllocation);
        vmaDestroyBuffer(memoryAllocator, staging, stagingAllocation);
        throw;
    }
    vmaDestroyBuffer(memoryAllocator, staging, stagingAllocation);
    buffer = made;
    allocation = madeAllocation;
}

}  // namespace

GpuMesh::GpuMesh(VkPhysicalDevice newPhysicalDevice, VkDevice newDevice, VkQueue queue, VkCommandPool commandPool,
                 const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices, int32_t newTextureId)
    : textureId(newTextureId),
      vertexCount(static_cast<uint32_t>(vertices.size())),
      indexCount(static_cast<uint32_t>(indices.size())),
      physicalDevice(newPhysicalDevice),
      device(newDevice) {
    // The staging buffers need no device address: that usage is only valid
    // with the buffer-device-address feature, which only ray tracing enables.
    uploadBuffer(device, queue, commandPool, vertices.data(), sizeof(Vertex) * vertices.size(),
                 VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT,
                 vertexBuffer, vertexAllocation);
    try {
        uploadBuffer(device, queue, commandPool, indices.data(), sizeof(uint32_t) * indices.size(),
                     VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                     VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT, indexBuffer,
                     indexAllocation);
    } catch (...) {
        destroyBuffers();
        throw;
    }
}

void GpuMesh::destroyBuffers() {
    if (vertexBuffer != VK_NULL_HANDLE) vmaDestroyBuffer(memoryAllocator, vertexBuffer, vertexAllocation);
    if (indexBuffer != VK_NULL_HANDLE) vmaDestroyBuffer(memoryAllocator, indexBuffer, indexAllocation);
    vertexBuffer = VK_NULL_HANDLE;
    indexBuffer = VK_NULL_HANDLE;
    vertexAllocation = nullptr;
    indexAllocation = nullptr;
}

int32_t Renderer::loadModel(std::string path) {
    // The textures this load makes belong to its model, which releases them.
    std::vector<int32_t> madeTextures;
    const TextureMaker makeTexture = [this, &madeTextures](const std::string& fileName) {
        const int32_t id = createTexture(fileName);
        madeTextures.push_back(id);
        return id;
    };

    const FileStamp stamp = fileStamp(path);
    std::shared_ptr<SharedMeshBuffers> buffers;
    auto uploaded = modelFiles.find(path);
    if (uploaded != modelFiles.end() && uploaded->second.stamp == stamp) buffers = uploaded->second.buffers.lock();

    std::vector<GpuMesh> meshes;
    if (buffers) {
        // Unchanged since a load that is still alive: no import and no upload.
        // Its materials still get textures of their own, as on every load.
        const ModelFileUpload& upload = uploaded->second;
        const std::vector<int32_t> textureIds = resolveTextureIds(upload.textureNames, makeTexture);
        meshes = buffers->meshes;
        for (size_t i = 0; i < meshes.size(); ++i)
            meshes[i].textureId = materialTextureId(upload.meshMaterials[i], textureIds);
    } else {
        ImportedModel imported = importModelReported(path);
        ModelFileUpload upload;
        upload.stamp = stamp;
        upload.textureNames = imported.textureNames;
        for (const MeshData& data : imported.meshes) upload.meshMaterials.push_back(data.textureId);
        giveMaterialTextures(imported.meshes, imported.textureNames, makeTexture);
        // Should an upload fail, the meshes made so far go with `buffers`.
        buffers = std::make_shared<SharedMeshBuffers>();
        buffers->meshes.reserve(imported.meshes.size());
        for (const MeshData& data : imported.meshes) {
            buffers->meshes.emplace_back(physicalDevice, device, graphicsQueue, commandPool, data.vertices,
                                         data.indices, data.textureId);
        }
        meshes = buffers->meshes;
        upload.buffers = buffers;
        if (stamp.known) modelFiles[path] = std::move(upload);
    }
    models.emplace_back(std::move(meshes));
    models.back().buffers = std::move(buffers);
    models.back().textureIds = std::move(madeTextures);
    return static_cast<int32_t>(models.size()) - 1;
}

void Renderer::deleteModel(int32_t id) {
    if (id < 0 || static_cast<size_t>(id) >= models.size()) {
        std::cout << "ERROR: BAD MODEL ID" << std::endl;
        return;
    }
    if (models[id].isDeleted()) {
        std::cout << "ERROR: TRYING TO DELETE ALREADY DELETED OBJECT" << std::endl;
        return;
    }
    // No frame in flight may still read the model: then its buffers and
    // textures go, unless another live model draws them too.
    if (device != VK_NULL_HANDLE) vkDeviceWaitIdle(device);
    MeshModel& model = models[id];
    model.destroy();
    model.buffers.reset();
    for (int32_t textureId : model.textureIds) releaseTexture(textureId);
    model.textureIds.clear();
}

void Renderer::setModelMatrix(int32_t id, const glm::mat4& matrix) {
    if (id < 0 || static_cast<size_t>(id) >= models.size()) {
        std::cout << "ERROR: tryed to access nonexistent model! (MODEL ID OUT OF RANGE!)" << std::endl;
        return;
    }
    if (models[id].isDeleted()) {
        std::cout << "ERROR: tryed to access deleted model! (MODEL ALREADY DELETED!)" << std::endl;
        return;
    }
    models[id].setModelMatrix(matrix);
}
