#include "engine/scene/korva_object.h"

std::deque<KorvaObject> objectList;

char* KorvaObject::defaultObjectName() {
    // Every record that was never named shares this text. It is large enough
    // for the property editor's name field, so even an in-place edit of an
    // unnamed record stays inside the buffer.
    static char text[50] = "object";
    return text;
}
