/*
 * Implements the helpers that the script functions share: notices go to standard output, numbers
 * from Lua are truncated and clamped, or mapped to -1 or to nothing when out of range, and ids and
 * names are resolved against objectList, where a model id of -1 marks a deleted entry.
 * readSelector produces the kind of id that liveObjectAt and firstLiveObjectWithId look up.
 */
#include "engine/script/script_support.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <iostream>

void writeBare(const char* text) {
    std::cout << text << std::flush;
}

void writeLine(const char* text) {
    std::cout << text << std::endl;
}

void reportBadObjectId() {
    writeLine("ERROR: BAD OR DELETED MODEL ID!");
}

// For example, 3.9 gives 3, -2.5 gives -2 and 1e12 gives INT32_MAX.
int32_t toInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(value);
}

int64_t toObjectId(double value) {
    // The negated test also catches NaN, since every comparison with NaN is false; 5.7 gives 5,
    // while 3e9 gives -1.
    if (!(value > static_cast<double>(INT32_MIN) - 1.0 && value < static_cast<double>(INT32_MAX) + 1.0)) return -1;
    return static_cast<int64_t>(value);
}

std::optional<size_t> toListIndex(double value, size_t size) {
    // The same negation rejects NaN; -0.5 passes and truncates to 0, and with size 3 the value 2.9
    // gives 2 while 3.0 gives nothing.
    if (!(value > -1.0 && value < static_cast<double>(size))) return std::nullopt;
    return static_cast<size_t>(value);
}

glm::vec3 readVector(lua_State* state, int index) {
    return glm::vec3(static_cast<float>(lua_tonumber(state, index)), static_cast<float>(lua_tonumber(state, index + 1)),
                     static_cast<float>(lua_tonumber(state, index + 2)));
}

void pushVector(lua_State* state, const glm::vec3& value) {
    lua_pushnumber(state, value.x);
    lua_pushnumber(state, value.y);
    lua_pushnumber(state, value.z);
}

Selector readSelector(lua_State* state, int index) {
    Selector selector;
    // lua_isnumber also accepts numeric strings, so "4" is read as id 4, not as a name.
    if (lua_isnumber(state, index)) {
        selector.kind = Selector::Id;
        selector.id = toObjectId(lua_tonumber(state, index));
    } else if (lua_isstring(state, index)) {
        size_t length = 0;
        const char* name = lua_tolstring(state, index, &length);
        selector.kind = Selector::UnknownName;
        for (const KorvaObject& object : objectList) {
            if (object.getModelId() == -1) continue;
            const char* objectName = object.getObjectName();
            // The length is compared first, so a Lua name with an embedded zero byte never matches
            // a C-string object name.
            if (std::strlen(objectName) == length && std::memcmp(objectName, name, length) == 0) {
                selector.kind = Selector::Id;
                selector.id = object.getModelId();
                break;
            }
        }
    }
    return selector;
}

KorvaObject* liveObjectAt(int64_t id) {
    // Looks up by position, not by model id; a negative id is refused before the unsigned
    // comparison.
    if (id < 0 || static_cast<uint64_t>(id) >= objectList.size()) return nullptr;
    KorvaObject& object = objectList[static_cast<size_t>(id)];
    return object.getModelId() == -1 ? nullptr : &object;
}

KorvaObject* firstLiveObjectWithId(int64_t id) {
    // -1 is refused first, because deleted entries carry it and would otherwise match.
    if (id == -1) return nullptr;
    for (KorvaObject& object : objectList) {
        if (object.getModelId() == id) return &object;
    }
    return nullptr;
}
