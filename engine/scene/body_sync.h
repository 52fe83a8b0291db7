// Scene objects and their physics bodies: a new object with its box body, a
// body put where its object stands, and after a step the object taking the
// body's position.
//
// Public operations:
//   makeBoxObject(name, modelPath)    a new record at the origin with a box body of mass 1
//   appendLoadedObject(object, id)    the record with its model id into objectList
//   placeBodyAtObject(object)         the body's origin at the object's position, no rotation
//   copyBodyPositionToObject(object)  the object's position from its body's origin
//   maxObjectCoordinate               the largest coordinate an object takes from its body
#pragma once

#include "engine/scene/korva_object.h"

#include <cstdint>
#include <string>

// 2^32: a body that falls for ever stops carrying its object further up the
// axis; there is no lower bound.
constexpr float maxObjectCoordinate = 4294967296.0f;

// Both leave an object without a body alone.
void placeBodyAtObject(KorvaObject& object);
// Each component above maxObjectCoordinate is held at it on its own; the
// object keeps its rotation.
void copyBodyPositionToObject(KorvaObject& object);

// A new object as the create dialog and instantiateMesh make it: the name in
// a new buffer, the model path, position 0, scale 1 and a box body of mass 1
// and half-extents 1 in the physics world, whose model is not loaded yet.
KorvaObject makeBoxObject(const std::string& name, const std::string& modelPath);
// Once its model is loaded: the id becomes the object's and its body's user
// index, the record goes to the end of objectList and the body names it there
// (records never move).
void appendLoadedObject(KorvaObject object, int32_t modelId);
