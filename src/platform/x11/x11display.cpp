#include "platform/x11/x11display.h"

#include <X11/Xlib.h>

namespace tavren {

bool x11DisplayOpens(const std::string& displayName) {
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

} // namespace tavren
