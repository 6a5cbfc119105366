#pragma once

#include <mutex>

typedef struct _XDisplay Display;

namespace tavren {

// Collects the X errors one connection raises while the trap lives, instead of letting Xlib's
// default handler end the process. Windows of other clients can vanish between any two requests,
// so every request about a foreign window runs inside a trap.
//
// Xlib has one error handler per process; Qt installs its own. The trap installs ours, forwards
// errors of other connections to the handler it replaced, and puts that handler back when it
// ends. Traps on different threads are serialised; a trap may be nested inside another.
class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Waits for the server to process every request sent so far (XSync), then tells whether any
    // of them failed since the trap started or since the last clear().
    bool failed();
    // The X error code of the first failure (BadWindow, ...), 0 when none.
    int errorCode() const { return m_errorCode; }
    void clear() { m_errorCode = 0; }

private:
    friend int x11ErrorTrapHandler(Display*, void*);
    Display* m_display;
    X11ErrorTrap* m_outer = nullptr;
    int m_errorCode = 0;
    std::unique_lock<std::recursive_mutex> m_lock;
    void (*m_previousHandler)() = nullptr; // Xlib's handler type, which needs Xlib headers
};

// For a connection that only one thread uses and whose every request that can fail is judged by
// its reply: its errors are dropped on the connection itself. They never reach the process's
// handler, which is Xlib's default (it ends the process) or, while another thread holds a trap,
// the traps' handler, whose chain only that thread may walk.
void dropX11Errors(Display* display);

} // namespace tavren
