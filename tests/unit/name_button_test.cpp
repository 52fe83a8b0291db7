// Buttons labelled with object and project names, in a user-interface frame
// without a renderer: every character of the name is drawn and the button
// still clicks.
#include "editor/name_button.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

namespace {

class NameButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    struct Drawn {
        bool clicked = false;
        int vertices = 0;
        ImVec2 min, max;
    };
    // One frame with one name button in the "scene" window.
    Drawn frame(const char* name) {
        Drawn drawn;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("scene");
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int before = list->VtxBuffer.Size;
        ImGui::PushID(0);
        drawn.clicked = nameButton(name);
        ImGui::PopID();
        drawn.vertices = list->VtxBuffer.Size - before;
        drawn.min = ImGui::GetItemRectMin();
        drawn.max = ImGui::GetItemRectMax();
        ImGui::End();
        ImGui::EndFrame();
        return drawn;
    }
};

TEST_F(NameButtonTest, ShowsEveryCharacterOfTheName) {
    const int frameOnly = frame("").vertices;
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // Names that ImGui would cut ("##", "###") or read as formatting ("%").
    const char* names[] = {"pump", "pump##2", "tank###x", "##", "%s%d"};
    for (const char* name : names) {
        const Drawn drawn = frame(name);
        const std::string text = name;
        // Four vertices per drawn glyph; none of these names holds a blank.
        EXPECT_EQ(drawn.vertices - frameOnly, 4 * static_cast<int>(text.size())) << name;
        const float width = ImGui::CalcTextSize(name, nullptr, false).x + 2.0f * padding.x;
        EXPECT_FLOAT_EQ(drawn.max.x - drawn.min.x, width) << name;
    }
}

TEST_F(NameButtonTest, ClicksLikeAButton) {
    const Drawn placed = frame("pump##2");
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((placed.min.x + placed.max.x) / 2, (placed.min.y + placed.max.y) / 2);
    EXPECT_FALSE(frame("pump##2").clicked);  // hovered
    io.MouseDown[0] = true;
    EXPECT_FALSE(frame("pump##2").clicked);  // pressed
    io.MouseDown[0] = false;
    EXPECT_TRUE(frame("pump##2").clicked);   // released on it
    EXPECT_FALSE(frame("pump##2").clicked);
}

}  // namespace
