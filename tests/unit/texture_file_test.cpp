// The raw texture file: in-place conversion of images, the exact bytes the
// writer makes, and the reader's refusal of every kind of broken file.
// Nothing here needs a device: the file operations are driven directly.
#include "engine/render/renderer.h"
#include "engine/assets/texture_file.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty vector, so a later comparison fails instead of
// throwing.
std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so a shorter write never leaves old bytes behind.
void writeBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Reads four bytes as little-endian, with the byte at `offset` lowest: 01 00 00 00 gives 1. There
// is no bounds check, so callers check the size first, as the layout test does with ASSERT_GE 16.
uint32_t u32At(const std::vector<char>& bytes, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(bytes[offset + size_t(i)]);
    return v;
}

// What createTextureImage does with a file before it needs the device.
std::vector<unsigned char> loadTexturePixels(const std::string& path, RawTextureInfo& info)
{
    RawAssetFile asset;
    // A failed read becomes the same message that createTexture throws, so the refusal tests can
    // expect one runtime_error whichever step fails.
    if (!Renderer::readRawAssetFile(path, asset))
        throw std::runtime_error("failed to load image file!");
    info = Renderer::parseTextureAssetHeader(asset);
    // The output buffer is sized from the header's `buffer_size`, so the decode below writes
    // exactly that many bytes.
    std::vector<unsigned char> pixels(size_t(info.bufferSize));
    Renderer::decodeTextureData(info, asset.blob.data(), uint32_t(asset.blob.size()), pixels.data());
    return pixels;
}

class TextureFileTest : public ::testing::Test {
protected:
    // Open to all: one test converts as a user who is not the folder's owner.
    void SetUp() override { ::chmod(dir.c_str(), 0777); }
    // Restoring 0777 lets the folder's destructor remove its contents even after a test has left
    // the folder 0555.
    void TearDown() override { ::chmod(dir.c_str(), 0777); }
    std::string file(const std::string& name) const { return dir + "/" + name; }

    // A 2x1 image: one opaque red pixel and one half-transparent blue one.
    std::string writeTwoPixelPng(const std::string& name)
    {
        // Four bytes per pixel (RGBA), so the row stride passed below is 2 * 4 = 8 bytes.
        const unsigned char pixels[8] = {255, 0, 0, 255, 0, 0, 255, 128};
        const std::string path = file(name);
        // stbi_write_png returns non-zero on success; EXPECT rather than ASSERT is used because
        // this helper returns a value.
        EXPECT_TRUE(stbi_write_png(path.c_str(), 2, 1, 4, pixels, 2 * 4));
        return path;
    }

    // The directory iterator gives no fixed order, so callers compare only against single-name
    // lists or counts.
    std::vector<std::string> listFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // A conversion that could not write: it says so, keeps the image as it
    // was with nothing beside it, and the image is no raw texture file.
    void expectReportedKeptAndRefused(const std::string& path, const std::vector<char>& image,
                                      const std::string& output)
    {
        // The only output allowed is this one line naming the path.
        EXPECT_EQ(output, "Error when trying to write file: " + path + "\n");
        EXPECT_EQ(readBytes(path), image);
        // Exactly one name must remain in the folder: any temporary file left by the failed write
        // would show up here.
        EXPECT_EQ(listFolder(), std::vector<std::string>{fs::path(path).filename().string()});
        RawTextureInfo info;
        EXPECT_THROW(loadTexturePixels(path, info), std::runtime_error);
    }

    testsupport::TempFolder folder{"korva-texture"};
    const std::string dir = folder.path().string();
};

