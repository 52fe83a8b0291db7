// A button labelled with text that comes from data: an object's or a
// project's name. ImGui reads "##" and "###" in a label as the start of an
// identifier, so a name such as "pump##2" would show as "pump"; this button
// shows every character of the name.
//
// Public operations:
//   nameButton(name, size)   a button showing `name` verbatim; true when clicked.
//                            A size component of 0 fits the text, as ImGui::Button does.
//
// The button's identity is the whole name inside the current ID scope, so
// callers that list names push their list index first.
#pragma once

#include <imgui.h>

bool nameButton(const char* name, const ImVec2& size = ImVec2(0.0f, 0.0f));
