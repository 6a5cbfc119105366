#pragma once

#include "core/result.h"
#include "platform/windowsystem.h"

namespace tavren {

// Whether task bars list one of our own top-level windows (the EWMH state
// _NET_WM_STATE_SKIP_TASKBAR). Main thread.
class TaskbarHint {
public:
    virtual ~TaskbarHint() = default;
    // Lists `window` in task bars or leaves it out: on a window the window manager shows, through
    // a request to the window manager; on a hidden one, in the state it reads when the window is
    // shown. An error when the window does not exist or there is no display.
    virtual Status setSkipsTaskbar(WindowId window, bool skips) = 0;
};

} // namespace tavren
