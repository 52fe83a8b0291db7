// The dark editor theme and the renderer's theme switch. The style is
// rewritten on every frame while the dark theme is selected, so only the
// values here matter, never what a previous frame left behind.
#include "engine/render/editor_theme.h"

#include "engine/render/renderer.h"

namespace {

// Shared colours used by several slots below, so changing one retints all of them. For example,
// kBackground sets the window, child and popup backgrounds and the unfocused active tab.
const ImVec4 kBackground(0.13f, 0.14f, 0.15f, 1.0f);
const ImVec4 kBorder(0.43f, 0.43f, 0.5f, 0.5f);
const ImVec4 kClear(0.0f, 0.0f, 0.0f, 0.0f);
const ImVec4 kFrame(0.25f, 0.25f, 0.25f, 1.0f);
const ImVec4 kFrameHovered(0.38f, 0.38f, 0.38f, 1.0f);
const ImVec4 kFrameActive(0.67f, 0.67f, 0.67f, 0.39f);
const ImVec4 kTitle(0.08f, 0.08f, 0.09f, 1.0f);
const ImVec4 kAccent(0.11f, 0.64f, 0.92f, 1.0f);
const ImVec4 kBlueActive(0.26f, 0.59f, 0.98f, 0.95f);

// Pairs of style slot and colour that applyEditorStyle writes in order. A slot not listed keeps
// the colour the style already held, and a slot listed twice would end with its later colour.
const ThemeColor kThemeColors[] = {
    {ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f)},
    {ImGuiCol_TextDisabled, ImVec4(0.5f, 0.5f, 0.5f, 1.0f)},
    {ImGuiCol_WindowBg, kBackground},
    {ImGuiCol_ChildBg, kBackground},
    {ImGuiCol_PopupBg, kBackground},
    {ImGuiCol_Border, kBorder},
    {ImGuiCol_BorderShadow, kClear},
    {ImGuiCol_FrameBg, kFrame},
    {ImGuiCol_FrameBgHovered, kFrameHovered},
    {ImGuiCol_FrameBgActive, kFrameActive},
    {ImGuiCol_TitleBg, kTitle},
    {ImGuiCol_TitleBgActive, kTitle},
    {ImGuiCol_TitleBgCollapsed, ImVec4(0.0f, 0.0f, 0.0f, 0.51f)},
    {ImGuiCol_MenuBarBg, ImVec4(0.14f, 0.14f, 0.14f, 1.0f)},
    {ImGuiCol_ScrollbarBg, ImVec4(0.02f, 0.02f, 0.02f, 0.53f)},
    {ImGuiCol_ScrollbarGrab, ImVec4(0.31f, 0.31f, 0.31f, 1.0f)},
    {ImGuiCol_ScrollbarGrabHovered, ImVec4(0.41f, 0.41f, 0.41f, 1.0f)},
    {ImGuiCol_ScrollbarGrabActive, ImVec4(0.51f, 0.51f, 0.51f, 1.0f)},
    {ImGuiCol_CheckMark, kAccent},
    {ImGuiCol_SliderGrab, kAccent},
    {ImGuiCol_SliderGrabActive, ImVec4(0.08f, 0.5f, 0.72f, 1.0f)},
    {ImGuiCol_Button, kFrame},
    {ImGuiCol_ButtonHovered, kFrameHovered},
    {ImGuiCol_ButtonActive, kFrameActive},
    {ImGuiCol_Header, ImVec4(0.22f, 0.22f, 0.22f, 1.0f)},
    {ImGuiCol_HeaderHovered, kFrame},
    {ImGuiCol_HeaderActive, kFrameActive},
    {ImGuiCol_Separator, kBorder},
    {ImGuiCol_SeparatorHovered, ImVec4(0.41f, 0.42f, 0.44f, 1.0f)},
    {ImGuiCol_SeparatorActive, kBlueActive},
    {ImGuiCol_ResizeGrip, kClear},
    {ImGuiCol_ResizeGripHovered, ImVec4(0.29f, 0.3f, 0.31f, 0.67f)},
    {ImGuiCol_ResizeGripActive, kBlueActive},
    {ImGuiCol_Tab, ImVec4(0.08f, 0.08f, 0.09f, 0.83f)},
    {ImGuiCol_TabHovered, ImVec4(0.33f, 0.34f, 0.36f, 0.83f)},
    {ImGuiCol_TabActive, ImVec4(0.23f, 0.23f, 0.24f, 1.0f)},
    {ImGuiCol_TabUnfocused, kTitle},
    {ImGuiCol_TabUnfocusedActive, kBackground},
    {ImGuiCol_PlotLines, ImVec4(0.61f, 0.61f, 0.61f, 1.0f)},
    {ImGuiCol_PlotLinesHovered, ImVec4(1.0f, 0.43f, 0.35f, 1.0f)},
    {ImGuiCol_PlotHistogram, ImVec4(0.9f, 0.7f, 0.0f, 1.0f)},
    {ImGuiCol_PlotHistogramHovered, ImVec4(1.0f, 0.6f, 0.0f, 1.0f)},
    {ImGuiCol_TextSelectedBg, ImVec4(0.26f, 0.59f, 0.98f, 0.35f)},
    {ImGuiCol_DragDropTarget, kAccent},
    {ImGuiCol_NavHighlight, ImVec4(0.26f, 0.59f, 0.98f, 1.0f)},
    {ImGuiCol_NavWindowingHighlight, ImVec4(1.0f, 1.0f, 1.0f, 0.7f)},
    {ImGuiCol_NavWindowingDimBg, ImVec4(0.8f, 0.8f, 0.8f, 0.2f)},
    {ImGuiCol_ModalWindowDimBg, ImVec4(0.8f, 0.8f, 0.8f, 0.35f)},
};

} // namespace

// The count comes from the array's own size, so it follows the table when rows are added or
// removed. The pointer is to static storage that lives for the whole program.
const ThemeColor* editorThemeColors(size_t& count)
{
    count = sizeof(kThemeColors) / sizeof(kThemeColors[0]);
    return kThemeColors;
}

void applyEditorStyle()
{
    // The style belongs to the library's current context, so that context must exist before this
    // runs.
    ImGuiStyle& style = ImGui::GetStyle();
    for (const ThemeColor& color : kThemeColors) {
        style.Colors[color.slot] = color.value;
    }
    // Corner radii in pixels: frames and slider grabs are barely rounded, while scrollbars are
    // close to pill-shaped.
    style.FrameRounding = 2.3f;
    style.GrabRounding = 2.3f;
    style.ScrollbarRounding = 10.0f;
}

void setupEditorTheme()
{
    // Does no more than applyEditorStyle, so calling either gives the same style.
    applyEditorStyle();
}

void Renderer::setGuiTheme(int32_t mode)
{
    // Only mode 1 selects the dark theme. Any other value turns it off: 0, 2 and -1 all set
    // darkTheme to false.
    darkTheme = (mode == 1);
}

VkDevice Renderer::getLogicalDevice()
{
    // Returns the stored handle as it is, without checking that the renderer has made it.
    return device;
}

VkPhysicalDevice Renderer::getPhysicalDevice()
{
    return physicalDevice;
}
