// Facts about the machine and the running program, and file removal.
#include "platform/platform.h"

#include <X11/Xlib.h>
#include <climits>
#include <unistd.h>

namespace platform {

ScreenSize screenSize()
{
    ScreenSize size;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return size;  // no X server: the window cannot be made either
    int screen = DefaultScreen(display);
    size.width = DisplayWidth(display, screen);
    size.height = DisplayHeight(display, screen);
    XCloseDisplay(display);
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

}  // namespace platform
