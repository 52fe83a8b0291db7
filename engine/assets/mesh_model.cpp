#include "engine/assets/mesh_model.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "platform/platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <type_traits>

std::map<std::string, BoneEntry> boneTable;
int32_t nextBoneId = 0;

GpuMesh MeshModel::getMesh(size_t index) const {
    if (index >= meshes.size()) throw std::runtime_error("Attempted to access invalid Mesh index!");
    return meshes[index];
}

std::vector<MeshData> importModel(const std::string& path, const TextureMaker& makeTexture) {
    ImportedModel model = importModelReported(path);
    giveMaterialTextures(model.meshes, model.textureNames, makeTexture);
    return std::move(model.meshes);
}

ImportedModel importModelReported(const std::string& path) {
    try {
        return importModelBounded(path);
    } catch (const std::runtime_error& error) {
        std::cout << "Failed to load model! (" << path << ")" << std::endl << error.what() << std::endl;
        throw std::runtime_error("failed to load model!");
    }
}

void giveMaterialTextures(std::vector<MeshData>& meshes, const std::vector<std::string>& textureNames,
                          const TextureMaker& makeTexture) {
    // Every texture exists before the first mesh is converted.
    const std::vector<int32_t> textureIds = resolveTextureIds(textureNames, makeTexture);
    for (MeshData& mesh : meshes) mesh.textureId = materialTextureId(mesh.textureId, textureIds);
}

namespace {

// What one import may use. Importers keep a few copies of a model in memory,
// so the room grows with the file, but never beyond half the machine; a
// legitimate model takes a small part of these times.
platform::CallBounds modelImportBounds(uint64_t fileSize) {
    const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    platform::CallBounds bounds;
    bounds.extraAddressSpace = std::min<uint64_t>((uint64_t(1) << 30) + 64 * fileSize, physical / 2);
    bounds.cpuSeconds = 30;
    bounds.wallSeconds = 30;
    return bounds;
}

}  // namespace

ImportedModel importModelBounded(const std::string& path) {
    // A path that does not name a file is left for the importer to report.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        throw std::runtime_error(platform::kNotRegularFile);
    // One copy for the whole process: an ordinary model costs a round trip,
    // not a fork; a copy that a file ended is replaced at the next import.
    static platform::BoundedWorker importer(
        [](const std::string& request) { return serializeImportedModel(readModel(request)); });
    const platform::BoundedResult result =
        importer.call(path, modelImportBounds(static_cast<uint64_t>(status.st_size)));
    if (result.stopped) throw std::runtime_error("the import was stopped: " + result.failure);
    // The importer turns running out of its memory into this reason of its own.
    if (result.failure == std::bad_alloc().what())
        throw std::runtime_error(result.failure + " (the import needed more memory than it may use)");
    if (!result.completed) throw std::runtime_error(result.failure);
    ImportedModel model = parseImportedModel(result.output);
    for (const auto& bone : model.newBones) {
        boneTable[bone.first].id = bone.second;
        nextBoneId = std::max(nextBoneId, bone.second + 1);
    }
    return model;
}

ImportedModel readModel(const std::string& path) {
    Assimp::Importer importer;
    const aiScene* scene = readModelFile(importer, path);
    ImportedModel model;
    model.textureNames = loadMaterials(scene);
    // Stand-ins for the texture ids, which only the caller's device can make.
    std::vector<int32_t> materialNumbers(model.textureNames.size());
    for (size_t i = 0; i < materialNumbers.size(); ++i) materialNumbers[i] = static_cast<int32_t>(i + 1);
    const int32_t firstNewBone = nextBoneId;
    if (scene->mRootNode != nullptr) model.meshes = loadNode(scene->mRootNode, scene, materialNumbers);
    for (const auto& bone : boneTable)
        if (bone.second.id >= firstNewBone) model.newBones.emplace_back(bone.first, bone.second.id);
    return model;
}

