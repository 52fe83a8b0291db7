#include "editor/name_button.h"

#include <imgui_internal.h>

#include <cstring>

bool nameButton(const char* name, const ImVec2& sizeArg) {
    // A collapsed or hidden window draws no items; nothing may be added to its draw list.
    if (ImGui::GetCurrentWindow()->SkipItems) return false;

    const ImGuiStyle& style = ImGui::GetStyle();
    const char* end = name + std::strlen(name);
    const ImVec2 textSize = ImGui::CalcTextSize(name, end, false);
    ImVec2 size = sizeArg;
    if (size.x == 0.0f) size.x = textSize.x + style.FramePadding.x * 2.0f;
    if (size.y == 0.0f) size.y = textSize.y + style.FramePadding.y * 2.0f;

    ImGui::PushID(name, end);
    const bool clicked = ImGui::Button("##name", size);
    ImGui::PopID();
    if (!ImGui::IsItemVisible()) return clicked;

    // The text as ImGui::Button places it, but with an explicit end, so no
    // part of it is taken for an identifier.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImRect frame(min, max);
    ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(),
                               ImVec2(min.x + style.FramePadding.x, min.y + style.FramePadding.y),
                               ImVec2(max.x - style.FramePadding.x, max.y - style.FramePadding.y),
                               name, end, &textSize, style.ButtonTextAlign, &frame);
    return clicked;
}
