#include "engine/scene/korva_object.h"

#include <algorithm>
#include <cstring>

std::deque<KorvaObject> objectList;

char* KorvaObject::defaultObjectName() {
    // Every record that was never named shares this text. It is large enough
    // for the property editor's name field, so even an in-place edit of an
    // unnamed record stays inside the buffer.
    static char text[50] = "object";
    return text;
}

char* makeObjectNameBuffer(const std::string& text) {
    const size_t size = std::max<size_t>(text.size() + 1, objectNameCapacity);
    char* buffer = new char[size]();
    std::memcpy(buffer, text.data(), text.size());
    return buffer;
}
