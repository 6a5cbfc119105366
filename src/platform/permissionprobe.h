#pragma once

#include "core/permission.h"

namespace tavren {

// What this desktop session lets Tavren do, read as permission statuses. Every call is cheap
// (answered from state gathered once or refreshed in the background) and stable: callers read
// it every second, and a status that flickers would stop the shortcut monitor mid-press.
// Main thread.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;

    // `allowed` when a sound server with a usable (non-monitor) input source answers;
    // `denied` when it answers without one; `restricted` when no sound server can be reached.
    virtual PermissionStatus microphone() = 0;
    // `allowed` when desktop-wide raw key events can be selected (X11 with XInput 2);
    // `restricted` when the session has no X display (a pure Wayland session);
    // `denied` when the X server lacks XInput 2 or refuses the selection.
    virtual PermissionStatus keyboardAccess() = 0;
    // `allowed` when synthetic key events can be posted (the XTest extension);
    // `notDetermined` otherwise (there is nothing the user could refuse).
    virtual PermissionStatus accessibility() = 0;
};

} // namespace tavren
