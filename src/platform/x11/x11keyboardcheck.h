#pragma once

#include <cstdint>
#include <memory>

typedef struct _XDisplay Display;

namespace tavren {

// Counts a connection of this process, by its resource-id base, as ours while the object lives:
// its windows (the HUD, our menus) are told apart from other programs' by the keyboard check.
class OwnX11Client {
public:
    explicit OwnX11Client(std::uint32_t base);
    ~OwnX11Client();
    OwnX11Client(const OwnX11Client&) = delete;
    OwnX11Client& operator=(const OwnX11Client&) = delete;

private:
    std::uint32_t m_base;
};

// The resource-id base of Qt's own X connection, the one that makes our windows; 0 when the
// application is no Qt X11 one. Main thread.
std::uint32_t toolkitClientBase();

// The check before each chord of ours: whether another program holds the keyboard, so that a
// chord posted now would go to it rather than to the program with the focus (see
// keyboardHeldElsewhere). One per connection; call it while that connection holds the X server,
// so no grab begins or ends between the check and the chord.
//
// The check changes nothing another client can see: it asks for an active keyboard grab on a
// window of ours that is never mapped. The server answers AlreadyGrabbed while another client
// holds the keyboard and GrabNotViewable otherwise, and in neither case grabs anything: the
// focus window gets no FocusOut/FocusIn, and the keyboard's last-grab time stays as it was (a
// program grabbing with the time of a click just before still succeeds). Only while the keyboard
// is held does it read the focus and the windows on the screen.
//
// A keyboard frozen by another client's grab of the pointer (its keyboard mode synchronous), and
// not grabbed itself, is not seen: the server tests the window's visibility before the freeze.
// The chord then waits in the server's queue until that client lets the keyboard go, and goes to
// the focused window, where the user's own keys would go.
class X11KeyboardCheck {
public:
    explicit X11KeyboardCheck(Display* display);
    // The window goes with the connection: nothing here touches the display any more.
    ~X11KeyboardCheck();
    X11KeyboardCheck(const X11KeyboardCheck&) = delete;
    X11KeyboardCheck& operator=(const X11KeyboardCheck&) = delete;

    bool heldElsewhere();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
