// Updater: finishes an update once KorvaEngine has downloaded the release
// into "temp" and ended. It waits until the engine no longer runs, deletes
// the engine's executable and runs the release's install script, all in the
// working directory it shares with the engine.
#include "platform/platform.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

namespace {

// How often and how long Updater looks for the engine to have ended: the
// engine exits right after starting Updater, so the bound only ends a wait
// that would otherwise never end (an engine left running, an executable
// that cannot be deleted).
constexpr auto retryPause = std::chrono::milliseconds(100);
constexpr int maxAttempts = 600;

// What the install script leaves in "temp" while an install is under way:
// the engine's second name until the script has put it back, and the marker
// of the renaming stage. With no engine beside them, an install was cut off.
const char* const interruptedInstallTraces[] = {"temp/KorvaEngine.previous", "temp/installing",
                                                "temp/rolling-back"};

bool installWasCutOff()
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status("KorvaEngine", error))) return false;
    for (const char* trace : interruptedInstallTraces) {
        if (std::filesystem::exists(std::filesystem::symlink_status(trace, error))) return true;
    }
    return false;
}

bool deleteEngineOnceEnded()
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (!platform::lifeLockHeld(platform::kEngineLockFile) && platform::deleteFile("KorvaEngine"))
            return true;
        std::this_thread::sleep_for(retryPause);
    }
    return false;
}

}  // namespace

int main()
{
    try {
        // Any kind of entry counts, a plain file as well as a folder.
        if (!std::filesystem::exists("temp")) {
            std::cout << "KorvaEngine updater couldn't find temp folder! Please run KorvaEngine first!"
                      << std::endl;
            return 1;
        }
    } catch (const std::filesystem::filesystem_error& error) {
        std::cout << "KorvaEngine updater couldn't look for the temp folder: " << error.what() << std::endl;
        return 1;
    }

    if (!deleteEngineOnceEnded()) {
        std::cout << "KorvaEngine updater gave up: KorvaEngine is still running or cannot be deleted!"
                  << std::endl;
        if (installWasCutOff())
            std::cout << "An install in temp/ was cut off: run ./internal_update.sh in this folder to finish it"
                      << std::endl;
        return 1;
    }

    // The script's own result is the release's business, not ours.
    platform::runCommand({"/bin/sh", "./internal_update.sh"});
    return 0;
}
