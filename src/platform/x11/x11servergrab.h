#pragma once

typedef struct _XDisplay Display;

namespace tavren {

// While one client holds the X server (XGrabServer) every other client waits, the desktop's
// window manager and compositor included. A process stopped while it holds the server would
// stop the whole desktop until it continues; a stop from its terminal (Ctrl+Z's SIGTSTP, or
// SIGTTOU and SIGTTIN for a background process using the terminal) therefore waits for the
// release. SIGSTOP cannot be caught: it stops the process wherever it lands.

// Installs the handling of the terminal's stops, once for the process; call it before the first
// grab of the server. A stop that comes while no thread holds the server stops the process at
// once (or is handed to the relay); one that comes while the server is held is put off until
// the last hold ends.
void installTerminalStopHandling();
// A pipe's writing end that is told of each stop (one byte, the signal's number) instead of
// stopping the process: its reader makes ready and then calls stopProcess. -1 for none.
void setTerminalStopRelay(int fd);
// Stops the process with `signal`'s default action and returns once it continues; while the
// server is held, the stop is put off until the release instead. Any thread.
void stopProcess(int signal);
// Whether `uptime` (seconds of CLOCK_MONOTONIC) lies within the process's last stop from its
// terminal, until now while the continue is not recorded yet. Keys pressed then went to the
// focused window, not to us.
bool whileStoppedFromTerminal(double uptime);

// Holds the X server on `display` for its lifetime: XUngrabServer and a flush on every way out,
// an exception included. Holds nest, on one thread or several. Our chords are posted under it,
// after the keyboard check of x11keyboardcheck.h, so no grab begins between the two.
class X11ServerGrab {
public:
    explicit X11ServerGrab(Display* display);
    ~X11ServerGrab();
    X11ServerGrab(const X11ServerGrab&) = delete;
    X11ServerGrab& operator=(const X11ServerGrab&) = delete;

private:
    Display* m_display;
};

} // namespace tavren
