#pragma once

#include <cstdint>
#include <vector>

namespace tavren {

// What the X server shows, at the moment a chord is about to be posted, of who may hold the
// keyboard, without Xlib. X does not name the owner of a grab, but every resource id carries its
// client's base (the bits outside the server's resource-id mask), so windows can be told apart by
// the program whose connection made them. Client bases below; 0 is the server itself (the root
// window, a compositor's overlay window).
struct KeyboardScene {
    // A viewable override-redirect top-level window on the screen: a menu, a list that drops
    // down, a window manager's switcher, a screen locker, a tooltip, a notification, our HUD.
    struct Popup {
        std::uint32_t client = 0;
        bool informational = false; // a tooltip or a notification: shown, never holding keys
        bool takesFocus = true;     // its WM_HINTS do not refuse the input focus
    };

    // Another client holds an active keyboard grab: the chord would go to it, not to the focus.
    bool grabbed = false;
    // The client of the focus window; 0 when the focus is None, PointerRoot or the root window.
    std::uint32_t focusClient = 0;
    // The connections of this process (its toolkit's, the asking one).
    std::vector<std::uint32_t> ownClients;
    std::vector<Popup> popups;
};

// Whether the chord would go to a program other than the one with the focus, the one a paste is
// for: only then is the keyboard "held". A grab with a popup of another program on the screen is
// that program's (another program's menu, a tray host's menu, a switcher, a locker), and so is
// one while no window has the focus. A grab with nothing but the focused program's popups, or none
// at all, is taken for the focused program's own (its completion list, a virtual machine viewer
// or a remote desktop holding the keyboard, xterm's secure keyboard): the user's own Ctrl+V would
// reach that program, and so does the chord. Of our own windows, one that never takes the focus
// (the HUD) holds nothing; our popups (menus, lists that drop down) hold the keyboard for
// themselves and would take the chord.
bool keyboardHeldElsewhere(const KeyboardScene& scene);

} // namespace tavren
