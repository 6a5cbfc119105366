#pragma once

#include "platform/clipboard.h"
#include "platform/keysynthesizer.h"

#include <span>
#include <string_view>

namespace tavren {

// What a window's program is, as far as a paste into it goes.
enum class WindowProgram {
    other,           // Ctrl+V pastes the clipboard
    primaryTerminal, // xterm, uxterm, the rxvt family: Shift+Insert pastes the primary
                     // selection (Ctrl+Shift+V is bound to nothing there)
    terminal,        // VTE terminals, kitty, Alacritty and most others: Ctrl+Shift+V pastes
                     // the clipboard
    konsole,         // Konsole (and Yakuake, built on it): a terminal whose accessible text for
                     // a range includes the cell at the range's end (dictationspacing.h)
    emacs,           // Ctrl+V scrolls; Shift+Insert (as C-y) pastes the clipboard
    chromium,        // Chromium and the programs built on it (Electron): the browser process
                     // reads the text and hands it to the page, which drops it when the
                     // clipboard has changed owner by then
};

// One row of the table: a WM_CLASS name (lower case) and its program.
struct WindowProgramClass {
    std::string_view name;
    WindowProgram program;
};

// Every row, in one place.
std::span<const WindowProgramClass> windowProgramClasses();

// The program whose window has this WM_CLASS (instance or class, any case); the instance names
// it more exactly and is asked first.
WindowProgram windowProgramForClass(std::string_view instance, std::string_view windowClass);

// The chord that pastes into `program` out of the box, and the selection that chord pastes.
struct PasteMethod {
    KeyChord chord = KeyChord::paste;
    ClipboardSelection selection = ClipboardSelection::clipboard;
};
PasteMethod pasteMethodFor(WindowProgram program);

// Whether `program` is a terminal emulator, and whether a window's WM_CLASS names one. Ctrl+C
// there interrupts the running program instead of copying.
bool isTerminal(WindowProgram program);
bool isTerminalWindowClass(std::string_view instance, std::string_view windowClass);

} // namespace tavren
