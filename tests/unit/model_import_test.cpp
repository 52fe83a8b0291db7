// Model import through Assimp on files the tests write, and the model list's
// id rules. Nothing here needs a graphics device.
#include "engine/assets/mesh_model.h"
#include "engine/render/renderer.h"
#include "test_support.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using testsupport::TempFolder;

// A texture maker that behaves like the renderer's: ids count up from 1 for
// files that exist in the folder, a missing file raises.
struct FakeTextures {
    std::string folder;
    std::vector<std::string> requested;
    // Starts at 1 so that 0 stays free, and 0 is what the tests expect for a mesh whose texture is
    // absent or could not be loaded.
    int32_t nextId = 1;
    // The lambda captures this, so the FakeTextures must outlive every importModel call that uses
    // its maker; each test keeps it on the stack across those calls.
    TextureMaker maker() {
        return [this](const std::string& fileName) {
            requested.push_back(fileName);
            // The name is recorded before the existence check, so a missing file still shows in
            // requested even though the call then throws.
            if (!fs::exists(folder + "/" + fileName)) throw std::runtime_error("failed to load image file!");
            // Post-increment, and reached only when the file exists: the first found file gets 1
            // and the second gets 2. A throw uses no id.
            return nextId++;
        };
    }
};

// One triangle per mesh, its first vertex at (tag, 0, 0) so the order of the
// meshes can be read back after the import.
aiMesh* makeTriangle(float tag, unsigned int materialIndex = 0) {
    // The arrays are plain new allocations; makeScene hands the mesh to a scene, which frees them
    // when it is deleted.
    aiMesh* mesh = new aiMesh();
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    mesh->mMaterialIndex = materialIndex;
    mesh->mNumVertices = 3;
    // For tag 10 the vertices are (10,0,0), (11,0,0) and (10,1,0). Tests read x of the first
    // vertex to tell meshes apart.
    mesh->mVertices = new aiVector3D[3]{{tag, 0, 0}, {tag + 1, 0, 0}, {tag, 1, 0}};
    mesh->mNumFaces = 1;
    mesh->mFaces = new aiFace[1];
    mesh->mFaces[0].mNumIndices = 3;
    mesh->mFaces[0].mIndices = new unsigned int[3]{0, 1, 2};
    return mesh;
}

// mNumWeights and the array both take the vector's size, so an empty list gives a bone with zero
// weights.
aiBone* makeBone(const char* name, std::vector<aiVertexWeight> weights) {
    aiBone* bone = new aiBone();
    bone->mName = aiString(name);
    bone->mNumWeights = static_cast<unsigned int>(weights.size());
    bone->mWeights = new aiVertexWeight[weights.size()];
    for (size_t i = 0; i < weights.size(); ++i) bone->mWeights[i] = weights[i];
    return bone;
}

// The mesh takes the bone pointers. Any earlier mBones array is overwritten, not freed.
void setBones(aiMesh* mesh, std::vector<aiBone*> bones) {
    mesh->mNumBones = static_cast<unsigned int>(bones.size());
    mesh->mBones = new aiBone*[bones.size()];
    for (size_t i = 0; i < bones.size(); ++i) mesh->mBones[i] = bones[i];
}

// Mesh numbers index the scene's mMeshes. mMeshes is left unset when the list is empty.
aiNode* makeNode(const char* name, std::vector<unsigned int> meshes, std::vector<aiNode*> children = {}) {
    aiNode* node = new aiNode(name);
    node->mNumMeshes = static_cast<unsigned int>(meshes.size());
    if (!meshes.empty()) {
        node->mMeshes = new unsigned int[meshes.size()];
        for (size_t i = 0; i < meshes.size(); ++i) node->mMeshes[i] = meshes[i];
    }
    // Children attached here go through addChildren. The child built by hand in the broken-data
    // test sets its mParent itself.
    if (!children.empty()) node->addChildren(static_cast<unsigned int>(children.size()), children.data());
    return node;
}

// The scene takes ownership of meshes and root.
aiScene* makeScene(std::vector<aiMesh*> meshes, aiNode* root) {
    aiScene* scene = new aiScene();
    // A single default material, so makeTriangle's default material index 0 is valid and index 7
    // lies past the end.
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial*[1]{new aiMaterial()};
    scene->mNumMeshes = static_cast<unsigned int>(meshes.size());
    scene->mMeshes = new aiMesh*[meshes.size()];
    for (size_t i = 0; i < meshes.size(); ++i) scene->mMeshes[i] = meshes[i];
    scene->mRootNode = root;
    return scene;
}

