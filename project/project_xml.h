// Reading and writing the values of a project document, independent of the
// editor's global state so that it can be checked on its own.
//
//   readReal(attribute, fallback)        text-to-float that never throws
//   readInteger(attribute)               text-to-integer, 0 when not a number
//   realText(value)                      the six-decimal text every real is written with
//   elementChildAt(parent, k)            k-th element child (text nodes do not count)
//   lastElementChild(parent)             last element child
//   countElementChildren(parent)
//   readObjectElement(node)              one scene object, creation defaults standing in
//   readProjectSettings(document, out)   GRAVITY, DEBUG_CAM, DEBUG_CAM_SPEED
//   readProjectCamera(document, out)     camera/FOV and camera/POSITION
//   readScriptEntries(document)          Scripting/script as (file, object) pairs
//   appendObjectElement(kvproj, name, file)   a new node with the fifteen attributes
//   loadXmlFile(document, path)          the XML file at path, read only when it is a regular file
//   writeXmlFileAtomically(document, path, error)
#pragma once

#include <glm/glm.hpp>
#include <pugixml.hpp>

#include <string>
#include <utility>
#include <vector>

// Values of one child of kvproj. Missing or unreadable numbers take what a
// freshly created object has.
struct ProjectObjectValues {
    std::string name;
    std::string file;
    glm::vec3 position{0.0f};
    glm::vec3 rotation{0.0f};
    float mass = 1.0f;
    glm::vec3 colliderSize{1.0f};
    glm::vec3 scale{1.0f};
};

struct ProjectSettingsValues {
    float gravity = 9.8f;
    bool debugCam = false;
    float debugCamSpeed = 2.5f;
};

struct ProjectCameraValues {
    float fov = 45.0f;
    glm::vec3 position{0.0f};
};

float readReal(const pugi::xml_attribute& attribute, float fallback);
int readInteger(const pugi::xml_attribute& attribute);
std::string realText(float value);

pugi::xml_node elementChildAt(const pugi::xml_node& parent, size_t index);
pugi::xml_node lastElementChild(const pugi::xml_node& parent);
size_t countElementChildren(const pugi::xml_node& parent);

ProjectObjectValues readObjectElement(const pugi::xml_node& node);
// Leaves each value of `values` as it is when the file does not give a usable one.
void readProjectSettings(const pugi::xml_node& document, ProjectSettingsValues& values);
void readProjectCamera(const pugi::xml_node& document, ProjectCameraValues& values);
std::vector<std::pair<std::string, int>> readScriptEntries(const pugi::xml_node& document);

pugi::xml_node appendObjectElement(pugi::xml_node kvproj, const std::string& name,
                                   const std::string& file);

struct XmlFileLoad {
    bool parsed = false;
    std::string description;
};

// Reads and parses the file at path into document as pugixml's load_file
// would, with the same description of the outcome ("No error", "File was not
// found" for a file that cannot be opened, ...), but only when it is a
// regular file (platform::readRegularFile): anything else is refused, with
// "not a regular file", before any byte of it is read, and the document is
// left empty.
XmlFileLoad loadXmlFile(pugi::xml_document& document, const std::string& path);

// Writes the whole document with tab indentation and the XML declaration
// through replaceFileWith (engine/assets/texture_file.h): a temporary file beside
// `path` renamed over it once on disk, so that a failed write never leaves a
// half-written file behind; a read-only file is left alone. On failure
// `error` says so.
bool writeXmlFileAtomically(const pugi::xml_document& document, const std::string& path,
                            std::string& error);
