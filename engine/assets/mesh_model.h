// Vertex record, uploaded meshes, loaded models and the model importer.
//
// Public operations:
//   Vertex                        the 100-byte vertex of every mesh's vertex buffer
//   GpuMesh(...)                  uploads one mesh; getVertexBuffer, getIndexBuffer,
//                                 getIndexCount, getTextureId, destroyBuffers
//   MeshModel                     getMeshCount, getMesh, getModelMatrix, setModelMatrix,
//                                 destroy, isDeleted
//   SharedMeshBuffers             the uploaded meshes of one file, shared by every live load of it
//   importModel                   file -> meshes on the CPU (no device): importModelReported,
//                                 then giveMaterialTextures; Renderer::loadModel runs the two
//                                 steps itself, so that a repeated load can skip the first
//   importModelBounded            the device-free part of it, run in a bounded copy
//                                 of the process; readModel is what that copy runs
//   serializeImportedModel, parseImportedModel   how the copy's answer travels
//   readModelFile, loadMaterials, resolveTextureIds, loadNode, loadMesh,
//   readBoneWeights, clearVertexBones, addVertexBoneWeight   (its steps)
//   boneTable, nextBoneId         bone numbering shared by every model of the process
#pragma once

#include "engine/render/memory_allocator.h"

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct aiMesh;
struct aiNode;
struct aiScene;
namespace Assimp {
class Importer;
}

// Packed with no gaps; the scene pipeline's vertex input reads these offsets.
struct Vertex {
    glm::vec3 position = glm::vec3(0.0f);    // location 0
    glm::vec3 color = glm::vec3(0.0f);       // location 1, always white once filled
    glm::vec2 uv = glm::vec2(0.0f);          // location 2
    glm::vec3 normal = glm::vec3(0.0f);      // location 3
    glm::vec3 reserved0 = glm::vec3(0.0f);   // not read by any shader
    glm::vec3 reserved1 = glm::vec3(0.0f);   // not read by any shader
    int32_t boneIds[4] = {0, 0, 0, 0};       // location 20; -1 marks an empty slot
    float boneWeights[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // location 21
};
static_assert(sizeof(Vertex) == 100, "the vertex record is 100 bytes");
static_assert(offsetof(Vertex, color) == 12 && offsetof(Vertex, uv) == 24 && offsetof(Vertex, normal) == 32 &&
                  offsetof(Vertex, reserved0) == 44 && offsetof(Vertex, reserved1) == 56 &&
                  offsetof(Vertex, boneIds) == 68 && offsetof(Vertex, boneWeights) == 84,
              "vertex field offsets");

// One uploaded mesh. A plain value: copies share the same buffers, which are
// released once, by destroyBuffers (the renderer's clean-up).
struct GpuMesh {
    GpuMesh() = default;
    // Uploads vertices and indices into device-local buffers; on failure
    // nothing stays allocated and the error passes on.
    GpuMesh(VkPhysicalDevice physicalDevice, VkDevice device, VkQueue queue, VkCommandPool commandPool,
            const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices, int32_t textureId);

    VkBuffer getVertexBuffer() const { return vertexBuffer; }
    VkBuffer getIndexBuffer() const { return indexBuffer; }
    uint32_t getIndexCount() const { return indexCount; }
    int32_t getTextureId() const { return textureId; }
    void destroyBuffers();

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

// The device buffers of one file's meshes. Every live model loaded from the
// unchanged file holds the same one; the last holder to let go releases them.
struct SharedMeshBuffers {
    SharedMeshBuffers() = default;
    SharedMeshBuffers(const SharedMeshBuffers&) = delete;
    SharedMeshBuffers& operator=(const SharedMeshBuffers&) = delete;
    ~SharedMeshBuffers() {
        for (GpuMesh& mesh : meshes) mesh.destroyBuffers();
    }
    std::vector<GpuMesh> meshes;
};

class MeshModel {
public:
    MeshModel() = default;
    explicit MeshModel(std::vector<GpuMesh> newMeshes) : meshes(std::move(newMeshes)) {}

    size_t getMeshCount() const { return meshes.size(); }
    // Raises "Attempted to access invalid Mesh index!" past the end.
    GpuMesh getMesh(size_t index) const;
    glm::mat4 getModelMatrix() const { return modelMatrix; }
    void setModelMatrix(const glm::mat4& matrix) { modelMatrix = matrix; }
    void destroy() { deleted = true; }
    bool isDeleted() const { return deleted; }