// Writes the scene as an Assimp binary file, which imports back unchanged.
std::string exportScene(aiScene* scene, const std::string& path) {
    Assimp::Exporter exporter;
    // The scene is deleted right after the export whatever the result, so a caller must not touch
    // it afterwards.
    const aiReturn result = exporter.Export(scene, "assbin", path);
    delete scene;
    // EXPECT rather than ASSERT: the path is returned even on failure, and the import that follows
    // then fails as well.
    EXPECT_EQ(result, aiReturn_SUCCESS) << exporter.GetErrorString();
    return path;
}

// Three positions, three UVs and one normal, plus the material library line. It has no faces, so
// each test appends its own usemtl and f lines.
const char* kTriangleObj =
    "mtllib model.mtl\n"
    "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
    "vt 0.25 0.0\nvt 1.0 0.0\nvt 0.0 1.0\n"
    "vn 0 0 1\n";

}  // namespace

TEST(ModelImport, DiffuseTextureNameLosesItsFoldersAtBothSeparators) {
    const struct {
        std::string mapKd;
        std::string expected;
    } cases[] = {
        {"maps/wood.png", "wood.png"},
        {"maps\\wood.png", "wood.png"},
        {"a/b\\wood.png", "wood.png"},
        {"a\\b/wood.png", "wood.png"},
        {"wood.png", "wood.png"},
    };
    // Each case gets a fresh folder and a fresh FakeTextures, so the texture id is 1 every time.
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("model.mtl", "newmtl only\nmap_Kd " + c.mapKd + "\n");
        const std::string obj =
            folder.write("model.obj", std::string(kTriangleObj) + "usemtl only\nf 1/1/1 2/2/1 3/3/1\n");
        FakeTextures textures{folder.path().string()};
        // Written after textures is built but before the import, so the file exists when the maker
        // checks for it.
        folder.write("wood.png", "x");
        const std::vector<MeshData> meshes = importModel(obj, textures.maker());
        ASSERT_EQ(meshes.size(), 1u) << c.mapKd;
        // Only the part after the last separator of either kind is asked for. For example,
        // "a/b\\wood.png" and "a\\b/wood.png" both become "wood.png".
        ASSERT_EQ(textures.requested, std::vector<std::string>{c.expected}) << c.mapKd;
        EXPECT_EQ(meshes[0].textureId, 1) << c.mapKd;
    }
}

TEST(ModelImport, MissingOrAbsentTexturesGiveTextureZeroAndTheModelLoads) {
    TempFolder folder;
    folder.write("present.png", "x");
    // Material "bare" has no diffuse texture at all; "lost" names a file that
    // is not there; "both" names two, of which only the first counts.
    folder.write("model.mtl",
                 "newmtl bare\nKd 1 0 0\n"
                 "newmtl lost\nmap_Kd textures/missing.png\n"
                 "newmtl good\nmap_Kd present.png\n");
    // Three objects with one triangle each, giving three meshes in object order a, b, c.
    const std::string obj = folder.write("model.obj", std::string(kTriangleObj) +
                                                          "o a\nusemtl bare\nf 1 2 3\n"
                                                          "o b\nusemtl lost\nf 1 2 3\n"
                                                          "o c\nusemtl good\nf 1 2 3\n");
    FakeTextures textures{folder.path().string()};
    const std::vector<MeshData> meshes = importModel(obj, textures.maker());
    ASSERT_EQ(meshes.size(), 3u);
    EXPECT_EQ(meshes[0].textureId, 0);
    EXPECT_EQ(meshes[1].textureId, 0);
    // present.png gets id 1, not 2, because missing.png threw before nextId++ was reached.
    EXPECT_EQ(meshes[2].textureId, 1);
    // Every named texture was asked for once, before any mesh needed it.
    EXPECT_EQ(textures.requested, (std::vector<std::string>{"missing.png", "present.png"}));
}

