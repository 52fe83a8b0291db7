// The raw texture file without a device: checking a file's bytes, its header
// and its pixel block, and writing a file so that the old one survives any
// failure. The Renderer's texture-file operations are thin wrappers around
// these; the fuzz target and the unit tests call them directly.
//
// Public operations:
//   textureLimits (process-wide), serializeRawAsset, checkRawAssetPrefix, parseRawAssetBytes,
//   checkTextureHeader, decodeTextureBlock, decodeRawTexture, replaceFileWith,
//   removeLeftoverTempFiles, loadRawTextureFile
#pragma once

#include "engine/assets/raw_texture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a texture may be at most. The renderer lowers maxDimension to the
// device's maxImageDimension2D before it reads a file; maxBufferSize keeps a
// header from asking for more memory than any texture we make needs.
struct TextureLimits {
    uint32_t maxDimension = 16384;
    uint64_t maxBufferSize = uint64_t(16384) * 16384 * 4;
};
extern TextureLimits textureLimits;

// The bytes of a raw file: tag, version, the two lengths (little-endian),
// header text, block.
std::vector<char> serializeRawAsset(const RawAssetFile& asset);

// The size of the fixed fields at the start of a raw file.
constexpr size_t rawAssetPrefixSize = 16;

// Takes tag and version from the first rawAssetPrefixSize bytes of a file of
// fileSize bytes into asset and returns the two lengths. Refuses (runtime
// error) a tag other than "TEXI", a version other than 1, and lengths that do
// not add up to exactly the size of the file.
struct RawAssetLengths {
    uint32_t headerLength = 0;
    uint32_t blockLength = 0;
};
RawAssetLengths checkRawAssetPrefix(const char* prefix, uint64_t fileSize, RawAssetFile& asset);

// Splits the bytes of a whole raw file into its parts, with the checks of
// checkRawAssetPrefix.
RawAssetFile parseRawAssetBytes(const char* data, size_t size);

// Checks the tag, the version and the header of a raw file and returns what
// the texture code takes from it. Refuses a header that is not a JSON object
// holding the six keys with their types, a zero or oversized width or height,
// a "buffer_size" other than width x height x 4 or above the limits, and a
// block that cannot possibly decode to "buffer_size" bytes.
RawTextureInfo checkTextureHeader(const RawAssetFile& asset, const TextureLimits& limits);

// Decodes the LZ4 block into destination, which holds info.bufferSize bytes.
// Refuses a block that is malformed or decodes to any other size.
void decodeTextureBlock(const RawTextureInfo& info, const char* block, size_t blockLength,
                        void* destination);

// The whole read path from memory: parse, check, decode.
std::vector<unsigned char> decodeRawTexture(const char* data, size_t size,
                                            const TextureLimits& limits, RawTextureInfo& info);

// Writes the bytes to a temporary file beside path and renames it over path
// only once everything is on disk, so the old file is whole on every failure.
// A symbolic link is written through: its target gets the bytes, with the
// temporary file beside the target. A file without write permission bits is
// left alone, also for root. Returns false (and leaves no temporary file)
// when anything fails.
bool replaceFileWith(const std::string& path, const std::vector<char>& bytes);

// Removes the temporary files that replaceFileWith left beside path's target
// when a write of it was cut off (".<name>.XXXXXX", regular files of this
// user only, and never six small letters, which read as a word a person
// chose). replaceFileWith does it before each write.
void removeLeftoverTempFiles(const std::string& path);

// What a texture is made from: the raw texture file at path, converted in
// place first (Renderer::importTextureFile) while it is still an image. A file
// that is raw already is opened once. False when the file cannot be opened;
// a file that is no raw texture file raises as readRawAssetFile does.
// (Defined beside the Renderer's texture-file operations.)
bool loadRawTextureFile(const std::string& path, RawAssetFile& asset);
