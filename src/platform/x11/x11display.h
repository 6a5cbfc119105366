#pragma once

#include <string>

namespace tavren {

// Whether an X display can be opened: `displayName`, or $DISPLAY when empty. Asked before Qt
// starts, whose X11 plugin aborts the process when it finds no display.
bool x11DisplayOpens(const std::string& displayName);

} // namespace tavren
