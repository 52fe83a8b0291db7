// Building the scene from a project document: shared by the editor, which
// opens a project from its launcher, and by the game runtime, which opens the
// exported one.
//
// Public operations:
//   addProjectObjects(document, nextModelId)   every child of kvproj as a scene object with its body
#pragma once

#include <pugixml.hpp>

#include <cstdint>

// Appends one record to objectList per element child of kvproj, in document
// order, numbered from nextModelId on (which it advances), each with a box
// body of the physics world that has the element's mass and collider size.
// The physics world must exist.
void addProjectObjects(const pugi::xml_node& document, int32_t& nextModelId);
