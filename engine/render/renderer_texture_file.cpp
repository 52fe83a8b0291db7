// The Renderer's raw-texture-file operations. The checks on what a file may
// hold live in texture_file.cpp, shared with the fuzz target.
#include "engine/render/renderer.h"
#include "engine/assets/texture_file.h"

#include <lz4.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace {

bool writeRawAsset(const std::string& path, const RawAssetFile& asset)
{
    // The file may be the user's only copy of the image: the new content goes
    // to a temporary file beside it that replaces it only once complete.
    if (replaceFileWith(path, serializeRawAsset(asset)))
        return true;
    std::cout << "Error when trying to write file: " << path << std::endl;
    return false;
}

// Converts the image at path in place; true when the file now holds asset.
bool convertImageFile(const std::string& path, RawAssetFile& asset)
{
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load(path.c_str(), &width, &height, &channels, 4), stbi_image_free);
    // Missing, unreadable, already converted, or no image stb_image knows.
    if (!pixels)
        return false;

    RawTextureInfo info;
    info.bufferSize = uint64_t(width) * uint64_t(height) * 4;
    info.width = uint32_t(width);
    info.height = uint32_t(height);
    info.originalFile = path;
    asset = Renderer::buildTextureAsset(info, pixels.get());
    pixels.reset();
    return writeRawAsset(path, asset);
}

}  // namespace

void Renderer::importTextureFile(const std::string& path)
{
    RawAssetFile asset;
    convertImageFile(path, asset);
}

RawAssetFile Renderer::buildTextureAsset(const RawTextureInfo& info, const void* pixels)
{
    nlohmann::json header;
    header["format"] = "RGBA8";
    header["width"] = info.width;
    header["height"] = info.height;
    header["buffer_size"] = info.bufferSize;
    header["original_file"] = info.originalFile;
    header["compression"] = "LZ4";

    RawAssetFile asset;
    // A path that is not valid UTF-8 gets replacement characters: the name
    // is only kept for information and must not stop the conversion.
    asset.headerText = header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    asset.typeTag[0] = 'T';
    asset.typeTag[1] = 'E';
    asset.typeTag[2] = 'X';
    asset.typeTag[3] = 'I';
    asset.version = 1;

    if (info.bufferSize > uint64_t(LZ4_MAX_INPUT_SIZE))
        throw std::runtime_error("image too large for a raw texture file");
    const int sourceSize = int(info.bufferSize);
    const int capacity = LZ4_compressBound(sourceSize);
    asset.blob.resize(size_t(capacity));
    const int compressed =
        LZ4_compress_default(static_cast<const char*>(pixels), asset.blob.data(), sourceSize, capacity);
    if (compressed <= 0 && sourceSize > 0)
        throw std::runtime_error("failed to compress texture data!");
    asset.blob.resize(size_t(compressed));
    return asset;
}

void Renderer::writeRawAssetFile(const std::string& path, const RawAssetFile& asset)
{
    writeRawAsset(path, asset);
}

namespace {

// Opens path for binary reading when it is a regular file (a folder opens
// like one but reads as nothing) and gives its size.
bool openRegularFile(const std::string& path, std::ifstream& file, uint64_t& fileSize)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    file.open(path, std::ios::binary);
    fileSize = uint64_t(st.st_size);
    return file.is_open();
}

// The rest of a raw file whose fixed fields were read into prefix.
RawAssetFile readRawAssetRest(std::ifstream& file, const char* prefix, uint64_t fileSize)
{
    RawAssetFile read;
    const RawAssetLengths lengths = checkRawAssetPrefix(prefix, fileSize, read);
    read.headerText.resize(lengths.headerLength);
    read.blob.resize(lengths.blockLength);
    file.read(read.headerText.data(), std::streamsize(lengths.headerLength));
    file.read(read.blob.data(), std::streamsize(lengths.blockLength));
    if (!file)
        throw std::runtime_error("not a usable raw texture file: it could not be read whole");
    return read;
}

}  // namespace

bool Renderer::readRawAssetFile(const std::string& path, RawAssetFile& asset)
{
    std::ifstream file;
    uint64_t fileSize = 0;
    if (!openRegularFile(path, file, fileSize))
        return false;
    char prefix[rawAssetPrefixSize] = {};
    file.read(prefix, sizeof prefix);
    asset = readRawAssetRest(file, prefix, fileSize);
    return true;
}

bool loadRawTextureFile(const std::string& path, RawAssetFile& asset)
{
    {
        std::ifstream file;
        uint64_t fileSize = 0;
        if (!openRegularFile(path, file, fileSize))
            return false;
        char prefix[rawAssetPrefixSize] = {};
        file.read(prefix, sizeof prefix);
        // A raw texture file never decodes as an image: read on from here
        // instead of letting the importer open it only to give up.
        if (std::memcmp(prefix, "TEXI", 4) == 0) {
            asset = readRawAssetRest(file, prefix, fileSize);
            return true;
        }
    }
    // What was just written needs no second read; a file that is no image,
    // or one that could not be rewritten, is refused by the read.
    if (convertImageFile(path, asset))
        return true;
    return Renderer::readRawAssetFile(path, asset);
}

RawTextureInfo Renderer::parseTextureAssetHeader(const RawAssetFile& asset)
{
    return checkTextureHeader(asset, textureLimits);
}

void Renderer::decodeTextureData(const RawTextureInfo& info, const char* block, uint32_t blockLength,
                                 void* destination)
{
    decodeTextureBlock(info, block, blockLength, destination);
}
