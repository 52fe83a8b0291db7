/*
 * Converts between the attributes of a project document and typed values, and loads and saves the
 * document file. Each numeric reader goes through readReal or readInteger, so a missing or
 * malformed attribute gives a fallback or 0 and never throws. The element-child helpers skip text
 * and comment nodes, so an index counts only elements. loadXmlFile accepts a file only after the
 * platform's regular-file read succeeds and then parses the bytes from memory;
 * writeXmlFileAtomically serializes to memory and hands the bytes to replaceFileWith.
 */
#include "project/project_xml.h"

#include "engine/assets/texture_file.h"
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

float readReal(const pugi::xml_attribute& attribute, float fallback) {
    if (!attribute) return fallback;
    const char* text = attribute.value();
    char* end = nullptr;
    // strtof sets errno only when a value is out of range, so a stale ERANGE left by an earlier
    // call would make a valid number look like an overflow.
    errno = 0;
    float value = std::strtof(text, &end);
    // Text that does not start with a number, one too large for a float, and
    // "nan"/"inf" all count as not a number: such values would poison the
    // transforms and the physics bodies. A number too small for a float is
    // still a number (strtof flags it with ERANGE too and gives its nearest value).
    const bool overflow = errno == ERANGE && std::fabs(value) == HUGE_VALF;
    // Examples: "abc" leaves end at text and gives the fallback; "1e40" gives HUGE_VALF with
    // ERANGE and so the fallback; "2.5xyz" gives 2.5, because trailing text is ignored.
    if (end == text || overflow || !std::isfinite(value)) return fallback;
    return value;
}

int readInteger(const pugi::xml_attribute& attribute) {
    // A missing attribute reads as 0, the same result as unreadable text.
    if (!attribute) return 0;
    const char* text = attribute.value();
    char* end = nullptr;
    errno = 0;
    // Only the leading integer counts: "12abc" gives 12, and "3.9" gives 3.
    long value = std::strtol(text, &end, 10);
    if (end == text) return 0;
    // On a platform with a 64-bit long, "5000000000" reads as 5000000000 and is clamped to INT_MAX
    // here rather than wrapping in the cast.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

std::string realText(float value) { return std::to_string(value); }

// For children [text, a, comment, b], index 1 returns b. An index past the last element returns a
// null node, whose attributes read as empty.
pugi::xml_node elementChildAt(const pugi::xml_node& parent, size_t index) {
    size_t k = 0;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        if (k == index) return child;
        ++k;
    }
    return pugi::xml_node();
}

pugi::xml_node lastElementChild(const pugi::xml_node& parent) {
    // Walks backward from the last child, so trailing text or comments are skipped without
    // counting the whole list.
    for (pugi::xml_node child = parent.last_child(); child; child = child.previous_sibling()) {
        if (child.type() == pugi::node_element) return child;
    }
    return pugi::xml_node();
}

size_t countElementChildren(const pugi::xml_node& parent) {
    size_t count = 0;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_element) ++count;
    }
    return count;
}

ProjectObjectValues readObjectElement(const pugi::xml_node& node) {
    ProjectObjectValues v;
    // A missing name or file attribute reads as the empty string.
    v.name = node.attribute("name").value();
    v.file = node.attribute("file").value();
    // The fallbacks equal the attributes appendObjectElement writes: 0 for position and rotation,
    // 1 for scale, collider size and mass.
    v.position = {readReal(node.attribute("posX"), 0.0f), readReal(node.attribute("posY"), 0.0f),
                  readReal(node.attribute("posZ"), 0.0f)};
    v.rotation = {readReal(node.attribute("rotX"), 0.0f), readReal(node.attribute("rotY"), 0.0f),
                  readReal(node.attribute("rotZ"), 0.0f)};
    v.scale = {readReal(node.attribute("scaleX"), 1.0f), readReal(node.attribute("scaleY"), 1.0f),
               readReal(node.attribute("scaleZ"), 1.0f)};
    v.colliderSize = {readReal(node.attribute("collideX"), 1.0f),
                      readReal(node.attribute("collideY"), 1.0f),
                      readReal(node.attribute("collideZ"), 1.0f)};
    v.mass = readReal(node.attribute("mass"), 1.0f);
    return v;
}

