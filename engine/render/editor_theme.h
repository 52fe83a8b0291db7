// The editor's dark user-interface theme, and the renderer's theme switch
// and device accessors (Renderer::setGuiTheme, getLogicalDevice,
// getPhysicalDevice are defined in editor_theme.cpp).
//
// Public operations:
//   setupEditorTheme, applyEditorStyle, editorThemeColors
#pragma once

#include <imgui.h>

#include <cstddef>

// Writes the dark theme into the current style of the user-interface library.
void setupEditorTheme();
// The body of setupEditorTheme: the colour table below and three roundings.
void applyEditorStyle();

struct ThemeColor {
    ImGuiCol slot;
    ImVec4 value;
};
// The dark theme's colour table, in slot order. The five table colours are
// not in it: they keep whatever the style last held.
const ThemeColor* editorThemeColors(size_t& count);
