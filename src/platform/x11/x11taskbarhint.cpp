#include "platform/x11/x11taskbarhint.h"

#include "platform/x11/x11errortrap.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib's Status macro would hide ours.
#undef Status

#include <algorithm>
#include <vector>

namespace tavren {

namespace {

Error hintError(std::string code, std::string description) {
    return Error::make("WindowSystemError", std::move(code), std::move(description));
}

} // namespace

struct X11TaskbarHint::Impl {
    Display* display = nullptr;
    Atom netWmState = None;
    Atom skipTaskbar = None;
};

X11TaskbarHint::X11TaskbarHint(const std::string& displayName) : m_impl(std::make_unique<Impl>()) {
    m_impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (m_impl->display == nullptr)
        return;
    m_impl->netWmState = XInternAtom(m_impl->display, "_NET_WM_STATE", False);
    m_impl->skipTaskbar = XInternAtom(m_impl->display, "_NET_WM_STATE_SKIP_TASKBAR", False);
}

X11TaskbarHint::~X11TaskbarHint() {
    if (m_impl->display != nullptr)
        XCloseDisplay(m_impl->display);
}

Status X11TaskbarHint::setSkipsTaskbar(WindowId id, bool skips) {
    Display* d = m_impl->display;
    if (d == nullptr)
        return hintError("displayUnavailable", "No X display is available.");
    const Window window = id; // an X window id is the same integer
    X11ErrorTrap trap(d);
    XWindowAttributes attributes{};
    if (id == 0 || XGetWindowAttributes(d, window, &attributes) == 0 || trap.failed())
        return hintError("windowNotFound", "The window no longer exists.");

    if (attributes.map_state != IsUnmapped) {
        // A shown window's state belongs to the window manager: ask it (EWMH _NET_WM_STATE).
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.send_event = True;
        event.xclient.display = d;
        event.xclient.window = window;
        event.xclient.message_type = m_impl->netWmState;
        event.xclient.format = 32;
        event.xclient.data.l[0] = skips ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        event.xclient.data.l[1] = static_cast<long>(m_impl->skipTaskbar);
        event.xclient.data.l[3] = 1; // source indication: an application
        XSendEvent(d, attributes.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        if (trap.failed())
            return hintError("hintFailed", "The task bar state could not be set.");
        return Status::success();
    }
    // A hidden window's own state, which the window manager reads when it is shown; other states
    // in it are kept.
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    std::vector<Atom> states;
    if (XGetWindowProperty(d, window, m_impl->netWmState, 0, 1024, False, XA_ATOM, &type, &format,
                           &count, &remaining, &raw) == Success &&
        raw != nullptr) {
        if (type == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(raw);
            states.assign(atoms, atoms + count);
        }
        XFree(raw);
    }
    states.erase(std::remove(states.begin(), states.end(), m_impl->skipTaskbar), states.end());
    if (skips)
        states.push_back(m_impl->skipTaskbar);
    XChangeProperty(d, window, m_impl->netWmState, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
    if (trap.failed())
        return hintError("hintFailed", "The task bar state could not be set.");
    return Status::success();
}

} // namespace tavren
