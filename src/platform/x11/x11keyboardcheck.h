#pragma once

#include <cstdint>
#include <memory>
#include <optional>

typedef struct _XDisplay Display;

namespace tavren {

class WindowAgeRecord;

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
// Which popups appeared after the focus came to the focused window is read from `ages` (kept
// by X11ScreenWatch on the main thread); without it every popup of another program counts.
//
// A keyboard frozen by another client's grab of the pointer (its keyboard mode synchronous), and
// not grabbed itself, is not seen: the server tests the window's visibility before the freeze.
// The chord then waits in the server's queue until that client lets the keyboard go, and goes to
// the focused window, where the user's own keys would go.
class X11KeyboardCheck {
public:
    // `ages` may be null; it outlives the check.
    explicit X11KeyboardCheck(Display* display, const WindowAgeRecord* ages = nullptr);
    // The window goes with the connection: nothing here touches the display any more.
    ~X11KeyboardCheck();
    X11KeyboardCheck(const X11KeyboardCheck&) = delete;
    X11KeyboardCheck& operator=(const X11KeyboardCheck&) = delete;

    bool heldElsewhere();
    // Whether a screen locker holds the keyboard (screenLockerHoldsKeyboard), asked as above,
    // without holding the server; nothing when it could not be asked.
    std::optional<bool> lockerHoldsKeyboard();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
