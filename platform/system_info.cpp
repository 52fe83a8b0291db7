// Facts about the machine and the running program, file removal and second names.
#include "platform/platform.h"

#include <X11/Xlib.h>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace platform {

ScreenSize screenSize()
{
    // The connection stays open for the rest of the process. Closing it would
    // leave an X server that resets when its last client goes (xvfb-run starts
    // one) resetting just as the window system connects, and the window could
    // not be made. It is reopened only when DISPLAY names another server.
    static std::mutex mutex;
    static Display* held = nullptr;
    static std::string heldName;

    std::lock_guard<std::mutex> lock(mutex);
    const char* name = std::getenv("DISPLAY");
    const std::string wanted = name ? name : "";
    if (!held || heldName != wanted) {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return ScreenSize();  // no X server: the window cannot be made either
        if (held) XCloseDisplay(held);
        held = display;
        heldName = wanted;
    }
    ScreenSize size;
    int screen = DefaultScreen(held);
    size.width = DisplayWidth(held, screen);
    size.height = DisplayHeight(held, screen);
    return size;
}

std::string executableFolder()
{
    std::string path(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
    if (n <= 0) return std::string();
    path.resize(static_cast<size_t>(n));
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return path;
    if (cut == 0) return "/";
    return path.substr(0, cut);
}

bool deleteFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

bool keepSecondName(const std::string& file, const std::string& name, std::string& why)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::equivalent(file, name, error)) return true;
    const std::string made = name + ".new";
    fs::remove(made, error);
    fs::create_hard_link(file, made, error);
    if (error) {
        fs::remove(made, error);
        fs::copy_file(file, made, error);
    }
    if (!error) fs::rename(made, name, error);
    if (!error) return true;
    why = error.message();
    fs::remove(made, error);
    return false;
}

}  // namespace platform
