#include "platform/x11/x11selectionprobe.h"

#include "platform/x11/x11errortrap.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <poll.h>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tavren {

struct X11SelectionProbe::Impl {
    Display* display = nullptr;
    Window window = None;
    Atom clipboard = None;
    Atom targets = None;
    Atom property = None;
};

X11SelectionProbe::X11SelectionProbe(const char* displayName) : m_impl(std::make_unique<Impl>()) {
    Display* display = XOpenDisplay(displayName);
    if (!display)
        return;
    m_impl->display = display;
    // An unmapped window of our own receives the owner's answer.
    m_impl->window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    m_impl->clipboard = XInternAtom(display, "CLIPBOARD", False);
    m_impl->targets = XInternAtom(display, "TARGETS", False);
    m_impl->property = XInternAtom(display, "_TAVREN_SELECTION_PROBE", False);
}

X11SelectionProbe::~X11SelectionProbe() {
    if (!m_impl->display)
        return;
    XDestroyWindow(m_impl->display, m_impl->window);
    XCloseDisplay(m_impl->display);
}

X11SelectionProbe::Owner X11SelectionProbe::probe(Selection which, double timeoutSeconds) {
    Display* display = m_impl->display;
    if (!display)
        return Owner::answers;
    const Atom selection = which == Selection::primary ? XA_PRIMARY : m_impl->clipboard;
    {
        X11ErrorTrap trap(display);
        const Window owner = XGetSelectionOwner(display, selection);
        if (trap.failed() || owner == None)
            return Owner::none;
    }
    // An answer that came after an earlier probe gave up is stale.
    while (XPending(display) > 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    XDeleteProperty(display, m_impl->window, m_impl->property);
    XConvertSelection(display, selection, m_impl->targets, m_impl->property, m_impl->window,
                      CurrentTime);
    XFlush(display);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == m_impl->window &&
                event.xselection.selection == selection) {
                // A refusal (no property) is an answer too: the owner is alive.
                XDeleteProperty(display, m_impl->window, m_impl->property);
                XFlush(display);
                return Owner::answers;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Owner::silent;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, static_cast<int>(left.count()));
    }
}

} // namespace tavren
