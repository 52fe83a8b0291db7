// The Renderer's raw-texture-file operations. The checks on what a file may
// hold live in texture_file.cpp, shared with the fuzz target.
#include "engine/render/renderer.h"
#include "engine/assets/texture_file.h"
#include "platform/platform.h"

#include <lz4.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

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

// Converts the image in file, the file at path read from its start, in
// place; true when the file now holds asset.
bool convertImageFile(const std::string& path, FILE* file, RawAssetFile& asset)
{
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_file(file, &width, &height, &channels, 4), stbi_image_free);
    // Unreadable, already converted, or no image stb_image knows.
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

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<FILE, FileCloser>;

// The file at path opened for binary reading when it is a regular file (a
// FIFO would hold the open until something wrote into it, and a folder opens
// like a file but reads as nothing), with its size; null otherwise.
OpenFile openRegularFile(const std::string& path, uint64_t& fileSize)
{
    platform::FileProblem problem;
    const int fd = platform::openRegularFile(path, problem);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    FILE* file = ::fstat(fd, &st) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    fileSize = uint64_t(st.st_size);
    return OpenFile(file);
}

}  // namespace

void Renderer::importTextureFile(const std::string& path)
{
    uint64_t fileSize = 0;
    const OpenFile file = openRegularFile(path, fileSize);
    RawAssetFile asset;
    if (file)
        convertImageFile(path, file.get(), asset);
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

// The rest of a raw file whose fixed fields were read into prefix.
RawAssetFile readRawAssetRest(FILE* file, const char* prefix, uint64_t fileSize)
{
    RawAssetFile read;
    const RawAssetLengths lengths = checkRawAssetPrefix(prefix, fileSize, read);
    read.headerText.resize(lengths.headerLength);
    read.blob.resize(lengths.blockLength);
    if (std::fread(read.headerText.data(), 1, lengths.headerLength, file) != lengths.headerLength ||
        std::fread(read.blob.data(), 1, lengths.blockLength, file) != lengths.blockLength)
        throw std::runtime_error("not a usable raw texture file: it could not be read whole");
    return read;
}

}  // namespace

bool Renderer::readRawAssetFile(const std::string& path, RawAssetFile& asset)
{
    uint64_t fileSize = 0;
    const OpenFile file = openRegularFile(path, fileSize);
    if (!file)
        return false;
    char prefix[rawAssetPrefixSize] = {};
    std::fread(prefix, 1, sizeof prefix, file.get());
    asset = readRawAssetRest(file.get(), prefix, fileSize);
    return true;
}

bool loadRawTextureFile(const std::string& path, RawAssetFile& asset)
{
    {
        uint64_t fileSize = 0;
        const OpenFile file = openRegularFile(path, fileSize);
        if (!file)
            return false;
        char prefix[rawAssetPrefixSize] = {};
        std::fread(prefix, 1, sizeof prefix, file.get());
        // A raw texture file never decodes as an image: read on from here
        // instead of letting the importer start on it only to give up.
        if (std::memcmp(prefix, "TEXI", 4) == 0) {
            asset = readRawAssetRest(file.get(), prefix, fileSize);
            return true;
        }
        // What was just written needs no second read.
        std::rewind(file.get());
        if (convertImageFile(path, file.get(), asset))
            return true;
    }
    // A file that is no image, or one that could not be rewritten, is
    // refused by the read.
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
