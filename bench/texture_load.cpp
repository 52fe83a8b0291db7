// Loading a 2048x2048 texture from its raw texture file (read, header parse,
// LZ4 decode into a buffer, as the texture upload does before the device
// takes over) against decoding the original PNG with stb_image, in one run.
//
// usage: texture_load [repetitions]
// Prints, for a smooth and a grainy image, the median of each, the ratio and
// the two file sizes; exits 1 if the two loads ever give different pixels.
#include "engine/render/renderer.h"
#include "bench_timing.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSize = 2048;

// Something like a real texture: smooth shapes at a few scales, with or
// without fine grain on top. Grain is what LZ4 handles worst and PNG's
// filters best, so the two show the range.
std::vector<unsigned char> makePixels(bool grainy)
{
    std::vector<unsigned char> pixels(size_t(kSize) * kSize * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = grainy ? int(seed >> 28) - 8 : 0;
            const double fx = x / double(kSize), fy = y / double(kSize);
            const double a = std::sin(fx * 9.0 + std::cos(fy * 7.0)) * 0.5 + 0.5;
            const double b = std::cos(fy * 23.0 + fx * 5.0) * 0.5 + 0.5;
            const double c = ((x / 64 + y / 64) % 2) ? 0.8 : 0.3;
            unsigned char* p = &pixels[(size_t(y) * kSize + x) * 4];
            p[0] = (unsigned char)std::clamp(int(a * 200) + grain, 0, 255);
            p[1] = (unsigned char)std::clamp(int(b * 180 + c * 60) + grain, 0, 255);
            p[2] = (unsigned char)std::clamp(int((a * b) * 255) + grain, 0, 255);
            p[3] = 255;
        }
    }
    return pixels;
}

struct Result {
    double rawMs, pngMs;
    uintmax_t rawBytes, pngBytes;
    bool identical;
};

Result measure(const fs::path& folder, bool grainy, int repetitions)
{
    const std::string pngPath = (folder / "original.png").string();
    const std::string rawPath = (folder / "converted.png").string();
    fs::remove(pngPath);
    fs::remove(rawPath);

    const std::vector<unsigned char> pixels = makePixels(grainy);
    if (!stbi_write_png(pngPath.c_str(), kSize, kSize, 4, pixels.data(), kSize * 4))
        throw std::runtime_error("could not write " + pngPath);
    fs::copy_file(pngPath, rawPath);
    Renderer::importTextureFile(rawPath);

    std::vector<unsigned char> staging(size_t(kSize) * kSize * 4);
    std::vector<double> rawTimes, pngTimes;
    bool same = true;
    // Interleaved, so that both see the same machine state.
    for (int i = 0; i < repetitions; ++i) {
        double start = nowMs();
        RawAssetFile asset;
        if (!Renderer::readRawAssetFile(rawPath, asset))
            throw std::runtime_error("failed to load image file!");
        const RawTextureInfo info = Renderer::parseTextureAssetHeader(asset);
        Renderer::decodeTextureData(info, asset.blob.data(), uint32_t(asset.blob.size()), staging.data());
        rawTimes.push_back(nowMs() - start);

        start = nowMs();
        int w = 0, h = 0, channels = 0;
        stbi_uc* decoded = stbi_load(pngPath.c_str(), &w, &h, &channels, 4);
        pngTimes.push_back(nowMs() - start);
        if (!decoded)
            throw std::runtime_error("stb_image could not decode the PNG");
        same = same && std::equal(staging.begin(), staging.end(), decoded) &&
               std::equal(pixels.begin(), pixels.end(), decoded);
        stbi_image_free(decoded);
    }
    return {median(rawTimes), median(pngTimes), fs::file_size(rawPath), fs::file_size(pngPath), same};
}

}  // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path folder = fs::temp_directory_path() / ("korva-texture-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    std::printf("texture %dx%d RGBA8, median of %d loads each\n", kSize, kSize, repetitions);
    std::printf("%-8s %12s %12s %8s %14s %14s\n", "content", "raw file ms", "PNG ms", "PNG/raw", "raw bytes",
                "PNG bytes");
    bool allSame = true;
    for (const bool grainy : {false, true}) {
        const Result r = measure(folder, grainy, repetitions);
        std::printf("%-8s %12.2f %12.2f %7.1fx %14ju %14ju\n", grainy ? "grainy" : "smooth", r.rawMs, r.pngMs,
                    r.pngMs / r.rawMs, r.rawBytes, r.pngBytes);
        std::fflush(stdout);
        allSame = allSame && r.identical;
    }
    std::printf("pixels identical: %s\n", allSame ? "yes" : "NO");
    std::fflush(stdout);
    fs::remove_all(folder);
    return allSame ? 0 : 1;
}
