// The scene-object record and the process-wide scene list.
//
// Public operations:
//   KorvaObject: getModelMatrix, getModelId, getObjectName, getModelPath,
//                getObjectPosition, getObjectScale, getObjectRotation,
//                getRigidBody, getColliderSize and the matching setters
//   objectList   the scene: every record ever added, deleted ones included
//   makeObjectNameBuffer(text)   a name buffer for a new object (never freed)
#pragma once

#include <glm/glm.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class btRigidBody;

// A plain value: copies share the name buffer and the body pointer, so a
// rename through one copy shows in all of them. Neither is owned here.
class KorvaObject {
public:
    glm::mat4 getModelMatrix() const { return modelMatrix; }
    int32_t getModelId() const { return modelId; }
    char* getObjectName() const { return name; }
    std::string getModelPath() const { return modelPath; }
    glm::vec3 getObjectPosition() const { return position; }
    glm::vec3 getObjectScale() const { return scale; }
    glm::vec3 getObjectRotation() const { return rotation; }
    btRigidBody* getRigidBody() const { return rigidBody; }
    glm::vec3 getColliderSize() const { return colliderSize; }

    // Render matrices are always rebuilt from position, rotation and scale
    // starting at the identity, so the stored matrix deliberately stays the
    // identity and the argument is dropped.
    void setModelMatrix(const glm::mat4& matrix) {}
    void setModelId(int32_t id) { modelId = id; }
    void setObjectName(char* newName) { name = newName; }
    void setModelPath(const std::string& path) { modelPath = path; }
    void setObjectPosition(const glm::vec3& value) { position = value; }
    void setObjectScale(const glm::vec3& value) { scale = value; }
    void setObjectRotation(const glm::vec3& degrees) { rotation = degrees; }
    void setRigidBody(btRigidBody* body) { rigidBody = body; }
    void setColliderSize(const glm::vec3& halfExtents) { colliderSize = halfExtents; }

    glm::mat4 modelMatrix = glm::mat4(1.0f);
    int32_t modelId = -1;
    char* name = defaultObjectName();
    std::string modelPath;
    glm::vec3 position = glm::vec3(0.0f);
    glm::vec3 scale = glm::vec3(0.0f);
    glm::vec3 rotation = glm::vec3(0.0f);
    btRigidBody* rigidBody = nullptr;
    glm::vec3 colliderSize = glm::vec3(0.0f);

private:
    static char* defaultObjectName();
};

// The scene. Records never move once appended (a body's user pointer names
// its record), and nothing is ever removed: a deleted object stays in place
// with model id -1.
extern std::deque<KorvaObject> objectList;

// Room in an object's name buffer: the property editor's name field writes
// up to objectNameCapacity - 1 characters and the terminator in place.
constexpr size_t objectNameCapacity = 50;
char* makeObjectNameBuffer(const std::string& text);
