#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace tavren {

// Whether an X display can be opened: `displayName`, or $DISPLAY when empty. Asked before Qt
// starts, whose X11 plugin aborts the process when it finds no display.
bool x11DisplayOpens(const std::string& displayName);

// The keycodes the server holds down right now (XQueryKeymap), in ascending order.
std::vector<std::uint32_t> keycodesDown(Display* display);

} // namespace tavren
