// Other programs at the clipboard, as the paste meets them on a user's desktop, for the
// clipboard integration tests. Lines on stdout are percent-encoded UTF-8.
//   clipboardclients second-connection
//       A window that, at a key pressed with Ctrl held (the paste chord), reads the clipboard
//       as UTF8_STRING over a second X connection of its own, as Wine programs (through their
//       desktop process) and VirtualBox's shared clipboard do.
//       stdout: "ready <pid> <window id>" once mapped, "pasted <text>" for each read
//       ("pasted-nothing" when refused).
//   clipboardclients refill
//       A clipboard manager that keeps the text of every new clipboard and, when the clipboard
//       is emptied, takes it 25 ms later with what it kept (as diodon does), without looking
//       again whether someone else took it meanwhile.
//       stdout: "ready", "kept <text>" for each clipboard kept, "refilled" for each refill.
//   clipboardclients save-targets
//       A clipboard manager that speaks the clipboard manager protocol: it owns
//       CLIPBOARD_MANAGER, and on SAVE_TARGETS reads the clipboard's text, takes the clipboard
//       with it and answers the program that asked (usually one that quits).
//       stdout: "ready", "saved <text>" once it holds the clipboard.
// All run until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include "selectionreply.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

std::string percentEncoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// Reads `selection` as UTF8_STRING into `window`'s property; nothing when refused or not
// answered within two seconds.
std::optional<std::string> readText(Display* display, Window window, Atom selection, Time time) {
    const Atom utf8 = atom(display, "UTF8_STRING");
    const Atom property = atom(display, "TAVREN_TEST_READ");
    XConvertSelection(display, selection, utf8, property, window, time);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (event.xselection.property == None)
            return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success)
            return std::nullopt;
        std::string text(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return text;
    }
    return std::nullopt;
}

int secondConnection() {
    Display* display = XOpenDisplay(nullptr);
    Display* reader = XOpenDisplay(nullptr);
    if (!display || !reader)
        return 1;
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 400, 80,
                                              0, 0, WhitePixel(display, 0));
    XStoreName(display, window, "Tavren second connection");
    XClassHint hint{const_cast<char*>("secondconnection"), const_cast<char*>("SecondConnection")};
    XSetClassHint(display, window, &hint);
    const long pid = ::getpid();
    XChangeProperty(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
    XMapWindow(display, window);
    const Window readerWindow =
        XCreateSimpleWindow(reader, DefaultRootWindow(reader), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = atom(reader, "CLIPBOARD");
    bool announced = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && !announced) {
            announced = true;
            say("ready " + std::to_string(pid) + " " + std::to_string(window));
        }
        if (event.type != KeyPress || (event.xkey.state & ControlMask) == 0)
            continue;
        // The window's own connection asks nothing: the other one reads, with no time of its own.
        const auto text = readText(reader, readerWindow, clipboard, CurrentTime);
        say(text ? "pasted " + percentEncoded(*text) : "pasted-nothing");
    }
}

int refill() {
    Display* display = XOpenDisplay(nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (!display || !XFixesQueryExtension(display, &eventBase, &errorBase))
        return 1;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = atom(display, "CLIPBOARD");
    XFixesSelectSelectionInput(display, window, clipboard,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    std::string kept;
    say("ready");
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            selectionreply::serveText(display, event.xselectionrequest, kept, true);
            continue;
        }
        if (event.type != eventBase + XFixesSelectionNotify)
            continue;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.owner == window)
            continue;
        if (notify.owner != None) {
            if (const auto text = readText(display, window, clipboard, notify.timestamp)) {
                kept = *text;
                say("kept " + percentEncoded(kept));
            }
            continue;
        }
        if (kept.empty())
            continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XFlush(display);
        say("refilled");
    }
}

int saveTargets() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom manager = atom(display, "CLIPBOARD_MANAGER");
    const Atom saveTargetsAtom = atom(display, "SAVE_TARGETS");
    const Atom clipboard = atom(display, "CLIPBOARD");
    XSetSelectionOwner(display, manager, window, CurrentTime);
    if (XGetSelectionOwner(display, manager) != window)
        return 2;
    std::string saved;
    say("ready");
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != SelectionRequest)
            continue;
        const XSelectionRequestEvent request = event.xselectionrequest;
        if (request.selection == clipboard) {
            selectionreply::serveText(display, request, saved, true);
            continue;
        }
        if (request.selection != manager)
            continue;
        Atom answered = None;
        if (request.target == saveTargetsAtom) {
            // Read with the time the quitting program gave: it still owns the clipboard then.
            if (const auto text = readText(display, window, clipboard, request.time)) {
                saved = *text;
                XSetSelectionOwner(display, clipboard, window, CurrentTime);
                answered = selectionreply::property(request);
                say("saved " + percentEncoded(saved));
            }
        }
        selectionreply::send(display, request, answered);
        XFlush(display);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "second-connection")
        return secondConnection();
    if (mode == "refill")
        return refill();
    if (mode == "save-targets")
        return saveTargets();
    std::fprintf(stderr, "usage: clipboardclients second-connection|refill|save-targets\n");
    return 64;
}
