#pragma once

#include <string_view>

namespace tavren {

// The chord a window's program pastes with out of the box.
enum class PasteChord {
    ordinary,         // no terminal: Ctrl+V
    primarySelection, // Shift+Insert, which pastes the primary selection: xterm, uxterm, the rxvt
                      // family (Ctrl+Shift+V is bound to nothing there)
    terminal,         // Ctrl+Shift+V, which pastes the clipboard: VTE terminals, Konsole, kitty,
                      // Alacritty, xfce4-terminal and most others
};

// The paste chord of the program whose window has this WM_CLASS (instance or class, any case).
PasteChord pasteChordForWindowClass(std::string_view instance, std::string_view windowClass);

// Whether a window's WM_CLASS names a terminal emulator. Ctrl+C there interrupts the running
// program instead of copying.
bool isTerminalWindowClass(std::string_view instance, std::string_view windowClass);

} // namespace tavren
