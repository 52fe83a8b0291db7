/*
 * Reads Settings/settings.xml once into settingsDocument. The Camera sens and speed attributes,
 * clamped to the slider ranges, become both the pending and the applied camera values. The
 * Preferences window drags the pending values, and Apply copies them to the applied ones and
 * writes them back. F1 flips themeMode and records the choice. Every write goes through
 * writeSettingsFile, which does nothing until a parse has succeeded.
 */
#include "editor/settings_file.h"

#include "editor/editor_state.h"
#include "project/project_xml.h"
#include "engine/engine_context.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

bool settingsFileRead = false;

namespace {

// Holds F1's state from the previous frame, so a held key switches the theme once and not every
// frame.
bool f1WasDown = false;

float readCameraValue(const pugi::xml_node& camera, const char* name, float fallback, float low, float high) {
    // readReal never gives NaN for a usable value, so NaN marks "missing or not a number".
    float value = readReal(camera.attribute(name), std::nanf(""));
    if (std::isnan(value)) {
        std::printf("settings file: Camera %s is missing or not a number, using %s\n", name,
                    std::to_string(fallback).c_str());
        std::fflush(stdout);
        return fallback;
    }
    // A file value of 5 for sens becomes 1.0, and a value of -3 for speed becomes 0.
    return std::clamp(value, low, high);
}

}  // namespace

void loadEditorSettings() {
    const XmlFileLoad load = loadXmlFile(settingsDocument, settingsFilePath);
    std::printf("settings file parse result: %s\n", load.description.c_str());
    std::fflush(stdout);
    settingsFileRead = load.parsed;

    // What a broken file seemed to say is not trusted: its values take the defaults.
    pugi::xml_node camera;
    // On a failed parse this stays a null node, so both reads fall back to their defaults.
    if (settingsFileRead) camera = settingsDocument.document_element().child("Camera");
    pendingLookSensitivity =
        readCameraValue(camera, "sens", defaultLookSensitivity, minLookSensitivity, maxLookSensitivity);
    appliedLookSensitivity = pendingLookSensitivity;
    pendingFlySpeed = readCameraValue(camera, "speed", defaultFlySpeed, minFlySpeed, maxFlySpeed);
    appliedFlySpeed = pendingFlySpeed;
}

void writeSettingsFile() {
    if (!settingsFileRead) return;
    // A failed write keeps the values in memory; the old file stays whole.
    std::string error;
    writeXmlFileAtomically(settingsDocument, settingsFilePath, error);
}

void switchTheme() {
    const char* name;
    // Any value but 1 leads to dark: 1 gives 0 ("light"), and 0 gives 1 ("dark").
    if (themeMode == 1) {
        themeMode = 0;
        name = "light";
    } else {
        themeMode = 1;
        name = "dark";
    }
    engineContext.renderer.setGuiTheme(themeMode);
    // When the theme element or attribute is missing, pugixml's null handles make this a no-op, so
    // the file gains nothing.
    settingsDocument.document_element().child("theme").attribute("theme").set_value(name);
    writeSettingsFile();
}

void toggleThemeOnF1() {
    if (glfwGetKey(engineContext.window, GLFW_KEY_F1) == GLFW_PRESS) {
        if (!f1WasDown) switchTheme();
        f1WasDown = true;
    } else {
        f1WasDown = false;
    }
}

void applyPreferences() {
    appliedLookSensitivity = pendingLookSensitivity;
    appliedFlySpeed = pendingFlySpeed;
    // This is called after the copies because it writes the applied values.
    saveEditorSettings();
}

void resetPreferences() {
    // The applied values and the file stay unchanged until Apply is pressed.
    pendingLookSensitivity = defaultLookSensitivity;
    pendingFlySpeed = defaultFlySpeed;
}

void saveEditorSettings() {
    // Written into the root's first child, which the shipped file keeps as Camera.
    pugi::xml_node camera = settingsDocument.document_element().first_child();
    camera.attribute("sens").set_value(realText(appliedLookSensitivity).c_str());
    camera.attribute("speed").set_value(realText(appliedFlySpeed).c_str());
    writeSettingsFile();
}

void drawPreferences() {
    if (!showPreferences) return;
    ImGui::Begin("Preferences", &showPreferences);
    if (ImGui::Button("Apply")) applyPreferences();
    ImGui::SameLine();
    if (ImGui::Button("Reset to defaults")) resetPreferences();
    ImGui::Text("Camera");
    ImGui::DragFloat("\"look\" Sensitivity", &pendingLookSensitivity, 0.007f, minLookSensitivity,
                     maxLookSensitivity, "%.3f");
    ImGui::DragFloat("Camera Speed", &pendingFlySpeed, 0.05f, minFlySpeed, maxFlySpeed, "%.3f");
    ImGui::End();
}
