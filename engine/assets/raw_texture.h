// The raw texture file in memory, and what the texture code takes from its
// header. The file format itself is read and written by the Renderer's
// texture-file operations (renderer_texture_file.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RawAssetFile {
    char typeTag[4] = {0, 0, 0, 0};
    uint32_t version = 0;
    std::string headerText;
    std::vector<char> blob;
};

struct RawTextureInfo {
    uint64_t bufferSize = 0;
    std::string compression;
    uint32_t width = 0;
    uint32_t height = 0;
    std::string originalFile;
};