namespace {

static_assert(std::is_trivially_copyable<Vertex>::value, "vertices travel as bytes");

template <typename T>
void putValue(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
void putArray(std::string& out, const std::vector<T>& items) {
    putValue(out, static_cast<uint64_t>(items.size()));
    if (!items.empty()) out.append(reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T));
}

class ByteReader {
public:
    explicit ByteReader(const std::string& bytes) : bytes_(bytes) {}
    template <typename T>
    T value() {
        T result;
        std::memcpy(&result, take(sizeof result), sizeof result);
        return result;
    }
    template <typename T>
    std::vector<T> array() {
        const uint64_t count = value<uint64_t>();
        if (count > (bytes_.size() - at_) / sizeof(T)) fail();
        std::vector<T> items(static_cast<size_t>(count));
        if (count > 0) std::memcpy(items.data(), take(items.size() * sizeof(T)), items.size() * sizeof(T));
        return items;
    }
    std::string text() {
        const std::vector<char> chars = array<char>();
        return std::string(chars.begin(), chars.end());
    }

private:
    const char* take(size_t size) {
        if (size > bytes_.size() - at_) fail();
        const char* start = bytes_.data() + at_;
        at_ += size;
        return start;
    }
    [[noreturn]] static void fail() { throw std::runtime_error("the import's answer is cut short"); }
    const std::string& bytes_;
    size_t at_ = 0;
};

}  // namespace

std::string serializeImportedModel(const ImportedModel& model) {
    std::string out;
    putValue(out, static_cast<uint64_t>(model.textureNames.size()));
    for (const std::string& name : model.textureNames) putArray(out, std::vector<char>(name.begin(), name.end()));
    putValue(out, static_cast<uint64_t>(model.meshes.size()));
    for (const MeshData& mesh : model.meshes) {
        putValue(out, mesh.textureId);
        putArray(out, mesh.vertices);
        putArray(out, mesh.indices);
    }
    putValue(out, static_cast<uint64_t>(model.newBones.size()));
    for (const auto& bone : model.newBones) {
        putArray(out, std::vector<char>(bone.first.begin(), bone.first.end()));
        putValue(out, bone.second);
    }
    return out;
}

ImportedModel parseImportedModel(const std::string& bytes) {
    ByteReader in(bytes);
    ImportedModel model;
    const uint64_t names = in.value<uint64_t>();
    // Each entry takes at least its 8-byte length, so a count beyond that is
    // refused before anything is reserved for it.
    if (names > bytes.size() / 8) throw std::runtime_error("the import's answer is cut short");
    for (uint64_t i = 0; i < names; ++i) model.textureNames.push_back(in.text());
    const uint64_t meshes = in.value<uint64_t>();
    if (meshes > bytes.size() / 8) throw std::runtime_error("the import's answer is cut short");
    for (uint64_t i = 0; i < meshes; ++i) {
        MeshData mesh;
        mesh.textureId = in.value<int32_t>();
        if (mesh.textureId < 0 || static_cast<uint64_t>(mesh.textureId) > names)
            throw std::runtime_error("the import's answer names a material the model lacks");
        mesh.vertices = in.array<Vertex>();
        mesh.indices = in.array<uint32_t>();
        model.meshes.push_back(std::move(mesh));
    }
    const uint64_t bones = in.value<uint64_t>();
    if (bones > bytes.size() / 8) throw std::runtime_error("the import's answer is cut short");
    for (uint64_t i = 0; i < bones; ++i) {
        std::string name = in.text();
        const int32_t id = in.value<int32_t>();
        if (id < 0) throw std::runtime_error("the import's answer holds a negative bone id");
        model.newBones.emplace_back(std::move(name), id);
    }
    return model;
}

const aiScene* readModelFile(Assimp::Importer& importer, const std::string& path) {
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_FlipUVs | aiProcess_JoinIdenticalVertices);
    if (scene == nullptr) throw std::runtime_error(importer.GetErrorString());
    return scene;
}

namespace {
std::string afterLast(const std::string& text, char separator) {
    const size_t at = text.rfind(separator);
    return at == std::string::npos ? text : text.substr(at + 1);
}
}  // namespace

std::vector<std::string> loadMaterials(const aiScene* scene) {
    std::vector<std::string> names(scene->mNumMaterials);
    for (unsigned int i = 0; i < scene->mNumMaterials; ++i) {
        const aiMaterial* material = scene->mMaterials[i];
        if (material == nullptr || material->GetTextureCount(aiTextureType_DIFFUSE) == 0) continue;
        aiString texturePath;
        if (material->GetTexture(aiTextureType_DIFFUSE, 0, &texturePath) != aiReturn_SUCCESS) continue;
        // Files written on Windows name their textures with either separator.
        names[i] = afterLast(afterLast(texturePath.C_Str(), '/'), '\\');
    }
    return names;
}

std::vector<int32_t> resolveTextureIds(const std::vector<std::string>& names, const TextureMaker& makeTexture) {
    std::vector<int32_t> ids(names.size(), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        try {
            ids[i] = makeTexture(names[i]);
        } catch (const std::runtime_error&) {
            // The texture's own message has been written; the model still loads.
            ids[i] = 0;
        }
    }
    return ids;
}

