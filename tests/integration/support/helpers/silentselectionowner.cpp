// A program that owns X selections and never answers a request for them, as a hung program
// would: for the tests that a read of another client's selection costs only a moment.
//   silentselectionowner SELECTION...   ("PRIMARY", "CLIPBOARD")
//   stdout: "ready <window id>" once it owns them all. Runs until killed.
#include <cstdio>

#include <X11/Xlib.h>

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    for (int i = 1; i < argc; ++i) {
        const Atom selection = XInternAtom(display, argv[i], False);
        XSetSelectionOwner(display, selection, window, CurrentTime);
        if (XGetSelectionOwner(display, selection) != window)
            return 2;
    }
    std::printf("ready %lu\n", window);
    std::fflush(stdout);
    // Selection requests arrive as events of this connection: read them and drop them.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
