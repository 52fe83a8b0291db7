#include "engine/assets/mesh_model.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <iostream>
#include <stdexcept>

std::map<std::string, BoneEntry> boneTable;
int32_t nextBoneId = 0;

GpuMesh MeshModel::getMesh(size_t index) const {
    if (index >= meshes.size()) throw std::runtime_error("Attempted to access invalid Mesh index!");
    return meshes[index];
}

std::vector<MeshData> importModel(const std::string& path, const TextureMaker& makeTexture) {
    Assimp::Importer importer;
    const aiScene* scene = readModelFile(importer, path);
    // Every texture exists before the first mesh is converted.
    const std::vector<int32_t> textureIds = resolveTextureIds(loadMaterials(scene), makeTexture);
    if (scene->mRootNode == nullptr) return {};
    return loadNode(scene->mRootNode, scene, textureIds);
}

const aiScene* readModelFile(Assimp::Importer& importer, const std::string& path) {
    const aiScene* scene =
        importer.ReadFile(path, aiProcess_Triangulate | aiProcess_FlipUVs | aiProcess_JoinIdenticalVertices);
    if (scene == nullptr) {
        std::cout << "Failed to load model! (" << path << ")" << std::endl;
        throw std::runtime_error("failed to load model!");
    }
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
        if (material->GetTextureCount(aiTextureType_DIFFUSE) == 0) continue;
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
        if (meshIndex >= scene->mNumMeshes) continue;
        MeshData mesh = loadMesh(scene->mMeshes[meshIndex], scene, textureIds);
        // Nothing to draw, and a buffer of size 0 is not a valid buffer.
        if (mesh.vertices.empty() || mesh.indices.empty()) continue;
        meshes.push_back(std::move(mesh));
    }
    for (unsigned int i = 0; i < node->mNumChildren; ++i) {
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
