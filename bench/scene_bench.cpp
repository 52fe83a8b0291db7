// Scene costs through the real renderer, in a 1280x720 window:
//   1. the frame time with 0, 100 and 1,000 live box models;
//   2. Renderer::loadModel on a generated ~10 MB OBJ beside Assimp's own
//      import of the same file (the ratio is the cost of our conversion,
//      texture creation and upload).
//
// usage: scene_bench RUN_FOLDER [frames]
// Runs in RUN_FOLDER (it needs Shaders/, fonts/, Textures/plain.jpg and
// box.obj there); needs a display (run it under Xvfb, see README).
#include "engine/scene/camera.h"
#include "engine/engine_context.h"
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

double medianFrameMs(int frames) {
    for (int i = 0; i < 20; ++i) {  // warm-up: swap chain, pipelines, caches
        KvQueueRenderFrame(&engineContext, emptyUi);
        glfwPollEvents();
    }
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const double start = nowMs();
        KvQueueRenderFrame(&engineContext, emptyUi);
        glfwPollEvents();
        processCameraInput();
        times.push_back(nowMs() - start);
    }
    return median(times);
}

// Live boxes in a 40-wide grid in front of the camera.
void addBoxes(int total) {
    Renderer& renderer = engineContext.renderer;
    int live = 0;
    for (const MeshModel& model : renderer.models) live += model.isDeleted() ? 0 : 1;
    for (int i = live; i < total; ++i) {
        const int32_t id = engineContext.loadModel("box.obj");
        const glm::vec3 at(-40.0f + 2.0f * (i % 40), -12.0f + 2.0f * ((i / 40) % 25), -10.0f - 2.0f * (i / 1000));
        engineContext.setModelMatrix(id, glm::translate(glm::mat4(1.0f), at));
    }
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
        std::fprintf(stderr, "usage: scene_bench RUN_FOLDER [frames]\n");
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 300;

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

    std::printf("frame time at %.0fx%.0f, median of %d frames:\n", engineContext.renderer.width,
                engineContext.renderer.height, frames);
    double base = 0.0;
    for (int count : {0, 100, 1000}) {
        addBoxes(count);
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
