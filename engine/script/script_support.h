// What the script functions share: notices on standard output, reading
// numbers and object selectors from the Lua stack, and finding the live
// object that an id designates.
//
// Public operations:
//   writeBare, writeLine, reportBadObjectId
//   toInt32, toObjectId, toListIndex, readVector, pushVector
//   readSelector, liveObjectAt, firstLiveObjectWithId
#pragma once

#include "engine/scene/korva_object.h"

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>

struct lua_State;

// A bare notice continues the current line; a line notice ends it.
void writeBare(const char* text);
void writeLine(const char* text);
// The one report of an object id that designates no live object.
void reportBadObjectId();

// Toward zero; NaN reads as 0 and values past the ends as the ends.
int32_t toInt32(double value);
// Toward zero; values that no object id can equal (NaN, beyond 32 bits)
// read as -1, which only deleted entries carry.
int64_t toObjectId(double value);
// The value toward zero as a position in a list of `size` entries, or
// nothing when it designates none (negative, NaN, past the end).
std::optional<size_t> toListIndex(double value, size_t size);

// Three numbers from `index` on as 32-bit floats (missing ones read as 0),
// and three numbers pushed.
glm::vec3 readVector(lua_State* state, int index);
void pushVector(lua_State* state, const glm::vec3& value);

// An object selector: a number is the id itself, a string names the first
// live object of that name and gives its model id.
struct Selector {
    enum Kind { Id, UnknownName, BadType };
    Kind kind = BadType;
    int64_t id = -1;
};
Selector readSelector(lua_State* state, int index);

// The live entry at position id of objectList, or null.
KorvaObject* liveObjectAt(int64_t id);
// The first live entry whose model id is id, or null.
KorvaObject* firstLiveObjectWithId(int64_t id);
