// Scene costs through the real renderer, in a 1280x720 window:
//   1. the frame time with 0, 100 and 1,000 live box models;
//   2. Renderer::loadModel on a generated ~10 MB OBJ beside Assimp's own
//      import of the same file (the ratio is the cost of our conversion,
//      texture creation and upload).
// With "sampler", instead: the frame time of the 10,000 boxes of
// scene_scale.py's largest project, read through the renderer's texture
// sampler and through the same sampler without anisotropic filtering, in
// alternating rounds of `frames` frames each.
//
// usage: scene_bench RUN_FOLDER [frames]
//        scene_bench RUN_FOLDER sampler [frames [rounds]]
// Runs in RUN_FOLDER (it needs Shaders/, fonts/, Textures/plain.jpg and
// box.obj there); needs a display (run it under Xvfb, see README).
#include "engine/scene/camera.h"
#include "engine/engine_context.h"
#include "engine/render/vk_check.h"
#include "bench_timing.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void emptyUi() {}

// Appends the times of `frames` frames, drawn after `warmUp` untimed ones
// (swap chain, pipelines, the driver's shader variants, caches).
void timeFrames(int frames, int warmUp, std::vector<double>& times) {
    for (int i = 0; i < warmUp; ++i) {
        KvQueueRenderFrame(&engineContext, emptyUi);
        glfwPollEvents();
    }
    for (int i = 0; i < frames; ++i) {
        const double start = nowMs();
        KvQueueRenderFrame(&engineContext, emptyUi);
        glfwPollEvents();
        processCameraInput();
        times.push_back(nowMs() - start);
    }
}

double medianFrameMs(int frames) {
    std::vector<double> times;
    timeFrames(frames, 20, times);
    return median(times);
}

// Box i of a 40-wide grid in front of the camera.
glm::vec3 frameGridPlace(int i) {
    return glm::vec3(-40.0f + 2.0f * (i % 40), -12.0f + 2.0f * ((i / 40) % 25), -10.0f - 2.0f * (i / 1000));
}

// Box i of scene_scale.py's projects: a 100-wide grid 1.5 units apart,
// 130 units in front of the camera.
glm::vec3 projectGridPlace(int i) {
    return glm::vec3(-74.25f + 1.5f * (i % 100), 30.0f - 1.5f * (i / 100), -100.0f);
}

// Live boxes up to `total`, the new ones at their places in the grid.
void addBoxes(int total, glm::vec3 (*place)(int)) {
    Renderer& renderer = engineContext.renderer;
    int live = 0;
    for (const MeshModel& model : renderer.models) live += model.isDeleted() ? 0 : 1;
    for (int i = live; i < total; ++i) {
        const int32_t id = engineContext.loadModel("box.obj");
        engineContext.setModelMatrix(id, glm::translate(glm::mat4(1.0f), place(i)));
    }
}

// The renderer's sampler settings without anisotropic filtering, for this
// benchmark only: the texture sets go back to the renderer's own sampler
// before this one is destroyed.
struct PlainSampler {
    VkDevice device = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    explicit PlainSampler(VkDevice owner) : device(owner) {
        VkSamplerCreateInfo info = textureSamplerInfo();
        info.anisotropyEnable = VK_FALSE;
        info.maxAnisotropy = 1.0f;
        vkCheck(vkCreateSampler(device, &info, nullptr, &sampler), "no sampler without anisotropy");
    }
    ~PlainSampler() { vkDestroySampler(device, sampler, nullptr); }
    PlainSampler(const PlainSampler&) = delete;
    PlainSampler& operator=(const PlainSampler&) = delete;
};

// Every live texture set reads its image through `sampler` from the next
// frame on. Sets in use by a frame must not change, so the device is idle
// first; every frame records its commands again.
void readTexturesThrough(Renderer& renderer, VkSampler sampler) {
    vkDeviceWaitIdle(renderer.device);
    for (size_t id = 0; id < renderer.textureDescriptorSets.size(); ++id) {
        const VkImageView view = renderer.textureImageViews[renderer.textureImageSource[id]];
        if (view == VK_NULL_HANDLE) continue;  // its image was released
        writeTextureSet(renderer.device, renderer.textureDescriptorSets[id], view, sampler);
    }
}