// The layout is: tag, version, header length and block length (four bytes each, little-endian),
// then the JSON header, then the compressed block, with nothing after it. Keys appear in
// alphabetical order with no spaces, and buffer_size 8 is 2 x 1 x 4.
TEST_F(TextureFileTest, PngBecomesRawFileWithExactLayoutAndHeader)
{
    const std::string path = writeTwoPixelPng("two.png");
    ::chmod(path.c_str(), 0640);

    Renderer::importTextureFile(path);

    const std::vector<char> bytes = readBytes(path);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::string(bytes.data(), 4), "TEXI");
    EXPECT_EQ(u32At(bytes, 4), 1u);
    const uint32_t headerLength = u32At(bytes, 8);
    const uint32_t blockLength = u32At(bytes, 12);
    EXPECT_EQ(bytes.size(), 16u + headerLength + blockLength);
    EXPECT_EQ(std::string(bytes.data() + 16, headerLength),
              "{\"buffer_size\":8,\"compression\":\"LZ4\",\"format\":\"RGBA8\",\"height\":1,\"original_file\":\"" +
                  path + "\",\"width\":2}");

    RawTextureInfo info;
    const std::vector<unsigned char> pixels = loadTexturePixels(path, info);
    EXPECT_EQ(info.width, 2u);
    EXPECT_EQ(info.height, 1u);
    EXPECT_EQ(info.bufferSize, 8u);
    EXPECT_EQ(info.originalFile, path);
    EXPECT_EQ(pixels, (std::vector<unsigned char>{255, 0, 0, 255, 0, 0, 255, 128}));

    // The replacement keeps the file's permissions and leaves no temporary file.
    struct stat st {};
    // The mode must still be 0640 after the replacement, and the folder must hold only the
    // converted file itself.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(listFolder(), std::vector<std::string>{"two.png"});
}

// Importing a file that is already raw must not rewrite it at all: the inode and modification time
// are compared, not just the bytes.
TEST_F(TextureFileTest, SecondImportLeavesRawFileUntouched)
{
    const std::string path = writeTwoPixelPng("again.png");
    Renderer::importTextureFile(path);
    const std::vector<char> first = readBytes(path);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    Renderer::importTextureFile(path);

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(readBytes(path), first);
    EXPECT_EQ(after.st_ino, before.st_ino);  // a rewrite would rename a new file in
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// A 2x2 RGB image gives 16 bytes of RGBA; each pixel keeps its three channels and gains an alpha
// of 255.
TEST_F(TextureFileTest, RgbImageGetsOpaqueAlpha)
{
    const unsigned char rgb[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::string path = file("rgb.png");
    ASSERT_TRUE(stbi_write_png(path.c_str(), 2, 2, 3, rgb, 2 * 3));

    Renderer::importTextureFile(path);

    RawTextureInfo info;
    const std::vector<unsigned char> pixels = loadTexturePixels(path, info);
    ASSERT_EQ(pixels.size(), 16u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pixels[i * 4 + 0], rgb[i * 3 + 0]);
        EXPECT_EQ(pixels[i * 4 + 1], rgb[i * 3 + 1]);
        EXPECT_EQ(pixels[i * 4 + 2], rgb[i * 3 + 2]);
        EXPECT_EQ(pixels[i * 4 + 3], 255) << "pixel " << i;
    }
}

TEST_F(TextureFileTest, PathThatIsNotUtf8StillConverts)
{
    // The name contains the single byte 0xE9, which on its own is not valid UTF-8.
    const std::string path = writeTwoPixelPng("caf\xe9.png");
    Renderer::importTextureFile(path);
    RawTextureInfo info;
    EXPECT_EQ(loadTexturePixels(path, info).size(), 8u);
}

TEST_F(TextureFileTest, MissingOrNonRegularFileFailsAndWritesNothing)
{
    // Neither a FIFO (which would hold the reader until something wrote into
    // it) nor a folder is read.
    ASSERT_EQ(mkfifo(file("pipe.png").c_str(), 0600), 0);
    fs::create_directory(file("folder.png"));
    // Twenty seconds by default; a read that blocks on the FIFO ends the program instead of
    // hanging the run.
    testsupport::FailIfStuck guard;
    for (const char* name : {"nothing.png", "pipe.png", "folder.png"}) {
        SCOPED_TRACE(name);
        // A fresh renderer for each name, so the empty-list checks below see only that one
        // attempt.
        Renderer renderer;
        renderer.textureFolder = dir + "/";
        try {
            renderer.createTexture(name);
            ADD_FAILURE() << "expected a failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "failed to load image file!");
        }
        // Importing the same bad path must be a quiet no-op: pipe.png and folder.png already exist
        // and nothing.png is never made, so the count stays at 2.
        Renderer::importTextureFile(file(name));
        EXPECT_EQ(listFolder().size(), 2u);
        // The failed load must leave no image, view or descriptor set behind.
        EXPECT_TRUE(renderer.textureImages.empty());
        EXPECT_TRUE(renderer.textureImageViews.empty());
        EXPECT_TRUE(renderer.textureDescriptorSets.empty());
    }
    // The FIFO is neither replaced nor removed.
    EXPECT_TRUE(fs::is_fifo(file("pipe.png")));
}

TEST_F(TextureFileTest, ReadOnlyImageIsReportedKeptAndRefused)
{
    // The owner's write bit is honoured even for root, who could otherwise
    // write the file regardless.
    const std::string path = writeTwoPixelPng("locked.png");
    // The file is read-only for everyone, so the only barrier is the file's own mode.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const std::vector<char> image = readBytes(path);

    testing::internal::CaptureStdout();
    Renderer::importTextureFile(path);
    expectReportedKeptAndRefused(path, image, testing::internal::GetCapturedStdout());
}

TEST_F(TextureFileTest, ImageInUnwritableFolderIsReportedKeptAndRefused)
{
    // Root ignores a folder's permissions, so the conversion runs in a child
    // process that has given up root.
    const std::string path = writeTwoPixelPng("stuck.png");
    const std::vector<char> image = readBytes(path);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    // The file itself stays writable (0666), so only the folder's missing write bit can stop the
    // replacement.
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);

    std::string output;
    const int exitCode = testsupport::runWithoutRoot([&] { Renderer::importTextureFile(path); }, output);
    ::chmod(dir.c_str(), 0777);
    if (exitCode == testsupport::kRootKept) GTEST_SKIP() << "cannot drop root to make a folder unwritable";
    // Exit code 0 means the import returned in the child without throwing, even though it could
    // not write.
    ASSERT_EQ(exitCode, 0);
    expectReportedKeptAndRefused(path, image, output);
}

