#pragma once

#include <string_view>

namespace tavren {

// Whether a window's WM_CLASS (instance or class, any case) names a terminal emulator. Terminals
// paste with Ctrl+Shift+V, and Ctrl+C there interrupts the running program instead of copying.
bool isTerminalWindowClass(std::string_view instance, std::string_view windowClass);

} // namespace tavren
