// Notice boxes: a small X dialog with an OK button on its own thread.
#include "platform/platform.h"

#include <X11/Xlib.h>
#include <cstdio>

namespace platform {

namespace {

bool displayAvailable()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XCloseDisplay(display);
    return true;
}

void printNotice(const std::string& title, const std::string& text)
{
    std::string line = title + ": " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void noticeThread(const std::string& title, const std::string& text)
{
    if (displayAvailable()) {
        // The text goes through standard input so that nothing in it can be
        // taken for one of the dialog's options.
        int rc = runCommand({"xmessage", "-title", title, "-center", "-buttons", "OK:0",
                             "-default", "OK", "-file", "-"},
                            &text);
        if (rc != kCommandNotStarted) return;
    }
    printNotice(title, text);
}

}  // namespace

void showNotice(std::string title, std::string text)
{
    startDetachedThread(
        [title = std::move(title), text = std::move(text)]() { noticeThread(title, text); },
        false);
}

}  // namespace platform
