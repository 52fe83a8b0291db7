// The swap chain's choices of format, extent, image count and present mode,
// made from what a surface reports; no device is needed.
#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The exact text expected on standard output when no preferred entry is offered; the test compares
// it byte for byte, trailing newline included, so any change to the message printed by the choice
// must be made here too.
const std::string kFormatNotice =
    "(If your GPU is not experiencing problems, you may disregard this message): Optimal Format not "
    "found: resorting to the first format available in GPU\n";

// One table row: `offered` is the surface's list in the order it reports it, `expected` is the
// pair the choice must return, and `notice` says whether the fallback message must be printed.
struct FormatCase {
    const char* name;
    std::vector<VkSurfaceFormatKHR> offered;
    VkSurfaceFormatKHR expected;
    bool notice;
};

// Test names carry the case's name; without these, gtest prints every
// parameter as a dump of its bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class SurfaceFormat : public testing::TestWithParam<FormatCase> {};

// From the rows below, the accepted pairs are B8G8R8A8_UNORM in sRGB and R8G8B8A8_SRGB in the
// native colour space; the first entry matching either wins, and if none match, the first entry is
// used.
TEST_P(SurfaceFormat, PicksTheFirstPreferredEntryOrFallsBackWithANotice)
{
    const FormatCase& c = GetParam();
    // Capture wraps only the call, so the check on `printed` sees nothing but what the choice
    // itself wrote.
    testing::internal::CaptureStdout();
    VkSurfaceFormatKHR chosen = Renderer::chooseBestSurfaceFormat(c.offered);
    std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(chosen.format, c.expected.format);
    EXPECT_EQ(chosen.colorSpace, c.expected.colorSpace);
    // When `notice` is false, the expected string is empty, so a case that finds a preferred entry
    // fails if it prints anything at all.
    EXPECT_EQ(printed, c.notice ? kFormatNotice : "");
}

// Short names for the two colour spaces the table uses; `kNative` pairs with R8G8B8A8_SRGB in the
// accepted pair, as the list_order and undefined_only rows show.
const VkColorSpaceKHR kSrgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
const VkColorSpaceKHR kNative = VK_COLOR_SPACE_DISPLAY_NATIVE_AMD;

