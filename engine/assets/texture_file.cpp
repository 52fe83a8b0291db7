#include "engine/assets/texture_file.h"

#include <lz4.h>
#include <nlohmann/json.hpp>

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

TextureLimits textureLimits;

namespace {

constexpr char kTag[4] = {'T', 'E', 'X', 'I'};
constexpr uint32_t kVersion = 1;

// No LZ4 sequence yields more than 255 bytes of output per byte of input, so
// a block shorter than this cannot fill the buffer; checking it first keeps a
// tiny file from making us allocate a huge one.
constexpr uint64_t kMaxLz4Ratio = 255;

uint32_t readU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void appendU32(std::vector<char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

[[noreturn]] void refuse(const std::string& why)
{
    throw std::runtime_error("not a usable raw texture file: " + why);
}

void checkTagAndVersion(const char* tag, uint32_t version)
{
    if (std::memcmp(tag, kTag, 4) != 0)
        refuse("its type tag is not TEXI");
    if (version != kVersion)
        refuse("unsupported version " + std::to_string(version));
}

uint32_t readDimension(const nlohmann::json& header, const char* key, const TextureLimits& limits)
{
    const nlohmann::json& value = header[key];
    uint64_t v = value.get<uint64_t>();
    if (v == 0)
        refuse(std::string("\"") + key + "\" is zero");
    if (v > limits.maxDimension || v > std::numeric_limits<uint32_t>::max())
        refuse(std::string("\"") + key + "\" is larger than the device allows");
    return uint32_t(v);
}

}  // namespace

std::vector<char> serializeRawAsset(const RawAssetFile& asset)
{
    if (asset.headerText.size() > std::numeric_limits<uint32_t>::max() ||
        asset.blob.size() > std::numeric_limits<uint32_t>::max())
        throw std::runtime_error("raw asset too large to write");
    std::vector<char> out;
    out.reserve(rawAssetPrefixSize + asset.headerText.size() + asset.blob.size());
    out.insert(out.end(), asset.typeTag, asset.typeTag + 4);
    appendU32(out, asset.version);
    appendU32(out, uint32_t(asset.headerText.size()));
    appendU32(out, uint32_t(asset.blob.size()));
    out.insert(out.end(), asset.headerText.begin(), asset.headerText.end());
    out.insert(out.end(), asset.blob.begin(), asset.blob.end());
    return out;
}

RawAssetLengths checkRawAssetPrefix(const char* prefix, uint64_t fileSize, RawAssetFile& asset)
{
    if (fileSize < rawAssetPrefixSize)
        refuse("the file is shorter than its fixed fields");
    std::memcpy(asset.typeTag, prefix, 4);
    asset.version = readU32(prefix + 4);
    checkTagAndVersion(asset.typeTag, asset.version);
    RawAssetLengths lengths;
    lengths.headerLength = readU32(prefix + 8);
    lengths.blockLength = readU32(prefix + 12);
    if (rawAssetPrefixSize + uint64_t(lengths.headerLength) + lengths.blockLength != fileSize)
        refuse("its header and block lengths do not match the file size");
    return lengths;
}

RawAssetFile parseRawAssetBytes(const char* data, size_t size)
{
    RawAssetFile asset;
    const RawAssetLengths lengths = checkRawAssetPrefix(data, size, asset);
    const char* header = data + rawAssetPrefixSize;
    asset.headerText.assign(header, lengths.headerLength);
    asset.blob.assign(header + lengths.headerLength, header + lengths.headerLength + lengths.blockLength);
    return asset;
}

RawTextureInfo checkTextureHeader(const RawAssetFile& asset, const TextureLimits& limits)
{
    checkTagAndVersion(asset.typeTag, asset.version);

    const nlohmann::json header = nlohmann::json::parse(asset.headerText, nullptr, false);
    if (header.is_discarded() || !header.is_object())
        refuse("its header is not a JSON object");
    struct Member {
        const char* key;
        bool (nlohmann::json::*hasType)() const noexcept;
    };
    static const Member members[] = {
        {"buffer_size", &nlohmann::json::is_number_unsigned},
        {"compression", &nlohmann::json::is_string},
        {"format", &nlohmann::json::is_string},
        {"height", &nlohmann::json::is_number_unsigned},
        {"original_file", &nlohmann::json::is_string},
        {"width", &nlohmann::json::is_number_unsigned},
    };
    for (const Member& m : members) {
        auto it = header.find(m.key);
        if (it == header.end())
            refuse(std::string("its header has no \"") + m.key + "\"");
        if (!((*it).*m.hasType)())
            refuse(std::string("its header's \"") + m.key + "\" has the wrong type");
    }

    RawTextureInfo info;
    info.compression = "LZ4";
    info.width = readDimension(header, "width", limits);
    info.height = readDimension(header, "height", limits);
    info.bufferSize = header["buffer_size"].get<uint64_t>();
    info.originalFile = header["original_file"].get<std::string>();

    // width x height always fits in 64 bits; the factor 4 may not.
    const uint64_t pixels = uint64_t(info.width) * uint64_t(info.height);
    if (pixels > std::numeric_limits<uint64_t>::max() / 4 || info.bufferSize != pixels * 4)
        refuse("\"buffer_size\" is not width x height x 4");
    if (info.bufferSize > limits.maxBufferSize || info.bufferSize > uint64_t(LZ4_MAX_INPUT_SIZE))
        refuse("the texture is larger than the device allows");
    if (info.bufferSize > uint64_t(asset.blob.size()) * kMaxLz4Ratio)
        refuse("its block is too short for \"buffer_size\" bytes");
    return info;
}

void decodeTextureBlock(const RawTextureInfo& info, const char* block, size_t blockLength,
                        void* destination)
{
    if (blockLength > size_t(std::numeric_limits<int>::max()) ||
        info.bufferSize > uint64_t(std::numeric_limits<int>::max()))
        refuse("its block is too large");
    const int decoded = LZ4_decompress_safe(block, static_cast<char*>(destination), int(blockLength),
                                            int(info.bufferSize));
    if (decoded < 0)
        refuse("its pixel block is not valid LZ4");
    if (uint64_t(decoded) != info.bufferSize)
        refuse("its pixel block decodes to " + std::to_string(decoded) + " bytes instead of " +
               std::to_string(info.bufferSize));
}

std::vector<unsigned char> decodeRawTexture(const char* data, size_t size,
                                            const TextureLimits& limits, RawTextureInfo& info)
{
    const RawAssetFile asset = parseRawAssetBytes(data, size);
    info = checkTextureHeader(asset, limits);
    std::vector<unsigned char> pixels(size_t(info.bufferSize));
    decodeTextureBlock(info, asset.blob.data(), asset.blob.size(), pixels.data());
    return pixels;
}

namespace {

// Where a replacement goes: through symbolic links to the file they name, so
// a link stays a link and its target gets the new bytes. A path that names no
// file yet is taken as it is.
std::string replacementTarget(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return path;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

void splitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name mkstemp gives our temporary files: "." name "." and six random
// letters or digits. Six small letters alone read as a word a person chose
// (".p.xml.backup"), so such a file is never taken for one of ours.
bool isTempNameFor(const std::string& entry, const std::string& name)
{
    const std::string prefix = "." + name + ".";
    if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    bool onlySmallLetters = true;
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        const char c = entry[i];
        const bool small = c >= 'a' && c <= 'z';
        if (!(small || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
        onlySmallLetters = onlySmallLetters && small;
    }
    return !onlySmallLetters;
}

} // namespace

void removeLeftoverTempFiles(const std::string& path)
{
    std::string folder, name;
    splitPath(replacementTarget(path), folder, name);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isTempNameFor(entry->d_name, name))
            continue;
        // Only regular files of this user: never a folder, a link or someone
        // else's file that happens to be named alike.
        const std::string leftover = folder + entry->d_name;
        struct stat st {};
        if (::lstat(leftover.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(leftover.c_str());
    }
    ::closedir(dir);
}

bool replaceFileWith(const std::string& requestedPath, const std::vector<char>& bytes)
{
    const std::string path = replacementTarget(requestedPath);
    // Keep the permissions of the file being replaced. A file whose owner has
    // no write bit was marked read-only by the user; root could still write
    // it, but the rename would bypass that choice, so honour it for everyone.
    struct stat old {};
    mode_t mode = 0644;
    if (::stat(path.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode))
            return false;
        if ((old.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0)
            return false;
        mode = old.st_mode & 07777;
    }
    // What an earlier write that was cut off left beside the file goes first.
    removeLeftoverTempFiles(path);

    std::string folder, name;
    splitPath(path, folder, name);
    std::string temp = folder + "." + name + ".XXXXXX";
    std::vector<char> tempBuffer(temp.begin(), temp.end());
    tempBuffer.push_back('\0');
    const int fd = ::mkstemp(tempBuffer.data());
    if (fd < 0)
        return false;
    temp = tempBuffer.data();

    bool ok = ::fchmod(fd, mode) == 0;
    size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += size_t(n);
    }
    // The data must be on disk before the rename makes it the only copy.
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}
