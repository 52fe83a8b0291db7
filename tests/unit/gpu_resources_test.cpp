// Device-free GPU helpers: memory-type choice over a fake memory table, whole
// file reads, the layout-transition table, and duplicateString.
#include "engine/render/gpu_resources.h"
#include "engine/render/renderer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a fake memory table whose types carry the given flags in order; memoryTypeCount grows
// with each, so an empty list gives a table with no types at all.
VkPhysicalDeviceMemoryProperties memoryTable(std::initializer_list<VkMemoryPropertyFlags> types)
{
    VkPhysicalDeviceMemoryProperties properties = {};
    for (VkMemoryPropertyFlags flags : types) {
        properties.memoryTypes[properties.memoryTypeCount++].propertyFlags = flags;
    }
    return properties;
}

constexpr VkMemoryPropertyFlags kDevice = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags kCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// findMemoryTypeIndex takes the table, an allowed mask with bit i for type i, and the flags every
// candidate must hold.
TEST(FindMemoryTypeIndex, LowestAllowedTypeHoldingEveryRequiredFlag)
{
    // A typical discrete card: device-local, host-visible coherent, host cached.
    VkPhysicalDeviceMemoryProperties table = memoryTable({kDevice, kHost | kCoherent, kHost | kCoherent | kCached});
    struct Case {
        uint32_t allowed;
        VkMemoryPropertyFlags required;
        uint32_t expected;
    };
    // Traces: {0b100, kHost} allows only type 2, which is host-visible, so 2. {0b110, 0} rules out
    // type 0, and with no flags required type 1 is the first that qualifies.
    const Case cases[] = {
        {0b111, kDevice, 0},
        {0b111, kHost | kCoherent, 1},
        // The first qualifying index wins even where a later one fits better.
        {0b111, kHost, 1},
        {0b100, kHost, 2},
        {0b111, 0, 0},
        {0b110, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findMemoryTypeIndex(table, c.allowed, c.required), c.expected)
            << "allowed " << c.allowed << " required " << c.required;
    }
}

TEST(FindMemoryTypeIndex, NoQualifyingTypeIsAnErrorNotAnIndex)
{
    VkPhysicalDeviceMemoryProperties table = memoryTable({kDevice, kHost | kCoherent});
    EXPECT_THROW(findMemoryTypeIndex(table, 0b01, kHost), std::runtime_error);
    // An empty allowed mask admits no type, even when no flags are required.
    EXPECT_THROW(findMemoryTypeIndex(table, 0, 0), std::runtime_error);
    // Allowed bits beyond the table name no type.
    EXPECT_THROW(findMemoryTypeIndex(table, 0b100, 0), std::runtime_error);
    // A table with no types refuses even with every bit allowed.
    EXPECT_THROW(findMemoryTypeIndex(memoryTable({}), ~0u, 0), std::runtime_error);
}

