// A program that owns X selections and never answers a request for them, as a hung program
// would, or answers each only after a delay, as a busy one does: for the tests that a read of
// another client's selection costs only a moment and that a late answer is no empty selection.
//   silentselectionowner [--answer-after MS TEXT] SELECTION...   ("PRIMARY", "CLIPBOARD")
//   With --answer-after, every request is answered MS milliseconds after it came, with TEXT as
//   UTF8_STRING.
//   stdout: "ready <window id>" once it owns them all. Runs until killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <X11/Xlib.h>

#include "selectionreply.h"

int main(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    int first = 1;
    long answerAfterMs = -1;
    std::string text;
    if (argc > 3 && std::strcmp(argv[1], "--answer-after") == 0) {
        answerAfterMs = std::strtol(argv[2], nullptr, 10);
        text = argv[3];
        first = 4;
    }
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    for (int i = first; i < argc; ++i) {
        const Atom selection = XInternAtom(display, argv[i], False);
        XSetSelectionOwner(display, selection, window, CurrentTime);
        if (XGetSelectionOwner(display, selection) != window)
            return 2;
    }
    std::printf("ready %lu\n", window);
    std::fflush(stdout);
    // Selection requests arrive as events of this connection: drop them, or answer them late.
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (answerAfterMs < 0 || event.type != SelectionRequest)
            continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(answerAfterMs));
        selectionreply::serveText(display, event.xselectionrequest, text, false);
    }
}