void compareSamplers(int frames, int rounds) {
    constexpr int boxes = 10000;
    addBoxes(boxes, projectGridPlace);
    Renderer& renderer = engineContext.renderer;
    std::vector<double> anisotropicMs, plainMs;
    {
        PlainSampler plain(renderer.device);
        // Alternating rounds, so that a busy machine slows both alike.
        for (int round = 0; round < rounds; ++round) {
            readTexturesThrough(renderer, renderer.textureSampler);
            timeFrames(frames, 2, anisotropicMs);
            readTexturesThrough(renderer, plain.sampler);
            timeFrames(frames, 2, plainMs);
        }
        readTexturesThrough(renderer, renderer.textureSampler);
    }
    const double anisotropic = median(anisotropicMs), withoutAnisotropy = median(plainMs);
    std::printf("frame time of %d boxes at %.0fx%.0f, median of %d frames (%d rounds) each:\n", boxes,
                renderer.width, renderer.height, frames * rounds, rounds);
    std::printf("  renderer's sampler (16x anisotropic): %8.1f ms\n", anisotropic);
    std::printf("  same sampler without anisotropy:      %8.1f ms  (x%.2f)\n", withoutAnisotropy,
                withoutAnisotropy / anisotropic);
    std::fflush(stdout);
}

// A grid of (n+1)^2 vertices with positions, texture coordinates and normals.
std::string writeLargeObj(const std::string& path, int n) {
    std::ofstream out(path);
    out << "o grid\n";
    char line[128];
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            std::snprintf(line, sizeof line, "v %.5f %.5f %.5f\n", x * 0.01f, std::sin(x * 0.05f) * 0.1f, y * 0.01f);
            out << line;
        }
    }
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            std::snprintf(line, sizeof line, "vt %.5f %.5f\n", x / float(n), y / float(n));
            out << line;
        }
    }
    out << "vn 0 1 0\n";
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 1, d = c + 1;
            std::snprintf(line, sizeof line, "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, d, d, c, c);
            out << line;
        }
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: scene_bench RUN_FOLDER [frames]\n"
                             "       scene_bench RUN_FOLDER sampler [frames [rounds]]\n");
        return 2;
    }
    const bool samplers = argc > 2 && std::string(argv[2]) == "sampler";
    const int frames = samplers ? (argc > 3 ? std::atoi(argv[3]) : 5) : (argc > 2 ? std::atoi(argv[2]) : 300);

    WindowConfig config;
    config.width = 1280;
    config.height = 720;
    config.title = "scene_bench";
    config.resizable = false;
    if (KvQueueReady(&engineContext, config) != 2) {
        std::printf("no engine context (is there a display?)\n");
        return 1;
    }
    cameraPos = glm::vec3(0.0f, 0.0f, 30.0f);
    updateCameraMatrices();
    if (samplers) {
        compareSamplers(frames, argc > 4 ? std::atoi(argv[4]) : 3);
        engineContext.shutdown();
        return 0;
    }

    std::printf("frame time at %.0fx%.0f, median of %d frames:\n", engineContext.renderer.width,
                engineContext.renderer.height, frames);
    double base = 0.0;
    for (int count : {0, 100, 1000}) {
        addBoxes(count, frameGridPlace);
        const double ms = medianFrameMs(frames);
        if (count == 0) base = ms;
        std::printf("  %5d boxes: %7.3f ms  (x%.2f of the empty scene)\n", count, ms, ms / base);
        std::fflush(stdout);
    }

    char folder[] = "/tmp/korva_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string obj = writeLargeObj(std::string(folder) + "/large.obj", 300);
    std::ifstream sized(obj, std::ios::ate | std::ios::binary);
    const double megabytes = sized.tellg() / 1e6;

    // Both are run in alternating order, so neither gains from the other's
    // warm caches and freed memory more than the other does.
    std::vector<double> assimpMs, loadMs;
    for (int run = 0; run < 6; ++run) {
        for (int which = 0; which < 2; ++which) {
            const bool assimpFirst = run % 2 == 0;
            const double start = nowMs();
            if ((which == 0) == assimpFirst) {
                Assimp::Importer importer;
                const aiScene* scene = importer.ReadFile(
                    obj, aiProcess_Triangulate | aiProcess_FlipUVs | aiProcess_JoinIdenticalVertices);
                if (scene == nullptr) return 1;
                assimpMs.push_back(nowMs() - start);
            } else {
                const int32_t id = engineContext.loadModel(obj);
                loadMs.push_back(nowMs() - start);
                engineContext.renderer.deleteModel(id);
            }
        }
    }
    std::printf("loading a %.1f MB OBJ, median of 6:\n", megabytes);
    std::printf("  Assimp import alone:   %8.1f ms\n", median(assimpMs));
    std::printf("  Renderer::loadModel:   %8.1f ms  (x%.2f)\n", median(loadMs), median(loadMs) / median(assimpMs));
    std::fflush(stdout);
    std::remove(obj.c_str());
    rmdir(folder);

    engineContext.shutdown();
    return 0;
}