// The final lambda names each instantiated test after its row, so row names must differ from each
// other and use only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Table, SurfaceFormat,
    testing::Values(
        // What lavapipe offers under X11: the SRGB entry is not preferred.
        FormatCase{"lavapipe",
                   {{VK_FORMAT_B8G8R8A8_SRGB, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
                   {VK_FORMAT_B8G8R8A8_UNORM, kSrgb},
                   false},
        FormatCase{"undefined_only", {{VK_FORMAT_UNDEFINED, kSrgb}}, {VK_FORMAT_R8G8B8A8_SRGB, kNative}, false},
        // List order decides between the two preferred formats.
        FormatCase{"list_order",
                   {{VK_FORMAT_R8G8B8A8_SRGB, kNative}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
                   {VK_FORMAT_R8G8B8A8_SRGB, kNative},
                   false},
        // A preferred format in an unknown colour space does not count.
        FormatCase{"wrong_colour_space",
                   {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
                    {VK_FORMAT_R16G16B16A16_SFLOAT, kSrgb}},
                   {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT},
                   true},
        FormatCase{"none_preferred",
                   {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb}, {VK_FORMAT_B8G8R8A8_SRGB, kSrgb}},
                   {VK_FORMAT_A2B10G10R10_UNORM_PACK32, kSrgb},
                   true},
        // UNDEFINED among others is an ordinary entry.
        FormatCase{"undefined_among_others",
                   {{VK_FORMAT_UNDEFINED, kSrgb}, {VK_FORMAT_B8G8R8A8_UNORM, kSrgb}},
                   {VK_FORMAT_B8G8R8A8_UNORM, kSrgb},
                   false}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// An empty list must throw rather than fall back to its first entry; output is captured and then
// dropped so that the capture started here is always ended.
TEST(SurfaceFormatEmpty, IsRefusedInsteadOfReadPastTheEnd)
{
    testing::internal::CaptureStdout();
    EXPECT_THROW(Renderer::chooseBestSurfaceFormat({}), std::runtime_error);
    testing::internal::GetCapturedStdout();
}

// Every field not set here stays zero; a `maxImages` of 0 stands for no upper limit, as the first
// image-count row shows.
VkSurfaceCapabilitiesKHR capabilities(VkExtent2D current, VkExtent2D minimum, VkExtent2D maximum,
                                      uint32_t minImages = 2, uint32_t maxImages = 0)
{
    VkSurfaceCapabilitiesKHR caps = {};
    caps.currentExtent = current;
    caps.minImageExtent = minimum;
    caps.maxImageExtent = maximum;
    caps.minImageCount = minImages;
    caps.maxImageCount = maxImages;
    return caps;
}

struct ExtentCase {
    const char* name;
    VkSurfaceCapabilitiesKHR caps;
    // The framebuffer size is signed, because the window reports it as int; a negative value must
    // still give an in-range extent.
    int framebufferWidth;
    int framebufferHeight;
    VkExtent2D expected;
};

void PrintTo(const ExtentCase& c, std::ostream* out) { *out << c.name; }

class SwapExtent : public testing::TestWithParam<ExtentCase> {};

TEST_P(SwapExtent, UsesTheSurfaceExtentOrClampsTheFramebuffer)
{
    const ExtentCase& c = GetParam();
    VkExtent2D extent = clampSwapExtent(c.caps, c.framebufferWidth, c.framebufferHeight);
    EXPECT_EQ(extent.width, c.expected.width);
    EXPECT_EQ(extent.height, c.expected.height);
}

// A current width of UINT32_MAX leaves the choice to the framebuffer, clamped per axis: 5000x100
// within 1..4096 gives 4096x100, 10x10 within a minimum of 64x32 gives 64x32, and -5 counts as 0,
// which is raised to 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SwapExtent,
    testing::Values(
        ExtentCase{"surface_decides", capabilities({1280, 720}, {1, 1}, {4096, 4096}), 5000, 100, {1280, 720}},
        ExtentCase{"width_clamped_to_maximum", capabilities({UINT32_MAX, UINT32_MAX}, {1, 1}, {4096, 4096}),
                   5000, 100, {4096, 100}},
        ExtentCase{"raised_to_minimum", capabilities({UINT32_MAX, UINT32_MAX}, {64, 32}, {4096, 4096}), 10, 10,
                   {64, 32}},
        ExtentCase{"negative_framebuffer_is_zero", capabilities({UINT32_MAX, UINT32_MAX}, {1, 1}, {4096, 4096}),
                   -5, 300, {1, 300}},
        // Only the width marks "the application decides".
        ExtentCase{"minimised_surface", capabilities({0, 0}, {0, 0}, {0, 0}), 800, 600, {0, 0}}),
    [](const testing::TestParamInfo<ExtentCase>& info) { return std::string(info.param.name); });

// The count is minImageCount + 1, lowered to maxImageCount when that is non-zero: min 3 and max 3
// gives 4 lowered to 3, and min 1 and max 8 gives 2.
TEST(SwapImageCount, OneAboveTheMinimumWithinTheMaximum)
{
    struct Case {
        uint32_t minImages, maxImages, expected;
    };
    const Case cases[] = {
        {2, 0, 3}, // no maximum
        {3, 3, 3}, // held at the maximum
        {3, 0, 4}, // lavapipe
        {1, 8, 2},
    };
    for (const Case& c : cases) {
        // Extents are fixed at 1x1 because only the counts matter; the streamed min and max name
        // the failing row inside the loop.
        EXPECT_EQ(chooseSwapImageCount(capabilities({1, 1}, {1, 1}, {1, 1}, c.minImages, c.maxImages)), c.expected)
            << "min " << c.minImages << " max " << c.maxImages;
    }
}

// IMMEDIATE wins wherever it appears in the list; MAILBOX alone is never taken, and an empty list
// still yields FIFO.
TEST(PresentMode, ImmediateWhereOfferedElseFifo)
{
    EXPECT_EQ(choosePresentMode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                 VK_PRESENT_MODE_IMMEDIATE_KHR}),
              VK_PRESENT_MODE_IMMEDIATE_KHR);
    EXPECT_EQ(choosePresentMode({VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}), VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(choosePresentMode({}), VK_PRESENT_MODE_FIFO_KHR);
}

// All three families must be set before the indices count as complete; setting index 0 counts as
// found, so the check cannot be one of non-zero values.
TEST(QueueFamilies, CompleteOnlyWhenAllThreeAreFound)
{
    QueueFamilyIndices indices;
    EXPECT_FALSE(indices.isComplete());
    indices.graphicsFamily = 0;
    indices.presentFamily = 1;
    EXPECT_FALSE(indices.isComplete());
    indices.computeFamily = 0;
    EXPECT_TRUE(indices.isComplete());
}

} // namespace