void readProjectSettings(const pugi::xml_node& document, ProjectSettingsValues& values) {
    // With no settings element, every chained child and attribute is null, so the readReal calls
    // keep the values passed in.
    pugi::xml_node settings = document.child("settings");
    values.gravity = readReal(settings.child("GRAVITY").attribute("GRAVITY"), values.gravity);
    // A non-zero leading integer turns the debug camera on; a missing element reads as 0 and sets
    // it to false.
    values.debugCam = readInteger(settings.child("DEBUG_CAM").attribute("DEBUG_CAM")) != 0;
    pugi::xml_node speed = settings.child("DEBUG_CAM_SPEED");
    if (speed) values.debugCamSpeed = readReal(speed.attribute("DEBUG_CAM_SPEED"), values.debugCamSpeed);
}

void readProjectCamera(const pugi::xml_node& document, ProjectCameraValues& values) {
    pugi::xml_node camera = document.child("camera");
    pugi::xml_node fov = camera.child("FOV");
    // Without a FOV element the camera position is not read either, even if POSITION is present.
    if (!fov) return;
    values.fov = readReal(fov.attribute("FOV"), values.fov);
    pugi::xml_node position = camera.child("POSITION");
    values.position.x = readReal(position.attribute("X"), values.position.x);
    values.position.y = readReal(position.attribute("Y"), values.position.y);
    values.position.z = readReal(position.attribute("Z"), values.position.z);
}

std::vector<std::pair<std::string, int>> readScriptEntries(const pugi::xml_node& document) {
    std::vector<std::pair<std::string, int>> entries;
    // Entries keep document order, and duplicates are kept. A missing object attribute gives 0 and
    // a missing file gives "".
    for (pugi::xml_node script : document.child("Scripting").children()) {
        if (script.type() != pugi::node_element) continue;
        entries.emplace_back(script.attribute("file").value(), readInteger(script.attribute("object")));
    }
    return entries;
}

pugi::xml_node appendObjectElement(pugi::xml_node kvproj, const std::string& name,
                                   const std::string& file) {
    pugi::xml_node node = kvproj.append_child("node");
    // append_child returns a null node when kvproj cannot take a child; that null node is returned
    // without attributes.
    if (!node) return node;
    node.append_attribute("name") = name.c_str();
    node.append_attribute("file") = file.c_str();
    // These defaults are literal "0" and "1" strings, not realText output.
    for (const char* attribute : {"posX", "posY", "posZ", "rotX", "rotY", "rotZ"})
        node.append_attribute(attribute) = "0";
    for (const char* attribute :
         {"mass", "collideX", "collideY", "collideZ", "scaleX", "scaleY", "scaleZ"})
        node.append_attribute(attribute) = "1";
    return node;
}

XmlFileLoad loadXmlFile(pugi::xml_document& document, const std::string& path) {
    std::string bytes;
    platform::FileProblem problem;
    if (!platform::readRegularFile(path, bytes, problem)) {
        // Clears any document loaded before, so a failed read never leaves old content behind.
        document.reset();
        if (problem.kind == platform::FileProblem::notRegular) return {false, platform::kNotRegularFile};
        // The words pugixml gives when its own read fails in the same place.
        pugi::xml_parse_result failed;
        // A file that cannot be opened maps to "file not found", an ENOMEM read error maps to "out
        // of memory", and any other failure maps to an I/O error.
        failed.status = problem.kind == platform::FileProblem::cannotOpen ? pugi::status_file_not_found
                        : problem.error == ENOMEM                          ? pugi::status_out_of_memory
                                                                           : pugi::status_io_error;
        return {false, failed.description()};
    }
    const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size());
    // The description is pugixml's text for the outcome, for example "No error" when the parse
    // succeeds.
    return {static_cast<bool>(result), result.description()};
}

bool writeXmlFileAtomically(const pugi::xml_document& document, const std::string& path,
                            std::string& error) {
    std::ostringstream text;
    document.save(text, "\t", pugi::format_default, pugi::encoding_utf8);
    const std::string bytes = text.str();
    // The error text is the same whatever made the replacement fail.
    if (!replaceFileWith(path, std::vector<char>(bytes.begin(), bytes.end()))) {
        error = path + ": could not be replaced (folder missing or not writable, "
                       "not a regular file, read-only, or disk full)";
        return false;
    }
    return true;
}