TEST_F(TextureFileTest, WriteIntoPathBelowAFileIsReported)
{
    // `path` runs through a plain file, so no folder along it can ever be created.
    const std::string blocker = file("plain-file");
    writeBytes(blocker, {'x'});
    const std::string path = blocker + "/texture.png";
    RawAssetFile asset;

    testing::internal::CaptureStdout();
    // Even an empty asset must be reported and not thrown, and the blocking file keeps its single
    // byte.
    Renderer::writeRawAssetFile(path, asset);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error when trying to write file: " + path + "\n");
    EXPECT_EQ(readBytes(blocker), std::vector<char>{'x'});
}

// ---- refusing broken raw files ------------------------------------------

// Builds raw file bytes from its parts, with lengths that fit unless changed.
struct RawParts {
    // The tag is copied as exactly four bytes, so any value given here needs at least four
    // characters.
    std::string tag = "TEXI";
    uint32_t version = 1;
    std::string header;
    std::vector<char> block;
};

// Only bufferSize is set, so the block packs exactly these bytes, whatever the header later
// claims.
std::vector<char> compressed(const std::vector<unsigned char>& pixels)
{
    RawTextureInfo info;
    info.bufferSize = pixels.size();
    return Renderer::buildTextureAsset(info, pixels.data()).blob;
}

// Values are pasted in as raw JSON, which lets cases put in quoted strings, negatives, floats or
// numbers above 32 bits.
std::string headerFor(const std::string& bufferSize, const std::string& width, const std::string& height)
{
    return "{\"buffer_size\":" + bufferSize + ",\"compression\":\"LZ4\",\"format\":\"RGBA8\",\"height\":" + height +
           ",\"original_file\":\"x.png\",\"width\":" + width + "}";
}

std::vector<char> bytesOf(const RawParts& parts)
{
    RawAssetFile asset;
    std::memcpy(asset.typeTag, parts.tag.data(), 4);
    asset.version = parts.version;
    asset.headerText = parts.header;
    asset.blob = parts.block;
    return serializeRawAsset(asset);
}

