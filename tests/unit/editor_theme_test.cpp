// The dark editor theme and the renderer's theme switch, on a user-interface
// context without a device.
#include "engine/render/editor_theme.h"
#include "engine/render/renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixture giving each test a fresh ImGui context, created in SetUp and destroyed in TearDown, so
// style changes made by one test never reach the next; setupEditorTheme and the StyleColors calls
// all write the current context's style.
class Theme : public testing::Test {
protected:
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override { ImGui::DestroyContext(); }

    // Compares one colour slot channel by channel with float tolerance, and streams the slot's
    // style name into each failure so a mismatch says which slot differed.
    static void expectColor(ImGuiCol slot, ImVec4 expected)
    {
        const ImVec4& actual = ImGui::GetStyle().Colors[slot];
        EXPECT_FLOAT_EQ(actual.x, expected.x) << ImGui::GetStyleColorName(slot);
        EXPECT_FLOAT_EQ(actual.y, expected.y) << ImGui::GetStyleColorName(slot);
        EXPECT_FLOAT_EQ(actual.z, expected.z) << ImGui::GetStyleColorName(slot);
        EXPECT_FLOAT_EQ(actual.w, expected.w) << ImGui::GetStyleColorName(slot);
    }
};

// The editor's dark theme as the design lists it.
struct Expected {
    ImGuiCol slot;
    ImVec4 value;
};
// Expected value per slot. Several slots share one value (WindowBg, ChildBg, PopupBg and
// TabUnfocusedActive are equal), and the entries need not follow slot order because each is
// checked on its own.
const Expected kDark[] = {
    {ImGuiCol_Text, {1.0f, 1.0f, 1.0f, 1.0f}},
    {ImGuiCol_TextDisabled, {0.5f, 0.5f, 0.5f, 1.0f}},
    {ImGuiCol_WindowBg, {0.13f, 0.14f, 0.15f, 1.0f}},
    {ImGuiCol_ChildBg, {0.13f, 0.14f, 0.15f, 1.0f}},
    {ImGuiCol_PopupBg, {0.13f, 0.14f, 0.15f, 1.0f}},
    {ImGuiCol_TabUnfocusedActive, {0.13f, 0.14f, 0.15f, 1.0f}},
    {ImGuiCol_Border, {0.43f, 0.43f, 0.5f, 0.5f}},
    {ImGuiCol_Separator, {0.43f, 0.43f, 0.5f, 0.5f}},
    {ImGuiCol_BorderShadow, {0.0f, 0.0f, 0.0f, 0.0f}},
    {ImGuiCol_ResizeGrip, {0.0f, 0.0f, 0.0f, 0.0f}},
    {ImGuiCol_FrameBg, {0.25f, 0.25f, 0.25f, 1.0f}},
    {ImGuiCol_Button, {0.25f, 0.25f, 0.25f, 1.0f}},
    {ImGuiCol_HeaderHovered, {0.25f, 0.25f, 0.25f, 1.0f}},
    {ImGuiCol_FrameBgHovered, {0.38f, 0.38f, 0.38f, 1.0f}},
    {ImGuiCol_ButtonHovered, {0.38f, 0.38f, 0.38f, 1.0f}},
    {ImGuiCol_FrameBgActive, {0.67f, 0.67f, 0.67f, 0.39f}},
    {ImGuiCol_ButtonActive, {0.67f, 0.67f, 0.67f, 0.39f}},
    {ImGuiCol_HeaderActive, {0.67f, 0.67f, 0.67f, 0.39f}},
    {ImGuiCol_TitleBg, {0.08f, 0.08f, 0.09f, 1.0f}},
    {ImGuiCol_TitleBgActive, {0.08f, 0.08f, 0.09f, 1.0f}},
    {ImGuiCol_TabUnfocused, {0.08f, 0.08f, 0.09f, 1.0f}},
    {ImGuiCol_TitleBgCollapsed, {0.0f, 0.0f, 0.0f, 0.51f}},
    {ImGuiCol_MenuBarBg, {0.14f, 0.14f, 0.14f, 1.0f}},
    {ImGuiCol_ScrollbarBg, {0.02f, 0.02f, 0.02f, 0.53f}},
    {ImGuiCol_ScrollbarGrab, {0.31f, 0.31f, 0.31f, 1.0f}},
    {ImGuiCol_ScrollbarGrabHovered, {0.41f, 0.41f, 0.41f, 1.0f}},
    {ImGuiCol_ScrollbarGrabActive, {0.51f, 0.51f, 0.51f, 1.0f}},
    {ImGuiCol_CheckMark, {0.11f, 0.64f, 0.92f, 1.0f}},
    {ImGuiCol_SliderGrab, {0.11f, 0.64f, 0.92f, 1.0f}},
    {ImGuiCol_DragDropTarget, {0.11f, 0.64f, 0.92f, 1.0f}},
    {ImGuiCol_SliderGrabActive, {0.08f, 0.5f, 0.72f, 1.0f}},
    {ImGuiCol_Header, {0.22f, 0.22f, 0.22f, 1.0f}},
    {ImGuiCol_SeparatorHovered, {0.41f, 0.42f, 0.44f, 1.0f}},
    {ImGuiCol_SeparatorActive, {0.26f, 0.59f, 0.98f, 0.95f}},
    {ImGuiCol_ResizeGripActive, {0.26f, 0.59f, 0.98f, 0.95f}},
    {ImGuiCol_ResizeGripHovered, {0.29f, 0.3f, 0.31f, 0.67f}},
    {ImGuiCol_Tab, {0.08f, 0.08f, 0.09f, 0.83f}},
    {ImGuiCol_TabHovered, {0.33f, 0.34f, 0.36f, 0.83f}},
    {ImGuiCol_TabActive, {0.23f, 0.23f, 0.24f, 1.0f}},
    {ImGuiCol_PlotLines, {0.61f, 0.61f, 0.61f, 1.0f}},
    {ImGuiCol_PlotLinesHovered, {1.0f, 0.43f, 0.35f, 1.0f}},
    {ImGuiCol_PlotHistogram, {0.9f, 0.7f, 0.0f, 1.0f}},
    {ImGuiCol_PlotHistogramHovered, {1.0f, 0.6f, 0.0f, 1.0f}},
    {ImGuiCol_TextSelectedBg, {0.26f, 0.59f, 0.98f, 0.35f}},
    {ImGuiCol_NavHighlight, {0.26f, 0.59f, 0.98f, 1.0f}},
    {ImGuiCol_NavWindowingHighlight, {1.0f, 1.0f, 1.0f, 0.7f}},
    {ImGuiCol_NavWindowingDimBg, {0.8f, 0.8f, 0.8f, 0.2f}},
    {ImGuiCol_ModalWindowDimBg, {0.8f, 0.8f, 0.8f, 0.35f}},
};
// The five table slots the theme's colour list leaves out; the tests expect them to keep whatever
// colour the style held before the theme was applied.
const ImGuiCol kTableSlots[] = {ImGuiCol_TableHeaderBg, ImGuiCol_TableBorderStrong, ImGuiCol_TableBorderLight,
                                ImGuiCol_TableRowBg, ImGuiCol_TableRowBgAlt};

