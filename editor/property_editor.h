// Selecting a scene object and the "property editor" window, which edits the
// selected object and writes it into its element of the project document.
//
// Public operations:
//   selectObject(object)             make a copy of a clicked entry the selection
//   drawPropertyEditor(selection)    one frame of the property editor
//   selectedLiveObject(modelId)      the live entry of objectList with that model id, or null
//   writeObjectElement(object)       rewrite the object's element from its current values
//   clampEditValue(v)                the upper limit of edited positions, rotations and scales
#pragma once

#include "engine/scene/korva_object.h"

#include <glm/glm.hpp>

void selectObject(KorvaObject object);
void drawPropertyEditor(KorvaObject selection);

KorvaObject* selectedLiveObject(int32_t modelId);
void writeObjectElement(const KorvaObject& object);
glm::vec3 clampEditValue(glm::vec3 value);
