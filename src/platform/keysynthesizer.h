#pragma once

#include "core/result.h"

namespace tavren {

// The chords Tavren posts: copy (Ctrl+C), paste (Ctrl+V), the terminal paste (Ctrl+Shift+V)
// and the paste of the primary selection (Shift+Insert, the one xterm and rxvt bind).
enum class KeyChord { copy, paste, terminalPaste, primaryPaste };

// Synthetic key presses delivered to whichever window has the focus. Main thread.
class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;

    // Posts the chord: modifier keys the user still holds are released first and pressed again
    // afterwards (a held Alt would turn Ctrl+V into another shortcut). Letters are found by
    // their symbol in the keyboard's current group; a layout without the letter (Russian, Greek)
    // gets a spare key bound to it for a moment, so the chord works on every layout. Returns once
    // the server has the events, not when the target has handled them. An "unsupported" error when
    // the session cannot take synthetic input (no X display, no XTest); an error when the layout
    // has no key for the chord's letter; a kKeyboardHeld error, with nothing posted, when a
    // program other than the focused one holds an active keyboard grab (its open menu, a window
    // switcher, a screen locker), which would take the chord instead of the focused window: the
    // caller may try again once it lets go. A grab of the focused program itself (its completion
    // list, a virtual machine viewer) gets the chord as it would get the user's own keys, so the
    // chord is posted. A kScreenLocked error, with nothing posted, when the grab is a screen
    // locker's (the screen was locked): that one does not let go while the user is away.
    // Finding out changes nothing other programs see: no focus change, no grab.
    virtual Status post(KeyChord chord) = 0;

    static constexpr const char* kKeyboardHeld = "keyboardHeld";
    static constexpr const char* kScreenLocked = "screenLocked";
};

} // namespace tavren
