#include "platform/x11/x11errortrap.h"

#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace tavren {
namespace {

using Handler = int (*)(Display*, XErrorEvent*);

std::recursive_mutex& trapMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// The innermost active trap; guarded by trapMutex(), whose holder is the only thread that can
// be inside Xlib's error dispatch for a trapped connection.
X11ErrorTrap* g_innermost = nullptr;

} // namespace

int x11ErrorTrapHandler(Display* display, void* rawEvent) {
    auto* event = static_cast<XErrorEvent*>(rawEvent);
    for (auto* trap = g_innermost; trap != nullptr; trap = trap->m_outer) {
        if (trap->m_display == display) {
            if (trap->m_errorCode == 0)
                trap->m_errorCode = event->error_code;
            return 0;
        }
    }
    // Another connection's error: hand it to whoever handled errors before the outermost trap.
    X11ErrorTrap* outermost = g_innermost;
    while (outermost != nullptr && outermost->m_outer != nullptr)
        outermost = outermost->m_outer;
    if (outermost != nullptr && outermost->m_previousHandler != nullptr)
        return reinterpret_cast<Handler>(outermost->m_previousHandler)(display, event);
    return 0;
}

namespace {
int handlerThunk(Display* display, XErrorEvent* event) {
    return x11ErrorTrapHandler(display, event);
}
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display), m_lock(trapMutex()) {
    // Requests sent before the trap must not report into it.
    XSync(m_display, False);
    m_outer = g_innermost;
    g_innermost = this;
    Handler previous = XSetErrorHandler(handlerThunk);
    if (m_outer == nullptr && previous != handlerThunk)
        m_previousHandler = reinterpret_cast<void (*)()>(previous);
}

X11ErrorTrap::~X11ErrorTrap() {
    XSync(m_display, False);
    g_innermost = m_outer;
    if (m_outer == nullptr)
        XSetErrorHandler(reinterpret_cast<Handler>(m_previousHandler));
}

bool X11ErrorTrap::failed() {
    XSync(m_display, False);
    return m_errorCode != 0;
}

namespace {
Bool dropError(Display*, XErrorEvent*, xError*) {
    return False; // Xlib then calls no handler
}
} // namespace

void dropX11Errors(Display* display) {
    // Xlib asks a connection's converter of each error code before it calls the process's
    // handler; one that answers False ends the error there.
    for (int code = 1; code < 256; ++code)
        XESetWireToError(display, code, dropError);
}

} // namespace tavren
