// Updater: finishes an update once KorvaEngine has downloaded the release
// into "temp" and ended. It waits until the engine no longer runs, deletes
// the engine's executable and runs the release's install script, all in the
// working directory it shares with the engine.
//
// The engine is deleted only while a second name of it stands in temp/ for
// the script to put back, and never when temp/ holds an install that was cut
// off: the script then finishes that install first, with the engine it finds.
#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// How often and how long Updater looks for the engine to have ended: the
// engine exits right after starting Updater, so the bound only ends a wait
// that would otherwise never end (an engine left running, an executable
// that cannot be deleted).
constexpr auto retryPause = std::chrono::milliseconds(100);
constexpr int maxAttempts = 600;

const char* const engineFile = "KorvaEngine";
// The install script puts this back when the release cannot be installed.
const char* const previousEngineFile = "temp/KorvaEngine.previous";

// The markers the install script leaves in "temp" while an install, or its
// roll back, is under way.
const char* const installMarkers[] = {"temp/installing", "temp/installed", "temp/rolling-back",
                                      "temp/rolled-back"};

bool present(const char* path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// An install of the script's was cut off: a marker of it, or the engine's
// second name with no engine beside it (the engine is deleted, the script
// has not yet put it back).
bool installWasCutOff()
{
    for (const char* marker : installMarkers) {
        if (present(marker)) return true;
    }
    return present(previousEngineFile) && !present(engineFile);
}

enum class Way { engineDeleted, installCutOff, cannotKeepEngine, gaveUp };

// Waits for the engine to end, then clears the way for the script.
Way clearTheWay(std::string& why)
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (!platform::lifeLockHeld(platform::kEngineLockFile)) {
            if (installWasCutOff()) return Way::installCutOff;
            if (present(engineFile)) {
                if (!platform::keepSecondName(engineFile, previousEngineFile, why)) return Way::cannotKeepEngine;
                if (platform::deleteFile(engineFile)) return Way::engineDeleted;
            }
        }
        std::this_thread::sleep_for(retryPause);
    }
    return Way::gaveUp;
}

}  // namespace

int main()
{
    // The same lock the install script takes: no script runs here while the
    // engine is deleted. Taken first, so that an install that ran meanwhile
    // has ended before anything here is looked at.
    const int installLock = platform::lockFolder(".", [] {
        std::cout << "KorvaEngine updater: another install runs in this folder; waiting until it has ended"
                  << std::endl;
    });
    if (installLock < 0) {
        std::cout << "KorvaEngine updater couldn't lock this folder against a second install: "
                  << std::strerror(errno) << std::endl;
        return 1;
    }

    try {
        // Any kind of entry counts, a plain file as well as a folder.
        if (!fs::exists("temp")) {
            std::cout << "KorvaEngine updater couldn't find temp folder! Please run KorvaEngine first!"
                      << std::endl;
            return 1;
        }
    } catch (const fs::filesystem_error& error) {
        std::cout << "KorvaEngine updater couldn't look for the temp folder: " << error.what() << std::endl;
        return 1;
    }

    std::string why;
    switch (clearTheWay(why)) {
    case Way::engineDeleted:
    case Way::installCutOff:
        break;
    case Way::cannotKeepEngine:
        std::cout << "KorvaEngine updater couldn't keep a second name of KorvaEngine in temp/ (" << why
                  << "), so nothing was changed" << std::endl;
        return 1;
    case Way::gaveUp:
        std::cout << "KorvaEngine updater gave up: KorvaEngine is still running or cannot be deleted!"
                  << std::endl;
        if (installWasCutOff())
            std::cout << "An install in temp/ was cut off: run ./internal_update.sh in this folder to finish it"
                      << std::endl;
        return 1;
    }

    // The script takes the lock itself.
    ::close(installLock);
    // The script's own result is the release's business, not ours.
    platform::runCommand({"/bin/sh", "./internal_update.sh"});
    return 0;
}
