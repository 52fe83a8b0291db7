// Scene objects and their physics bodies: a body is put where its object
// stands, and after a step the object takes the body's position.
//
// Public operations:
//   placeBodyAtObject(object)         the body's origin at the object's position, no rotation
//   copyBodyPositionToObject(object)  the object's position from its body's origin
//   maxObjectCoordinate               the largest coordinate an object takes from its body
#pragma once

class KorvaObject;

// 2^32: a body that falls for ever stops carrying its object further up the
// axis; there is no lower bound.
constexpr float maxObjectCoordinate = 4294967296.0f;

// Both leave an object without a body alone.
void placeBodyAtObject(KorvaObject& object);
// Each component above maxObjectCoordinate is held at it on its own; the
// object keeps its rotation.
void copyBodyPositionToObject(KorvaObject& object);