TEST(AllocationMemoryType, GpuOnlyPrefersDeviceLocalCpuOnlyNeedsCoherentHostMemory)
{
    VkPhysicalDeviceMemoryProperties discrete = memoryTable({kHost | kCoherent, kDevice, kHost});
    VkPhysicalDeviceMemoryProperties software = memoryTable({kDevice | kHost | kCoherent});
    VkPhysicalDeviceMemoryProperties incoherent = memoryTable({kDevice, kHost | kCached});
    VkPhysicalDeviceMemoryProperties resizableBar = memoryTable({kHost | kCoherent, kDevice, kDevice | kHost | kCoherent});
    struct Case {
        const char* name;
        const VkPhysicalDeviceMemoryProperties* table;
        uint32_t allowed;
        VmaMemoryUsage usage;
        bool found;
        uint32_t expected;
    };
    // chooseAllocationMemoryType returns whether a type was found and writes index only then.
    // Trace: discrete with 0b110 for CPU_ONLY leaves type 1, device-local only, and type 2,
    // host-visible but not coherent, so nothing qualifies. With resizableBar, CPU_TO_GPU picks
    // type 2 over type 0 because it is also device-local.
    const Case cases[] = {
        {"gpu prefers device-local", &discrete, 0b111, VMA_MEMORY_USAGE_GPU_ONLY, true, 1},
        {"gpu falls back when device-local is not allowed", &discrete, 0b101, VMA_MEMORY_USAGE_GPU_ONLY, true, 0},
        {"cpu needs coherent", &discrete, 0b111, VMA_MEMORY_USAGE_CPU_ONLY, true, 0},
        {"cpu refuses host memory that is not coherent", &discrete, 0b110, VMA_MEMORY_USAGE_CPU_ONLY, false, 0},
        {"cpu with no coherent type at all", &incoherent, 0b11, VMA_MEMORY_USAGE_CPU_ONLY, false, 0},
        {"software device serves both", &software, 0b1, VMA_MEMORY_USAGE_GPU_ONLY, true, 0},
        {"software device serves both (cpu)", &software, 0b1, VMA_MEMORY_USAGE_CPU_ONLY, true, 0},
        {"nothing allowed", &discrete, 0, VMA_MEMORY_USAGE_GPU_ONLY, false, 0},
        {"upload prefers coherent memory the device reads fast", &resizableBar, 0b111,
         VMA_MEMORY_USAGE_CPU_TO_GPU, true, 2},
        {"upload takes plain coherent memory without it", &discrete, 0b111, VMA_MEMORY_USAGE_CPU_TO_GPU, true, 0},
        {"upload never takes device memory the CPU cannot map", &discrete, 0b010, VMA_MEMORY_USAGE_CPU_TO_GPU,
         false, 0},
    };
    for (const Case& c : cases) {
        // 99 is no valid index in any table here, so a found case that left index unwritten fails
        // the comparison.
        uint32_t index = 99;
        EXPECT_EQ(chooseAllocationMemoryType(*c.table, c.allowed, c.usage, index), c.found) << c.name;
        // The index is compared only when a type was found; nothing is expected of it otherwise.
        if (c.found) {
            EXPECT_EQ(index, c.expected) << c.name;
        }
    }
}

// Fixture with a temporary folder and the path of a file "data" in it; path is initialised after
// folder because members initialise in declaration order.
class TempFile : public testing::Test {
protected:
    void write(const std::string& bytes) { folder.write("data", bytes); }
    testsupport::TempFolder folder{"korva-read"};
    std::string path = folder.file("data");
};

TEST_F(TempFile, ReadFileReturnsEveryByteIncludingZeros)
{
    // The explicit length keeps the embedded zero bytes, which the C-string constructor would stop
    // at.
    const std::string bytes("\x03\x02\x23\x07\0\0\x01\xff\n\r", 10);
    write(bytes);
    std::vector<char> read = readFile(path);
    EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
}

TEST_F(TempFile, ReadFileOfAnEmptyFileIsEmpty)
{
    write("");
    // An empty file gives an empty vector, not an error.
    EXPECT_TRUE(readFile(path).empty());
}

// A missing path, a folder and a FIFO must all raise a runtime_error with the same text.
TEST(ReadFile, AnythingButARegularFileRaisesTheFixedMessage)
{
    testsupport::TempFolder folder{"korva-readfile"};
    const std::string fifo = folder.file("vert.spv");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Fails the test instead of hanging if readFile blocks on the FIFO.
    testsupport::FailIfStuck guard;
    // A folder opens as a stream whose end lies near the largest offset; a
    // FIFO waits for a writer.
    for (const std::string& path : {std::string("/nonexistent/Shaders/vert.spv"), folder.path().string(), fifo}) {
        try {
            readFile(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to open a file!") << path;
        }
    }
}

TEST(UserInterfaceFont, OnlyAFontWhoseTablesLieInsideTheFileIsUsable)
{
    // The library aborts on a font it cannot read, and its reader follows
    // the file's table offsets unchecked.
    const std::string shipped = "/usr/share/fonts/truetype/croscore/Cousine-Regular.ttf";
    // Skips rather than fails where the font file cannot be read.
    if (access(shipped.c_str(), R_OK) != 0) {
        GTEST_SKIP() << "fonts-croscore is not installed";
    }
    const std::vector<char> font = readFile(shipped);
    // The unchanged font must pass, so each refusal below comes only from what was changed in that
    // copy.
    ASSERT_TRUE(isUsableFontFile(font));

    // Each copy differs from the passing font in one byte, so its refusal is caused by that byte
    // alone.
    std::vector<char> manyTables = font;
    manyTables[4] = char(0x7f); // table count far beyond the file
    std::vector<char> farTable = font;
    farTable[12 + 8] = char(0x7f); // the first table starts past the end
    const struct {
        const char* name;
        std::vector<char> bytes;
    } refused[] = {
        {"empty", {}},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't', ' ', 'f', 'i', 'l', 'e', '!'}},
        {"cut short", std::vector<char>(font.begin(), font.begin() + 200)},
        {"table count past the end", manyTables},
        {"table past the end", farTable},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(isUsableFontFile(c.bytes)) << c.name;
    }
}

