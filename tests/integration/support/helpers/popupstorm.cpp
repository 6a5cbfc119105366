// A program that maps and unmaps a small popup (an override-redirect window) as fast as the X
// server takes it, or at a given rate, until stdin closes or the given seconds have passed: a
// storm of popups for the screen watch.
//   popupstorm SECONDS [MAPS_PER_SECOND]
// Prints "storming" once the first map was made, and "done MAPS" at the end.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s SECONDS [MAPS_PER_SECOND]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const double rate = argc == 3 ? std::atof(argv[2]) : 0; // 0: as fast as the server takes it
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const Window popup =
        XCreateWindow(display, DefaultRootWindow(display), 40, 40, 120, 30, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    long maps = 0;
    while (std::chrono::steady_clock::now() < end) {
        XMapWindow(display, popup);
        XUnmapWindow(display, popup);
        if (++maps == 1) {
            XSync(display, False);
            std::printf("storming\n");
            std::fflush(stdout);
        }
        // A round trip now and then: the requests never pile up beyond what the server takes.
        if (maps % 64 == 0)
            XSync(display, False);
        if (rate > 0)
            std::this_thread::sleep_until(start + std::chrono::duration<double>(maps / rate));
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (maps % 64 == 0 && poll(&input, 1, 0) > 0)
            break; // stdin closed or written: the test is done with the storm
    }
    XSync(display, False);
    std::printf("done %ld\n", maps);
    std::fflush(stdout);
    XCloseDisplay(display);
    return 0;
}
