// The toolbar across the top of the engine window, its object menu and the
// Ctrl shortcuts for creating and deleting objects.
//
// Public operations:
//   drawToolbar()              one frame of the toolbar, its menus and its shortcuts
//   handleEditorShortcuts()    Ctrl+N and Ctrl+Delete (either Ctrl key)
//   applyEditorShortcuts(ctrl, n, del)   the same decision for given key states
//   drawObjectMenu()           the "KorvaObject" popup while it is open
//   drawFileMenu()             the "File" popup while it is open
//   openAssetsFolder()         the project's asset folder in the file explorer, with the notice
//   showAssetNotice()          the "Asset filesystem NOTICE" box
//   shortcutLatched            a shortcut acted and its keys are still held
#pragma once

extern bool shortcutLatched;

void drawToolbar();
void handleEditorShortcuts();
void applyEditorShortcuts(bool ctrlHeld, bool nHeld, bool deleteHeld);
void drawObjectMenu();
void drawFileMenu();
void openAssetsFolder();
void showAssetNotice();