TEST_F(Theme, DarkThemeWritesEveryListedColourAndTheThreeRoundings)
{
    // Copy of the style before the theme, so the untouched sizes below are compared with the
    // context's own defaults rather than hard-coded numbers.
    ImGuiStyle before = ImGui::GetStyle();
    setupEditorTheme();
    for (const Expected& e : kDark) {
        expectColor(e.slot, e.value);
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // Only these three roundings are set by the theme; the checks after them cover sizes it must
    // leave alone.
    EXPECT_FLOAT_EQ(style.FrameRounding, 2.3f);
    EXPECT_FLOAT_EQ(style.GrabRounding, 2.3f);
    EXPECT_FLOAT_EQ(style.ScrollbarRounding, 10.0f);
    // Sizes and spacings other than the three roundings stay.
    EXPECT_FLOAT_EQ(style.WindowRounding, before.WindowRounding);
    EXPECT_FLOAT_EQ(style.FramePadding.x, before.FramePadding.x);
    EXPECT_FLOAT_EQ(style.ItemSpacing.y, before.ItemSpacing.y);
}

TEST_F(Theme, TheTableCoversEverySlotButTheFiveTableColours)
{
    // count is an out-parameter filled by editorThemeColors with the number of entries behind the
    // returned pointer.
    size_t count = 0;
    const ThemeColor* colors = editorThemeColors(count);
    // ImGuiCol_COUNT minus the five table slots. Together with the exclusion check and the
    // strictly increasing order checked below, this leaves no room for a slot to appear twice.
    EXPECT_EQ(count, size_t(ImGuiCol_COUNT) - 5);
    for (size_t i = 0; i < count; ++i) {
        for (ImGuiCol table : kTableSlots) {
            EXPECT_NE(colors[i].slot, table);
        }
        if (i > 0) {
            // Strictly increasing slot values, so a duplicated slot fails here as well as an
            // unsorted one.
            EXPECT_LT(colors[i - 1].slot, colors[i].slot) << "slot order";
        }
    }
}

TEST_F(Theme, DarkLightDarkKeepsTheLightTableColoursAndTheRoundings)
{
    ImGui::StyleColorsClassic(); // something neither theme writes
    setupEditorTheme();
    // The light colours replace colours only, so the roundings set by the earlier dark theme are
    // still there, as the two checks on light show.
    ImGui::StyleColorsLight();
    ImGuiStyle light = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(light.FrameRounding, 2.3f);
    EXPECT_FLOAT_EQ(light.ScrollbarRounding, 10.0f);

    // Dark over light must overwrite every listed colour yet keep the five table colours exactly
    // as the light style left them, captured in light before this call.
    setupEditorTheme();
    for (ImGuiCol table : kTableSlots) {
        expectColor(table, light.Colors[table]);
    }
    for (const Expected& e : kDark) {
        expectColor(e.slot, e.value);
    }
}

// setGuiTheme takes an integer mode; the cases show only 1 sets darkTheme, while 0, 2 and -1 clear
// it, and 1 after 2 sets it again.
TEST(GuiTheme, OnlyModeOneSelectsTheDarkTheme)
{
    Renderer renderer;
    // A Renderer made without a device starts with the dark theme selected.
    EXPECT_TRUE(renderer.darkTheme);
    const std::pair<int32_t, bool> cases[] = {{0, false}, {1, true}, {2, false}, {1, true}, {-1, false}};
    for (const auto& c : cases) {
        renderer.setGuiTheme(c.first);
        EXPECT_EQ(renderer.darkTheme, c.second) << "mode " << c.first;
    }
}

} // namespace
