/* Counts the frames a program presents to an X window, from outside: every
 * presented image is drawn into the window, which the DAMAGE extension
 * reports. Used by the end-to-end tests ("is it still drawing?") and by the
 * frame benchmark, which must not change the program it measures.
 *
 * usage: xframes WINDOW_ID SECONDS [COUNT]
 * With COUNT it stops as soon as COUNT frames have arrived, so a test that
 * waits for the program to draw again waits no longer than the frames take.
 * prints: frames N median_ms M mean_ms A
 * (M and A are the times between frames; 0 when fewer than two arrived)
 * Damage events closer together than 0.2 ms are taken as one frame drawn in
 * several pieces. */
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1.0e6;
}

static int cmpDouble(const void* a, const void* b)
{
    double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

static int ignoreErrors(Display* d, XErrorEvent* e)
{
    (void)d;
    (void)e;
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: xframes WINDOW_ID SECONDS [COUNT]\n");
        return 2;
    }
    Window window = (Window)strtoul(argv[1], NULL, 0);
    double seconds = atof(argv[2]);
    size_t wanted = argc == 4 ? strtoul(argv[3], NULL, 10) : 0;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xframes: cannot open display\n");
        return 1;
    }
    int eventBase = 0, errorBase = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
        fprintf(stderr, "xframes: no DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    XSync(display, False);

    size_t capacity = 4096, count = 0;
    double* stamps = malloc(capacity * sizeof(double));
    double start = nowMs();
    double end = start + seconds * 1000.0;
    double lastEvent = -1.0;
    struct pollfd pfd = {ConnectionNumber(display), POLLIN, 0};

    for (;;) {
        while (XPending(display)) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (ev.type != eventBase + XDamageNotify) continue;
            double t = nowMs();
            if (lastEvent < 0 || t - lastEvent > 0.2) {
                if (count == capacity) {
                    capacity *= 2;
                    stamps = realloc(stamps, capacity * sizeof(double));
                }
                stamps[count++] = t;
            }
            lastEvent = t;
        }
        if (wanted > 0 && count >= wanted) break;
        double left = end - nowMs();
        if (left <= 0) break;
        poll(&pfd, 1, (int)(left < 50 ? left + 1 : 50));
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);

    double median = 0.0, mean = 0.0;
    if (count >= 2) {
        size_t n = count - 1;
        double* gaps = malloc(n * sizeof(double));
        for (size_t i = 0; i < n; ++i) gaps[i] = stamps[i + 1] - stamps[i];
        mean = (stamps[count - 1] - stamps[0]) / (double)n;
        qsort(gaps, n, sizeof(double), cmpDouble);
        median = gaps[n / 2];
        free(gaps);
    }
    free(stamps);
    printf("frames %zu median_ms %.3f mean_ms %.3f\n", count, median, mean);
    return 0;
}
