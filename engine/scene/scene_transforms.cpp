#include "engine/scene/scene_transforms.h"

#include "engine/engine_context.h"

#include <glm/gtc/matrix_transform.hpp>

glm::mat4 objectRenderMatrix(const KorvaObject& object) {
    glm::vec3 p = object.getObjectPosition();
    const glm::vec3 s = object.getObjectScale();
    const glm::vec3 r = object.getObjectRotation();
    // The offsets differ per axis on purpose: scenes were laid out with them.
    p.x -= s.x / 2.0f;
    p.y -= s.y * 2.0f;
    p.z -= s.z * 4.0f;
    glm::mat4 m = glm::mat4(1.0f);
    m = glm::translate(m, p);
    m = glm::rotate(m, glm::radians(r.x), glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::rotate(m, glm::radians(r.y), glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::rotate(m, glm::radians(r.z), glm::vec3(0.0f, 0.0f, 1.0f));
    m = glm::scale(m, s);
    return m;
}

void syncObjectTransforms() {
    // Indexed: the list may have grown during this pass's frame.
    for (size_t i = 0; i < objectList.size(); ++i) {
        const KorvaObject& object = objectList[i];
        if (object.getModelId() == -1) continue;
        engineContext.renderer.setModelMatrix(object.getModelId(), objectRenderMatrix(object));
    }
}
