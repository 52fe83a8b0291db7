#include "editor/project_file.h"

#include "editor/editor_state.h"
#include "engine/assets/texture_file.h"
#include "engine/scene/korva_object.h"
#include "project/project_reader.h"

#include <iostream>

namespace {
// Set only when the project file was parsed: saving a document that failed to
// load would replace the user's file with an empty or partial one.
bool projectDocumentRead = false;
std::string saveProblem;

// What the user must see: standard output and the output log in errorColor.
void reportProblem(const std::string& text) {
    std::cout << text << std::endl;
    logOutput(text, errorColor);
}
}  // namespace

const std::string& projectSaveProblem() { return saveProblem; }

pugi::xml_node projectObjectsElement() {
    // Found by name, as the reader finds it, so that the elements written and
    // the objects read always come from the same element.
    return projectDocument.child("kvproj");
}

int liveObjectIndex(int32_t modelId) {
    if (modelId == -1) return -1;
    int k = 0;
    for (const KorvaObject& object : objectList) {
        if (object.getModelId() == -1) continue;
        if (object.getModelId() == modelId) return k;
        ++k;
    }
    return -1;
}

pugi::xml_node objectElementForModelId(int32_t modelId) {
    const int k = liveObjectIndex(modelId);
    if (k < 0) return pugi::xml_node();
    return elementChildAt(projectObjectsElement(), static_cast<size_t>(k));
}

void loadProjectFile() {
    // What a save that was cut off left beside the file.
    removeLeftoverTempFiles(editorState.projectPath);
    const XmlFileLoad result = loadXmlFile(projectDocument, editorState.projectPath);
    std::cout << "Project parse result: " << result.description << std::endl;
    projectDocumentRead = result.parsed;
    if (!result.parsed) {
        // A partial tree would misnumber the objects and, once saved, cut the
        // user's file short: an unreadable project opens as an empty scene.
        projectDocument.reset();
        saveProblem = "The project file " + editorState.projectPath + " could not be read (" +
                      result.description + "): it opens empty and is never saved over.";
        reportProblem(saveProblem);
    } else if (!projectObjectsElement()) {
        // Objects created now must have an element to go into, or a save
        // would silently drop them.
        projectDocument.prepend_child("kvproj");
    }

    ProjectSettingsValues settings{gravity, debugCam, debugCamSpeed};
    readProjectSettings(projectDocument, settings);
    gravity = settings.gravity;
    debugCam = settings.debugCam;
    debugCamSpeed = settings.debugCamSpeed;

    addProjectObjects(projectDocument, nextModelId);

    std::cout << "found " << objectList.size() << " objects" << std::endl;
    projectLoaded = true;

    for (const auto& [file, object] : readScriptEntries(projectDocument))
        scriptList.push_back(ScriptEntry{file, object});
}

bool saveProject() {
    if (editorState.projectPath.empty()) return false;
    if (!projectDocumentRead) {
        reportProblem("Not saved: " + saveProblem);
        return false;
    }
    std::string error;
    if (!writeXmlFileAtomically(projectDocument, editorState.projectPath, error)) {
        saveProblem = "failed to save the project file! " + error;
        reportProblem(saveProblem);
        return false;
    }
    saveProblem.clear();
    editorState.unsavedChanges = false;
    return true;
}
