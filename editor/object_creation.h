// Creating scene objects from model files and deleting them again.
//
// Public operations:
//   drawCreateObjectDialog()   one frame of "Create a new KorvaObject node"
//   addObject(file, name)      build the object, its body, its element and its model
//   drawLoadErrorWindow()      one frame of "Error loading model!"
//   drawDeleteObjects()        one frame of delete mode ("scene" picking list and "DELETE OBJECT")
//   liveObjectNamed(name)      whether a live object bears exactly this name
//   deleteSelectedObjects()    what "DELETE ALL SELECTED" does
#pragma once

#include <string>

void drawCreateObjectDialog();
void addObject(std::string modelFile, std::string name);
void drawLoadErrorWindow();
void drawDeleteObjects();

bool liveObjectNamed(const char* name);
void deleteSelectedObjects();