TEST(ModelImport, VertexFieldsWithAndWithoutNormalsAndUvs) {
    TempFolder folder;
    folder.write("model.mtl", "newmtl only\n");
    const std::string full = folder.write("full.obj", std::string(kTriangleObj) + "f 1/1/1 2/2/1 3/3/1\n");
    // No vt or vn lines at all, so the importer has neither UVs nor normals to copy.
    const std::string bare = folder.write("bare.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    FakeTextures textures{folder.path().string()};

    const std::vector<MeshData> withAll = importModel(full, textures.maker());
    ASSERT_EQ(withAll.size(), 1u);
    ASSERT_EQ(withAll[0].vertices.size(), 3u);
    const Vertex& first = withAll[0].vertices[0];
    // vt 0.25 0.0 comes back as (0.25, 1.0), that is v becomes 1 - v.
    EXPECT_EQ(first.uv, glm::vec2(0.25f, 1.0f));  // v is flipped on import
    EXPECT_EQ(first.normal, glm::vec3(0, 0, 1));
    EXPECT_EQ(withAll[0].indices, (std::vector<uint32_t>{0, 1, 2}));

    const std::vector<MeshData> withNone = importModel(bare, textures.maker());
    ASSERT_EQ(withNone.size(), 1u);
    for (const Vertex& v : withNone[0].vertices) {
        // These are the defaults when data is absent: UV and normal are zero and color is one. The
        // bone slots below are all -1 with weight 0.
        EXPECT_EQ(v.uv, glm::vec2(0.0f));
        EXPECT_EQ(v.normal, glm::vec3(0.0f));
        EXPECT_EQ(v.color, glm::vec3(1.0f));
        EXPECT_EQ(v.reserved0, glm::vec3(0.0f));
        EXPECT_EQ(v.reserved1, glm::vec3(0.0f));
        for (int slot = 0; slot < 4; ++slot) {
            EXPECT_EQ(v.boneIds[slot], -1);
            EXPECT_EQ(v.boneWeights[slot], 0.0f);
        }
    }
    // Vertex order is kept: vertex 1 is the second v line, (1,0,0).
    EXPECT_EQ(withNone[0].vertices[1].position, glm::vec3(1, 0, 0));
}

TEST(ModelImport, MeshesFollowTheNodeTreeDepthFirstWithoutNodeTransforms) {
    TempFolder folder;
    // root[0] -> a[1] -> a1[2], then b[3, 0]: mesh 0 is used twice.
    aiNode* a = makeNode("a", {1}, {makeNode("a1", {2})});
    // Node a is moved 100 along x. If node transforms were applied, mesh 1's first x would read
    // 110 instead of 10.
    a->mTransformation = aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(), aiVector3D(100, 0, 0));
    aiNode* root = makeNode("root", {0}, {a, makeNode("b", {3, 0})});
    const std::string path = exportScene(
        makeScene({makeTriangle(0), makeTriangle(10), makeTriangle(20), makeTriangle(30)}, root),
        folder.file("tree.assbin"));

    FakeTextures textures{folder.path().string()};
    const std::vector<MeshData> meshes = importModel(path, textures.maker());
    std::vector<float> order;
    for (const MeshData& mesh : meshes) order.push_back(mesh.vertices.at(0).position.x);
    // Pre-order walk: root gives mesh 0, then a gives 1, a1 gives 2, and b gives 3 and then 0
    // again. A mesh used twice appears twice.
    EXPECT_EQ(order, (std::vector<float>{0, 10, 20, 30, 0}));
}

