// Render matrices of the scene objects, rebuilt every pass from position,
// rotation and scale.
//
// Public operations:
//   syncObjectTransforms()   every live object's render matrix to the renderer
//   objectRenderMatrix(obj)  the render matrix of one object
#pragma once

#include "engine/scene/korva_object.h"

#include <glm/glm.hpp>

void syncObjectTransforms();
glm::mat4 objectRenderMatrix(const KorvaObject& object);
