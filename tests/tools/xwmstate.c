/* Does to an X window what a window manager does when its minimise button is
 * pressed, and when the window is restored: plain Xvfb runs no window manager,
 * so the end-to-end tests act as one. Minimising sets the ICCCM WM_STATE
 * property to IconicState and unmaps the window; restoring sets NormalState
 * and maps it again. GLFW reports iconification from WM_STATE.
 * usage: xwmstate iconify|restore WINDOW_ID */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 3 || (strcmp(argv[1], "iconify") != 0 && strcmp(argv[1], "restore") != 0)) {
        fprintf(stderr, "usage: xwmstate iconify|restore WINDOW_ID\n");
        return 2;
    }
    int iconify = strcmp(argv[1], "iconify") == 0;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xwmstate: cannot open display\n");
        return 1;
    }
    Window window = (Window)strtoul(argv[2], NULL, 0);
    Atom wmState = XInternAtom(display, "WM_STATE", False);
    long state[2] = {iconify ? IconicState : NormalState, None};
    XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                    (unsigned char*)state, 2);
    if (iconify)
        XUnmapWindow(display, window);
    else
        XMapWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