TEST(ModelImport, BoneWeightsKeepTheFirstFourAndBoneIdsAreSharedAcrossModels) {
    TempFolder folder;
    // nextBoneId is a counter shared by every import in the process, so expected ids are written
    // relative to its value now.
    const int32_t base = nextBoneId;
    // The suffix keeps these names apart from bones that earlier tests left in boneTable.
    const std::string unique = std::to_string(base);  // names no earlier test used
    const std::string hip = "hip" + unique, arm = "arm" + unique, leg = "leg" + unique;
    const std::string b3 = "b3" + unique, b4 = "b4" + unique;

    // Vertex 0 is reached by five bones, vertex 2 by none.
    aiMesh* first = makeTriangle(0);
    // Vertex 0 gets weights 0.5, 0.25, 0.125, 0.0625 and 0.03125 from hip, arm, b3, b4 and leg in
    // that order. Vertex 1 gets only hip at 1.0.
    setBones(first, {makeBone(hip.c_str(), {{0, 0.5f}, {1, 1.0f}}), makeBone(arm.c_str(), {{0, 0.25f}}),
                     makeBone(b3.c_str(), {{0, 0.125f}}), makeBone(b4.c_str(), {{0, 0.0625f}}),
                     makeBone(leg.c_str(), {{0, 0.03125f}})});
    const std::string firstPath = exportScene(makeScene({first}, makeNode("root", {0})), folder.file("a.assbin"));
    aiMesh* second = makeTriangle(0);
    setBones(second, {makeBone(leg.c_str(), {{2, 1.0f}}), makeBone(("new" + unique).c_str(), {{2, 0.5f}})});
    const std::string secondPath =
        exportScene(makeScene({second}, makeNode("root", {0})), folder.file("b.assbin"));

    FakeTextures textures{folder.path().string()};
    const std::vector<MeshData> one = importModel(firstPath, textures.maker());
    ASSERT_EQ(one.size(), 1u);
    const Vertex& v0 = one[0].vertices.at(0);
    // Ids go out in bone order: hip is base, arm base+1, b3 base+2, b4 base+3, and leg base+4.
    // Leg's weight finds the four slots full and is dropped.
    EXPECT_EQ(std::vector<int32_t>(v0.boneIds, v0.boneIds + 4),
              (std::vector<int32_t>{base, base + 1, base + 2, base + 3}));
    EXPECT_EQ(std::vector<float>(v0.boneWeights, v0.boneWeights + 4),
              (std::vector<float>{0.5f, 0.25f, 0.125f, 0.0625f}));
    const Vertex& v1 = one[0].vertices.at(1);
    EXPECT_EQ(v1.boneIds[0], base);
    // Vertex 1 has one bone, so only slot 0 is filled and slot 1 keeps -1.
    EXPECT_EQ(v1.boneIds[1], -1);
    const Vertex& v2 = one[0].vertices.at(2);
    EXPECT_EQ(std::vector<int32_t>(v2.boneIds, v2.boneIds + 4), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_EQ(nextBoneId, base + 5);  // the dropped fifth weight's bone still got its id

    const std::vector<MeshData> two = importModel(secondPath, textures.maker());
    ASSERT_EQ(two.size(), 1u);
    const Vertex& w2 = two[0].vertices.at(2);
    EXPECT_EQ(w2.boneIds[0], base + 4);  // "leg" keeps the id from the first model
    // The bone named "new" is the only unseen name in the second model, so it takes the next id,
    // base+5.
    EXPECT_EQ(w2.boneIds[1], base + 5);
    EXPECT_EQ(boneTable.at(leg).id, base + 4);
}

TEST(ModelImport, BrokenMeshDataIsSkippedNotTrusted) {
    // A weight naming a vertex past the mesh is ignored.
    aiMesh* mesh = makeTriangle(0);
    // Vertex indices 3 and 1000000 lie past a three-vertex mesh; only the weight 0.5 on vertex 1
    // lands.
    setBones(mesh, {makeBone("outside", {{3, 1.0f}, {1000000, 1.0f}, {1, 0.5f}})});
    std::vector<Vertex> vertices(3);
    // Sets the -1 ids that the untouched vertices 0 and 2 are checked for below.
    for (Vertex& v : vertices) clearVertexBones(v);
    readBoneWeights(vertices, mesh);
    EXPECT_EQ(vertices[1].boneWeights[0], 0.5f);
    EXPECT_EQ(vertices[0].boneIds[0], -1);
    EXPECT_EQ(vertices[2].boneIds[0], -1);

    // A mesh without faces is left out; a material index past the materials
    // gets the default texture; a face naming a vertex past the mesh is left
    // out (some readers pass such numbers through), and a mesh with only
    // such faces has nothing left to draw.
    aiMesh* empty = new aiMesh();
    // Two vertices and zero faces.
    empty->mNumVertices = 2;
    empty->mVertices = new aiVector3D[2];
    aiMesh* strayMaterial = makeTriangle(5, 7);
    aiMesh* strayIndex = makeTriangle(9);
    delete[] strayIndex->mFaces;
    strayIndex->mNumFaces = 2;
    strayIndex->mFaces = new aiFace[2];
    strayIndex->mFaces[0].mNumIndices = 3;
    // Face 0 names a vertex past the three the mesh has; face 1 is a valid reversed triangle and
    // is the only one expected to survive.
    strayIndex->mFaces[0].mIndices = new unsigned int[3]{0, 1, 21916};
    strayIndex->mFaces[1].mNumIndices = 3;
    strayIndex->mFaces[1].mIndices = new unsigned int[3]{2, 1, 0};
    aiMesh* onlyStray = makeTriangle(11);
    // Index 3 equals the vertex count, so the mesh's only face points one past the end.
    onlyStray->mFaces[0].mIndices[2] = 3;
    // Points, lines and a quad beside one triangle: only the triangle is
    // drawn, as a triangle list would misread the rest. A mesh of points and
    // lines alone has nothing to draw.
    aiMesh* mixed = makeTriangle(13);
    delete[] mixed->mFaces;
    // A point, a line, a triangle and a quad; of these, {2,1,0} is the expected output.
    const std::vector<std::vector<unsigned int>> faces = {{0}, {0, 1}, {2, 1, 0}, {0, 1, 2, 0}};
    mixed->mNumFaces = static_cast<unsigned int>(faces.size());
    mixed->mFaces = new aiFace[faces.size()];
    for (size_t f = 0; f < faces.size(); ++f) {
        mixed->mFaces[f].mNumIndices = static_cast<unsigned int>(faces[f].size());
        mixed->mFaces[f].mIndices = new unsigned int[faces[f].size()];
        std::copy(faces[f].begin(), faces[f].end(), mixed->mFaces[f].mIndices);
    }
    aiMesh* linesOnly = makeTriangle(15);
    // The face is cut to its first two indices, making it a line; the third index stays allocated
    // but unread.
    linesOnly->mFaces[0].mNumIndices = 2;
    // The walk reaches a child slot that a reader left empty, and the
    // sibling after it.
    aiNode* root = makeNode("root", {0, 1, 2, 3, 4});
    root->mNumChildren = 2;
    // A null first child slot, which the walk must pass over and still reach "after".
    root->mChildren = new aiNode*[2]{nullptr, makeNode("after", {5, 6})};
    root->mChildren[1]->mParent = root;
    aiScene* scene = makeScene({mesh, empty, strayMaterial, strayIndex, onlyStray, mixed, linesOnly}, root);
    // loadNode is called directly with one texture id per material, so material 0 maps to 4.
    const std::vector<MeshData> meshes = loadNode(scene->mRootNode, scene, {4});
    // The four survivors are mesh (texture 4), strayMaterial (texture 0, x 5), strayIndex (x 9)
    // and mixed (x 13). The empty, onlyStray and linesOnly meshes drop out.
    ASSERT_EQ(meshes.size(), 4u);
    EXPECT_EQ(meshes[0].textureId, 4);
    EXPECT_EQ(meshes[1].textureId, 0);
    EXPECT_EQ(meshes[1].vertices[0].position.x, 5.0f);
    EXPECT_EQ(meshes[2].vertices[0].position.x, 9.0f);
    EXPECT_EQ(meshes[2].indices, (std::vector<uint32_t>{2, 1, 0}));
    EXPECT_EQ(meshes[3].vertices[0].position.x, 13.0f);
    EXPECT_EQ(meshes[3].indices, (std::vector<uint32_t>{2, 1, 0}));
    delete scene;
}

TEST(ModelImport, RefusedFilesAreReportedWithTheirReasonAndRaised) {
    TempFolder folder;
    const std::string fifo = folder.file("pipe.obj");
    // A named pipe and a directory, both ending in .obj, so the extension alone does not turn them
    // away.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "folder.obj");
    // The header declares 3.5e12 vertices: left alone, the importer grows
    // until the machine's memory is gone and then aborts.
    std::string huge = "OFF\n3535353235358 1 0\n";
    while (huge.size() < 309) huge += "0 1 2\n";
    const struct {
        std::string path;
        const char* reasonHolds;
    } cases[] = {
        {folder.file("nothing here.obj"), "Unable to open file"},
        {fifo, "not a regular file"},
        {folder.file("folder.obj"), "not a regular file"},
        {folder.write("huge.off", huge.substr(0, 309)), ""},
    };
    FakeTextures textures{folder.path().string()};
    for (const auto& c : cases) {
        // Captured per case because the reason is printed to stdout, not carried by the exception.
        testing::internal::CaptureStdout();
        try {
            importModel(c.path, textures.maker());
            ADD_FAILURE() << "no error raised for " << c.path;
        } catch (const std::runtime_error& error) {
            // The raised message is the same for every reason; only the printed line tells the
            // cases apart.
            EXPECT_STREQ(error.what(), "failed to load model!");
        }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string first = "Failed to load model! (" + c.path + ")\n";
        ASSERT_EQ(out.substr(0, first.size()), first) << out;
        const std::string reason = out.substr(first.size());
        EXPECT_GT(reason.size(), 1u) << c.path;
        // The reason must be exactly one line: its only newline is its last character, and it
        // holds more than that newline.
        EXPECT_EQ(reason.find('\n'), reason.size() - 1) << "the reason is one line: " << reason;
        EXPECT_NE(reason.find(c.reasonHolds), std::string::npos) << reason;
    }
}

TEST(ModelImport, AnswerOfTheBoundedImportSurvivesTheTripAndRefusesCutBytes) {
    ImportedModel model;
    model.textureNames = {"", "wood.png"};
    MeshData mesh;
    mesh.vertices.resize(3);
    mesh.vertices[1].position = glm::vec3(1, 2, 3);
    mesh.vertices[2].boneIds[3] = 7;
    mesh.indices = {0, 1, 2};
    mesh.textureId = 2;
    model.meshes = {mesh};
    model.newBones = {{"hip", 4}};
    // Round trip through the byte form; each field set above is then compared.
    const std::string bytes = serializeImportedModel(model);
    const ImportedModel back = parseImportedModel(bytes);
    EXPECT_EQ(back.textureNames, model.textureNames);
    ASSERT_EQ(back.meshes.size(), 1u);
    EXPECT_EQ(back.meshes[0].textureId, 2);
    EXPECT_EQ(back.meshes[0].indices, mesh.indices);
    EXPECT_EQ(back.meshes[0].vertices[1].position, glm::vec3(1, 2, 3));
    EXPECT_EQ(back.meshes[0].vertices[2].boneIds[3], 7);
    EXPECT_EQ(back.newBones, model.newBones);
    // Every seventh prefix, from the empty string up to but not including the whole, must raise
    // rather than yield a partial model.
    for (size_t cut = 0; cut < bytes.size(); cut += 7)
        EXPECT_THROW(parseImportedModel(bytes.substr(0, cut)), std::runtime_error) << cut;
}

TEST(ModelList, IdsAndMessagesForBadAndDeletedModels) {
    TempFolder folder;
    // A file whose only mesh has no faces: it loads as a model with nothing
    // to upload, so the id rules run without a device.
    const std::string points = folder.write("points.obj", "v 0 0 0\nv 1 0 0\n");
    Renderer renderer;
    // Ids are handed out in load order: 0, 1, 2.
    for (int32_t expected = 0; expected < 3; ++expected) EXPECT_EQ(renderer.loadModel(points), expected);
    // The faceless mesh is dropped, leaving a model with zero meshes, so nothing needs uploading.
    EXPECT_EQ(renderer.models[0].getMeshCount(), 0u);

    const glm::mat4 moved = glm::mat4(2.0f);
    testing::internal::CaptureStdout();
    renderer.deleteModel(1);
    // Deleting a live model prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(renderer.models[1].isDeleted());
    // The new model gets 3, not the freed slot 1, and models grows to four entries.
    EXPECT_EQ(renderer.loadModel(points), 3);  // ids are never handed out twice

    const struct {
        int32_t id;
        const char* deleteMessage;
        const char* matrixMessage;
    } cases[] = {
        {1, "ERROR: TRYING TO DELETE ALREADY DELETED OBJECT\n",
         "ERROR: tryed to access deleted model! (MODEL ALREADY DELETED!)\n"},
        {-1, "ERROR: BAD MODEL ID\n", "ERROR: tryed to access nonexistent model! (MODEL ID OUT OF RANGE!)\n"},
        {4, "ERROR: BAD MODEL ID\n", "ERROR: tryed to access nonexistent model! (MODEL ID OUT OF RANGE!)\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        renderer.deleteModel(c.id);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.deleteMessage) << c.id;
        testing::internal::CaptureStdout();
        renderer.setModelMatrix(c.id, moved);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.matrixMessage) << c.id;
    }
    ASSERT_EQ(renderer.models.size(), 4u);
    // None of the failed calls above changed a matrix, so every model still holds the identity.
    for (const MeshModel& model : renderer.models) EXPECT_EQ(model.getModelMatrix(), glm::mat4(1.0f));
    EXPECT_FALSE(renderer.models[0].isDeleted());
    EXPECT_FALSE(renderer.models[2].isDeleted());

    renderer.setModelMatrix(2, moved);
    EXPECT_EQ(renderer.models[2].getModelMatrix(), moved);
    // Model 2 has zero meshes, so asking for mesh 0 raises.
    EXPECT_THROW(renderer.models[2].getMesh(0), std::runtime_error);
}
