// The editor preferences file "Settings/settings.xml": camera look
// sensitivity and fly speed, and the theme last chosen with F1.
//
// Public operations:
//   loadEditorSettings()   read the file once into settingsDocument and the
//                          pending/applied camera values
//   toggleThemeOnF1()      first thing of every editor frame: F1 switches the theme
//   switchTheme()          one switch: dark <-> light, recorded in the file
//   drawPreferences()      the "Preferences" window, while showPreferences is set
//   applyPreferences()     what "Apply" does
//   resetPreferences()     what "Reset to defaults" does (pending values only)
//   saveEditorSettings()   write the applied camera values into the file
//   writeSettingsFile()    write the whole document, only if it was read
//
// The file is shipped, never created: nothing here adds an element or an
// attribute to it. It is only written after a successful read, so a switch
// before the read (or on a run that never reads it) cannot empty it.
#pragma once

constexpr const char* settingsFilePath = "Settings/settings.xml";
constexpr float defaultLookSensitivity = 0.1f;
constexpr float defaultFlySpeed = 2.5f;
// What the "Preferences" sliders offer; values read from the file are held
// to the same ranges, so a stray 1e30 cannot fling the camera away.
constexpr float minLookSensitivity = 0.02f;
constexpr float maxLookSensitivity = 1.0f;
constexpr float minFlySpeed = 0.0f;
constexpr float maxFlySpeed = 40.0f;

// True once the file has been parsed without error; the gate for every write.
extern bool settingsFileRead;

void loadEditorSettings();
void toggleThemeOnF1();
void switchTheme();
void drawPreferences();
void applyPreferences();
void resetPreferences();
void saveEditorSettings();
void writeSettingsFile();
