#pragma once

#include "core/permission.h"

namespace tavren {

// What this desktop session lets Tavren do, read as permission statuses. Every call is stable:
// callers read it every second, and a status that flickers would stop the shortcut monitor
// mid-press. keyboardAccess and accessibility are cheap (state gathered once) and asked on the
// main thread; microphone asks the sound server (bounded, but a hung server makes it wait), so
// PermissionCenter asks it on a worker.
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
