// The open project's file: read once per run into `projectDocument`, which the
// editor windows change in memory, and written back whole on save.
//
// Public operations:
//   loadProjectFile()              read editorState.projectPath and build the scene
//   saveProject()                  write projectDocument back; true when written
//   projectSaveProblem()           why the project cannot be or was not saved; empty when it can
//   projectObjectsElement()        the kvproj element of projectDocument
//   liveObjectIndex(modelId)       k when the object is the k-th live one, else -1
//   objectElementForModelId(id)    the element of the live object with that model id
//
// The k-th element child of kvproj belongs to the k-th live entry of
// objectList (entries with model id -1 skipped); the reader sets this up and
// every later change keeps it.
#pragma once

#include "project/project_reader.h"
#include "project/project_xml.h"

#include <cstddef>
#include <cstdint>
#include <string>

void loadProjectFile();
// Clears the unsaved mark only when the file was written. Writes nothing when
// no project is open or when the project file could not be read (an empty
// document must never replace the user's file).
bool saveProject();
// Set when the file could not be read at opening or the last save failed, and
// shown in the output log and the close guard; cleared by a save that works.
const std::string& projectSaveProblem();

pugi::xml_node projectObjectsElement();
int liveObjectIndex(int32_t modelId);
pugi::xml_node objectElementForModelId(int32_t modelId);