std::vector<MeshData> loadNode(const aiNode* node, const aiScene* scene, const std::vector<int32_t>& textureIds) {
    std::vector<MeshData> meshes;
    for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
        const unsigned int meshIndex = node->mMeshes[i];
        if (meshIndex >= scene->mNumMeshes || scene->mMeshes[meshIndex] == nullptr) continue;
        MeshData mesh = loadMesh(scene->mMeshes[meshIndex], scene, textureIds);
        // Nothing to draw, and a buffer of size 0 is not a valid buffer.
        if (mesh.vertices.empty() || mesh.indices.empty()) continue;
        meshes.push_back(std::move(mesh));
    }
    for (unsigned int i = 0; i < node->mNumChildren; ++i) {
        // Some readers leave a child slot empty (Assimp's RAW reader does).
        if (node->mChildren[i] == nullptr) continue;
        std::vector<MeshData> childMeshes = loadNode(node->mChildren[i], scene, textureIds);
        for (MeshData& mesh : childMeshes) meshes.push_back(std::move(mesh));
    }
    return meshes;
}

MeshData loadMesh(const aiMesh* mesh, const aiScene* scene, const std::vector<int32_t>& textureIds) {
    MeshData data;
    data.vertices.resize(mesh->mNumVertices);
    const bool hasUvs = mesh->HasTextureCoords(0);
    const bool hasNormals = mesh->HasNormals();
    for (unsigned int i = 0; i < mesh->mNumVertices; ++i) {
        Vertex& vertex = data.vertices[i];
        clearVertexBones(vertex);
        const aiVector3D& position = mesh->mVertices[i];
        vertex.position = glm::vec3(position.x, position.y, position.z);
        if (hasUvs) vertex.uv = glm::vec2(mesh->mTextureCoords[0][i].x, mesh->mTextureCoords[0][i].y);
        vertex.color = glm::vec3(1.0f, 1.0f, 1.0f);
        if (hasNormals) vertex.normal = glm::vec3(mesh->mNormals[i].x, mesh->mNormals[i].y, mesh->mNormals[i].z);
    }
    readBoneWeights(data.vertices, mesh);

    for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        // The index buffer is drawn as a triangle list: a point or a line
        // would shift every later triangle.
        if (face.mNumIndices != 3) continue;
        // Some readers pass a broken file's vertex numbers through unchecked;
        // an index past the vertices would make the GPU read outside the
        // vertex buffer, so such a face is left out.
        bool inside = true;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) inside = inside && face.mIndices[k] < mesh->mNumVertices;
        if (!inside) continue;
        for (unsigned int k = 0; k < face.mNumIndices; ++k) data.indices.push_back(face.mIndices[k]);
    }
    // A material index the file does not back up gets the default texture.
    data.textureId = mesh->mMaterialIndex < textureIds.size() ? textureIds[mesh->mMaterialIndex] : 0;
    return data;
}

void readBoneWeights(std::vector<Vertex>& vertices, const aiMesh* mesh) {
    for (unsigned int b = 0; b < mesh->mNumBones; ++b) {
        const aiBone* bone = mesh->mBones[b];
        const std::string name = bone->mName.C_Str();
        int32_t boneId;
        auto found = boneTable.find(name);
        if (found == boneTable.end()) {
            boneId = nextBoneId;
            boneTable[name].id = boneId;
            ++nextBoneId;
        } else {
            boneId = found->second.id;
        }
        for (unsigned int w = 0; w < bone->mNumWeights; ++w) {
            const aiVertexWeight& weight = bone->mWeights[w];
            // A broken file may name a vertex the mesh does not have.
            if (weight.mVertexId >= vertices.size()) continue;
            addVertexBoneWeight(vertices[weight.mVertexId], boneId, weight.mWeight);
        }
    }
}

void clearVertexBones(Vertex& vertex) {
    for (int i = 0; i < 4; ++i) {
        vertex.boneIds[i] = -1;
        vertex.boneWeights[i] = 0.0f;
    }
}

void addVertexBoneWeight(Vertex& vertex, int32_t boneId, float weight) {
    for (int i = 0; i < 4; ++i) {
        if (vertex.boneIds[i] < 0) {
            vertex.boneIds[i] = boneId;
            vertex.boneWeights[i] = weight;
            return;
        }
    }
}