    std::vector<GpuMesh> meshes;
    glm::mat4 modelMatrix = glm::mat4(1.0f);
    bool deleted = false;
    // What the model keeps alive while it is not deleted: the buffers behind
    // its meshes and the textures its load made.
    std::shared_ptr<SharedMeshBuffers> buffers;
    std::vector<int32_t> textureIds;
};

// ---- import on the CPU ----

// One mesh converted from the imported scene, ready for upload.
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    int32_t textureId = 0;
};

struct BoneEntry {
    int32_t id = 0;
};
extern std::map<std::string, BoneEntry> boneTable;
extern int32_t nextBoneId;

// Makes a texture from a file name in the texture folder and returns its id;
// raises std::runtime_error when it cannot.
using TextureMaker = std::function<int32_t(const std::string& fileName)>;

// Imports the file and converts every mesh reached from the root node, after
// giving every material its texture through makeTexture. On a file that
// cannot be imported: "Failed to load model! (" path ")" and the reason on
// the next line on standard output, then std::runtime_error("failed to load model!").
std::vector<MeshData> importModel(const std::string& path, const TextureMaker& makeTexture);

// A model as the import gives it, before any texture exists: the diffuse
// texture name of every material, and the meshes, whose textureId holds
// their material's number plus one (0 for a material the file lacks).
struct ImportedModel {
    std::vector<std::string> textureNames;
    std::vector<MeshData> meshes;
    // Bones first seen in this import, with the ids they were given: the
    // copy's bone table is lost with it, so they travel back.
    std::vector<std::pair<std::string, int32_t>> newBones;
};

// importModel's first step: the bounded import, with the failure reported as
// importModel reports it.
ImportedModel importModelReported(const std::string& path);
// importModel's second step: every material of textureNames gets its texture
// through makeTexture, and every mesh whose textureId holds a material's
// number (as ImportedModel has it) gets that texture's id instead.
void giveMaterialTextures(std::vector<MeshData>& meshes, const std::vector<std::string>& textureNames,
                          const TextureMaker& makeTexture);
// The texture id for a material's number (0: none), given each material's texture id.
inline int32_t materialTextureId(int32_t materialNumber, const std::vector<int32_t>& textureIds) {
    return materialNumber == 0 ? 0 : textureIds[materialNumber - 1];
}

// Refuses anything that is not a regular file (a FIFO would block the reader
// forever), then runs readModel in a copy of the process bounded in memory
// and time (platform::BoundedWorker): a file that makes the importer abort,
// crash, loop or grow without end costs that copy, never the caller. The
// bones the import numbered join this process's boneTable. Raises
// std::runtime_error with the reason, Assimp's own where it has one.
ImportedModel importModelBounded(const std::string& path);
// The import itself, in this process; raises with Assimp's reason.
ImportedModel readModel(const std::string& path);
std::string serializeImportedModel(const ImportedModel& model);
// Raises std::runtime_error on bytes that end early or hold numbers that do
// not fit.
ImportedModel parseImportedModel(const std::string& bytes);

// The importer keeps the scene alive; raises Assimp's reason when it gives
// no scene.
const aiScene* readModelFile(Assimp::Importer& importer, const std::string& path);
// The first diffuse texture's file name of every material, folders cut off
// at both "/" and "\"; empty for a material without one.
std::vector<std::string> loadMaterials(const aiScene* scene);
// Texture id per material: 0 for an empty name or a texture that fails.
std::vector<int32_t> resolveTextureIds(const std::vector<std::string>& names, const TextureMaker& makeTexture);
// Depth-first pre-order: the node's meshes, then each child's. Missing
// children and meshes, and meshes with no vertices or no triangles, are left out.
std::vector<MeshData> loadNode(const aiNode* node, const aiScene* scene, const std::vector<int32_t>& textureIds);
// Only triangles: points, lines and faces of any other size are left out, as
// is a face that names a vertex past the mesh.
MeshData loadMesh(const aiMesh* mesh, const aiScene* scene, const std::vector<int32_t>& textureIds);
void readBoneWeights(std::vector<Vertex>& vertices, const aiMesh* mesh);
void clearVertexBones(Vertex& vertex);
// Fills the first empty slot; a fifth weight is dropped.
void addVertexBoneWeight(Vertex& vertex, int32_t boneId, float weight);