TEST(LayoutTransitions, TheSixSupportedPairsHaveStagesAndOthersAreRefused)
{
    const std::pair<VkImageLayout, VkImageLayout> supported[] = {
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL},
        {VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL},
        {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL},
        {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR},
    };
    // Each supported pair must report success and set both a source and a destination stage.
    for (const auto& pair : supported) {
        LayoutTransitionMasks masks = {};
        ASSERT_TRUE(layoutTransitionMasks(pair.first, pair.second, masks));
        EXPECT_NE(masks.srcStage, 0u);
        EXPECT_NE(masks.dstStage, 0u);
    }
    LayoutTransitionMasks upload = {};
    // The upload transition: transfer writes must finish before fragment-shader reads of the
    // image.
    layoutTransitionMasks(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, upload);
    EXPECT_EQ(upload.srcAccess, static_cast<VkAccessFlags>(VK_ACCESS_TRANSFER_WRITE_BIT));
    EXPECT_EQ(upload.dstAccess, static_cast<VkAccessFlags>(VK_ACCESS_SHADER_READ_BIT));
    EXPECT_EQ(upload.dstStage, static_cast<VkPipelineStageFlags>(VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT));

    LayoutTransitionMasks masks = {};
    // The reversed upload pair and an undefined-to-undefined pair are outside the table, so the
    // call returns false.
    EXPECT_FALSE(layoutTransitionMasks(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, masks));
    EXPECT_FALSE(layoutTransitionMasks(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_UNDEFINED, masks));
}

TEST(DuplicateString, CopiesIntoFreshHeapMemory)
{
    // The empty string still needs its own fresh copy; the last source holds non-ASCII bytes that
    // must be copied unchanged.
    const char* sources[] = {"", "KorvaObject", "name with spaces and \xc3\xa9"};
    for (const char* source : sources) {
        char* copy = duplicateString(source);
        ASSERT_NE(copy, nullptr);
        // A different address shows a new copy, not the source pointer handed back.
        EXPECT_NE(copy, source);
        EXPECT_STREQ(copy, source);
        // The copies are released with std::free, so duplicateString must allocate them in a way
        // free accepts.
        std::free(copy);
    }
    // A null source gives null, with nothing allocated to free.
    EXPECT_EQ(duplicateString(nullptr), nullptr);
}

TEST(DuplicateString, CopyIsIndependentOfTheSource)
{
    char source[] = "abc";
    char* copy = duplicateString(source);
    // Changing the source after the call leaves the copy as it was.
    source[0] = 'x';
    EXPECT_STREQ(copy, "abc");
    std::free(copy);
}

} // namespace

namespace {

TEST(OpenInExplorer, PrintsTheCommandWithTheFolderAsOneArgument)
{
    // A folder that does not exist: whatever file browser is installed (if
    // any) gives up at once; the line printed is what is checked.
    testing::internal::CaptureStdout();
    // The path holds a space and a semicolon; the expected line shows it passed whole inside one
    // pair of single quotes after 'xdg-open'.
    openInExplorer("/nonexistent/Projects/assets/my scene; rm -rf x.xml/");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "executing command: 'xdg-open' '/nonexistent/Projects/assets/my scene; rm -rf x.xml/'\n");
}

} // namespace
