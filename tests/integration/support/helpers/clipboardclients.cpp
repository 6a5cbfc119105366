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
//   clipboardclients save-targets [answer-after-ms | never]
//       A clipboard manager that speaks the clipboard manager protocol: it owns
//       CLIPBOARD_MANAGER, and on SAVE_TARGETS reads the clipboard's text, takes the clipboard
//       with it and answers the program that asked (usually one that quits); after the given
//       milliseconds (0 by default), or never (it reads nothing and answers nothing, as a
//       manager that hangs).
//       stdout: "ready", "asked" when SAVE_TARGETS comes, "saved <text>" once it holds the
//       clipboard.
//   clipboardclients poll [interval-ms]
//       A clipboard manager that polls (parcellite, or a script running xclip -o on a timer):
//       every interval (500 ms by default) it asks the clipboard's owner for TARGETS and then
//       for the text, each with a fresh server time.
//       stdout: "ready", "polled <text>" for each text read.
//   clipboardclients keep-one <text>
//       A clipboard manager that keeps one item of its own: whenever another client takes the
//       clipboard, it takes it back at once and serves <text> (as a host-to-guest clipboard sync
//       can).
//       stdout: "ready", "retook" for each time it took the clipboard back.
//   clipboardclients copy-over
//       A clipboard manager that takes over every new clipboard with a copy of its text, and
//       puts the same text in the primary selection.
//       stdout: "ready", "copied <text>" for each clipboard taken over.
// All run until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include "helperlines.h"
#include "selectionreply.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using helperlines::percentEncoded;
using helperlines::say;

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

// A current server time: the time of a change of a property of `window` (which must select
// PropertyChangeMask).
Time serverTime(Display* display, Window window) {
    const Atom property = atom(display, "TAVREN_TEST_TIME");
    XChangeProperty(display, window, property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XFlush(display);
    for (;;) {
        XEvent event;
        XWindowEvent(display, window, PropertyChangeMask, &event);
        if (event.xproperty.atom == property)
            return event.xproperty.time;
    }
}

// Asks the clipboard's owner for TARGETS into `window`'s property; false when refused or not
// answered within two seconds.
bool readTargets(Display* display, Window window, Atom selection, Time time) {
    const Atom property = atom(display, "TAVREN_TEST_TARGETS");
    XConvertSelection(display, selection, atom(display, "TARGETS"), property, window, time);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (event.xselection.property == None)
            return false;
        XDeleteProperty(display, window, property);
        return true;
    }
    return false;
}

int poll(int intervalMs) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    const Atom clipboard = atom(display, "CLIPBOARD");
    say("ready");
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        const Window owner = XGetSelectionOwner(display, clipboard);
        if (owner == None || owner == window)
            continue;
        if (!readTargets(display, window, clipboard, serverTime(display, window)))
            continue;
        if (const auto text = readText(display, window, clipboard, serverTime(display, window)))
            say("polled " + percentEncoded(*text));
    }
}

// Watches the clipboard's owner changes on `window` (XFixes); false without XFixes.
bool watchOwners(Display* display, Window window, Atom selection, int* eventBase) {
    int errorBase = 0;
    if (!XFixesQueryExtension(display, eventBase, &errorBase))
        return false;
    XFixesSelectSelectionInput(display, window, selection, XFixesSetSelectionOwnerNotifyMask);
    return true;
}

int keepOne(const std::string& item) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = atom(display, "CLIPBOARD");
    int eventBase = 0;
    if (!watchOwners(display, window, clipboard, &eventBase))
        return 1;
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XFlush(display);
    say("ready");
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            selectionreply::serveText(display, event.xselectionrequest, item, true);
            continue;
        }
        if (event.type != eventBase + XFixesSelectionNotify)
            continue;
        const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notify.owner == window)
            continue;
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XFlush(display);
        say("retook");
    }
}

int copyOver() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = atom(display, "CLIPBOARD");
    int eventBase = 0;
    if (!watchOwners(display, window, clipboard, &eventBase))
        return 1;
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
        if (notify.owner == window || notify.owner == None)
            continue;
        const auto text = readText(display, window, clipboard, notify.timestamp);
        if (!text)
            continue;
        kept = *text;
        XSetSelectionOwner(display, clipboard, window, CurrentTime);
        XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
        XFlush(display);
        say("copied " + percentEncoded(kept));
    }
}

int saveTargets(std::optional<int> answerAfterMs) {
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
        if (request.target == saveTargetsAtom)
            say("asked");
        if (request.target == saveTargetsAtom && !answerAfterMs)
            continue; // hangs: the asking program gets no answer
        if (request.target == saveTargetsAtom && *answerAfterMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(*answerAfterMs));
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
    const std::string argument = argc > 2 ? argv[2] : "";
    if (mode == "save-targets") {
        if (argument == "never")
            return saveTargets(std::nullopt);
        return saveTargets(argument.empty() ? 0 : std::stoi(argument));
    }
    if (mode == "poll")
        return poll(argument.empty() ? 500 : std::stoi(argument));
    if (mode == "keep-one" && !argument.empty())
        return keepOne(argument);
    if (mode == "copy-over")
        return copyOver();
    std::fprintf(stderr, "usage: clipboardclients second-connection|refill|save-targets "
                         "[ms|never]|poll [ms]|keep-one TEXT|copy-over\n");
    return 64;
}