// Eight pixel bytes for a 2x1 image, so buffer_size = width x height x 4 holds.
RawParts validParts()
{
    RawParts parts;
    parts.header = headerFor("8", "2", "1");
    parts.block = compressed({1, 2, 3, 4, 5, 6, 7, 8});
    return parts;
}

// The writing counterpart of u32At: the lowest byte goes to `offset`.
void setU32(std::vector<char>& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

struct CorruptCase {
    const char* name;
    // Built on demand, so each row's bytes are made fresh for its own iteration.
    std::function<std::vector<char>()> make;
};

// The length rows work as follows. "Both lengths wrap" adds 2^31 to each length, which raises
// their sum by 2^32; in 32-bit arithmetic that wraps back to the true total, so only a wider sum
// sees the mismatch. "Width above 32 bits" uses 2^32 + 1 with buffer_size (2^32 + 1) x 4 =
// 17179869188, so only the 32-bit range refuses it.
const CorruptCase corruptCases[] = {
    {"empty file", [] { return std::vector<char>{}; }},
    {"shorter than fixed fields", [] { return std::vector<char>{'T', 'E', 'X', 'I', 1, 0, 0}; }},
    {"plain text file", [] { const std::string t = "hello, this is no texture at all"; return std::vector<char>(t.begin(), t.end()); }},
    {"wrong tag", [] { RawParts p = validParts(); p.tag = "TEXO"; return bytesOf(p); }},
    {"version 0", [] { RawParts p = validParts(); p.version = 0; return bytesOf(p); }},
    {"version 2", [] { RawParts p = validParts(); p.version = 2; return bytesOf(p); }},
    {"header length past the end", [] { auto b = bytesOf(validParts()); setU32(b, 8, 0xFFFFFFF0u); return b; }},
    {"block length past the end", [] { auto b = bytesOf(validParts()); setU32(b, 12, u32At(b, 12) + 1); return b; }},
    {"both lengths wrap to fit", [] { auto b = bytesOf(validParts()); setU32(b, 8, u32At(b, 8) + 0x80000000u); setU32(b, 12, u32At(b, 12) + 0x80000000u); return b; }},
    {"truncated block", [] { auto b = bytesOf(validParts()); b.pop_back(); return b; }},
    {"trailing bytes", [] { auto b = bytesOf(validParts()); b.push_back(0); return b; }},
    {"header not JSON", [] { RawParts p = validParts(); p.header = "{\"buffer_size\":8,"; return bytesOf(p); }},
    {"header a JSON array", [] { RawParts p = validParts(); p.header = "[8,2,1]"; return bytesOf(p); }},
    {"header empty", [] { RawParts p = validParts(); p.header = ""; return bytesOf(p); }},
    {"no buffer_size", [] { RawParts p = validParts(); p.header = "{\"compression\":\"LZ4\",\"format\":\"RGBA8\",\"height\":1,\"original_file\":\"x\",\"width\":2}"; return bytesOf(p); }},
    {"no compression", [] { RawParts p = validParts(); p.header = "{\"buffer_size\":8,\"format\":\"RGBA8\",\"height\":1,\"original_file\":\"x\",\"width\":2}"; return bytesOf(p); }},
    {"no format", [] { RawParts p = validParts(); p.header = "{\"buffer_size\":8,\"compression\":\"LZ4\",\"height\":1,\"original_file\":\"x\",\"width\":2}"; return bytesOf(p); }},
    {"no original_file", [] { RawParts p = validParts(); p.header = "{\"buffer_size\":8,\"compression\":\"LZ4\",\"format\":\"RGBA8\",\"height\":1,\"width\":2}"; return bytesOf(p); }},
    {"width a string", [] { RawParts p = validParts(); p.header = headerFor("8", "\"2\"", "1"); return bytesOf(p); }},
    {"height negative", [] { RawParts p = validParts(); p.header = headerFor("8", "2", "-1"); return bytesOf(p); }},
    {"buffer_size a float", [] { RawParts p = validParts(); p.header = headerFor("8.0", "2", "1"); return bytesOf(p); }},
    {"format a number", [] { RawParts p = validParts(); p.header = "{\"buffer_size\":8,\"compression\":\"LZ4\",\"format\":7,\"height\":1,\"original_file\":\"x\",\"width\":2}"; return bytesOf(p); }},
    {"width zero", [] { RawParts p = validParts(); p.header = headerFor("0", "0", "1"); p.block = compressed({}); return bytesOf(p); }},
    {"buffer_size not width x height x 4", [] { RawParts p = validParts(); p.header = headerFor("16", "2", "1"); return bytesOf(p); }},
    {"width above 32 bits", [] { RawParts p = validParts(); p.header = headerFor("17179869188", "4294967297", "1"); return bytesOf(p); }},
    {"larger than the device allows", [] { RawParts p = validParts(); p.header = headerFor("1073807360", "16385", "16384"); return bytesOf(p); }},
    {"block decodes short", [] { RawParts p = validParts(); p.block = compressed({1, 2, 3, 4}); return bytesOf(p); }},
    {"block decodes long", [] { RawParts p = validParts(); p.block = compressed({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); return bytesOf(p); }},
    {"block not LZ4", [] { RawParts p = validParts(); p.block = {char(0xF0), 1, 2, 3}; return bytesOf(p); }},
    {"block empty", [] { RawParts p = validParts(); p.block.clear(); return bytesOf(p); }},
};

TEST_F(TextureFileTest, BrokenRawFilesAreRefused)
{
    // The unchanged parts load: every case below differs from it in one way.
    writeBytes(file("valid.tex"), bytesOf(validParts()));
    // The same `info` is reused by every case; each call either fills it or throws.
    RawTextureInfo info;
    ASSERT_EQ(loadTexturePixels(file("valid.tex"), info), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));

    for (const CorruptCase& c : corruptCases) {
        SCOPED_TRACE(c.name);
        // One set of bytes goes both to the file path and to the in-memory decode, so both routes
        // see identical input.
        const std::vector<char> bytes = c.make();
        writeBytes(file("broken.tex"), bytes);
        EXPECT_THROW(loadTexturePixels(file("broken.tex"), info), std::runtime_error);
        // Default limits apply here, the same as for the "larger than the device allows" row.
        EXPECT_THROW(decodeRawTexture(bytes.data(), bytes.size(), TextureLimits{}, info), std::runtime_error);
    }
}

TEST(TextureHeaderTest, SizeProductThatWrapsAroundIsRefused)
{
    // 3340214413 x 2761311370 x 4 is 2^65 + 8: modulo 2^64 the product is 8,
    // which only a guarded multiplication tells from a real 8-byte texture.
    const uint32_t width = 3340214413u, height = 2761311370u;
    // Confirms the wrap on this platform, so that a pass below cannot come from the numbers being
    // mistyped.
    ASSERT_EQ(uint64_t(width) * height * 4, 8u);
    RawAssetFile asset;
    std::memcpy(asset.typeTag, "TEXI", 4);
    asset.version = 1;
    asset.headerText = headerFor("8", std::to_string(width), std::to_string(height));
    asset.blob = compressed({1, 2, 3, 4, 5, 6, 7, 8});
    // Both limits are raised to their highest values, so only the guarded multiplication is left
    // to refuse the header.
    TextureLimits unlimited;
    unlimited.maxDimension = 0xFFFFFFFFu;
    unlimited.maxBufferSize = UINT64_MAX;
    EXPECT_THROW(checkTextureHeader(asset, unlimited), std::runtime_error);
}

TEST(TextureHeaderTest, DeviceLimitRefusesOtherwiseValidTexture)
{
    RawParts parts = validParts();
    const std::vector<char> bytes = bytesOf(parts);
    TextureLimits tiny;
    // The valid parts are 2 pixels wide, so a maximum dimension of 1 refuses them and a maximum of
    // 2 lets them decode to 8 bytes.
    tiny.maxDimension = 1;
    RawTextureInfo info;
    EXPECT_THROW(decodeRawTexture(bytes.data(), bytes.size(), tiny, info), std::runtime_error);
    tiny.maxDimension = 2;
    EXPECT_EQ(decodeRawTexture(bytes.data(), bytes.size(), tiny, info).size(), 8u);
}

}  // namespace
