// The per-pass window title and the save shortcut, run by the main loop after
// the frame's events have been polled.
//
// Public operations:
//   updateWindowTitle()    handleSaveShortcut, then "Scene Editor" or
//                          "Scene Editor - Unsaved changes are present"
//   handleSaveShortcut()   Left Ctrl+S saves once per press of the combination
#pragma once

// Set while Left Ctrl+S has been acted on and either key is still held.
extern bool saveShortcutLatched;

void updateWindowTitle();
void handleSaveShortcut();
