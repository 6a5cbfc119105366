#pragma once

#include "core/result.h"
#include "core/windowid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tavren {

// What the window system says about one top-level window. Every property is optional on X11:
// a client may set none of them.
struct WindowInfo {
    WindowId window = 0;
    std::optional<std::int64_t> pid; // _NET_WM_PID
    std::string wmClassInstance;     // WM_CLASS res_name, "" when unset
    std::string wmClassClass;        // WM_CLASS res_class, "" when unset
    std::string title;               // _NET_WM_NAME (UTF-8), else WM_NAME; "" when unset

    bool operator==(const WindowInfo&) const = default;
};

// A rectangle in a window's own coordinates.
struct WindowArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const WindowArea&) const = default;
};

// The desktop's windows, as far as finding and raising the focused application needs them.
// Thread-affine: call from the thread that created the backend (the main thread).
// Windows can vanish between any two calls; every call tolerates that.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // False when there is no display to talk to (no X server, a pure Wayland session); every
    // other call then fails or returns nothing.
    virtual bool isAvailable() const = 0;

    // The top-level window that has the focus: the window manager's _NET_ACTIVE_WINDOW, or,
    // when no window manager publishes one (or it is 0 in the middle of a switch), the input
    // focus walked up to its top-level window. Nothing when no window has the focus, the focus
    // is on the root window, or the display is unavailable.
    virtual std::optional<WindowId> activeWindow() = 0;

    // The properties of a top-level window. Nothing when the window no longer exists or the
    // display is unavailable.
    virtual std::optional<WindowInfo> windowInfo(WindowId window) = 0;

    // Asks the window manager to activate (raise and focus) `window` with a _NET_ACTIVE_WINDOW
    // client message (source indication 2, a pager-like request, so focus stealing prevention
    // does not refuse it); without a window manager, sets the input focus directly. Returns once
    // the request is sent, not when the focus has moved. An error when the window does not exist
    // or the display is unavailable.
    virtual Status activate(WindowId window) = 0;

    // Whether the program that created `window` owns the primary selection right now, that is,
    // whether the text the user last selected was selected in that program. False when nobody
    // owns it, the window is 0 or the display is unavailable.
    virtual bool ownsPrimarySelection(WindowId window) = 0;

    // Whether a compositing manager runs on the default screen (someone owns its
    // _NET_WM_CM_S<screen> selection): only then do the transparent parts of a window show what
    // lies behind them. False when the display is unavailable.
    virtual bool hasCompositingManager() = 0;

    // Limits the part of `window` that takes pointer input to `area`; clicks elsewhere in it go
    // to what lies below. Nothing gives the whole window back. For a window whose transparent
    // border (a shadow) must not catch clicks. An error when the display is unavailable.
    virtual Status setInputArea(WindowId window, std::optional<WindowArea> area) = 0;
};

} // namespace tavren
