#pragma once

namespace tavren {

// Why a paste did not happen.
enum class PasteFailure {
    chordNotPosted,          // no synthetic input (or the primary selection refused the text)
    keyboardHeldByOwnWindow, // a menu or window of this application kept the keyboard
    keyboardHeld,            // another program's grab (an open menu) kept the keyboard
    screenLocked,            // a screen locker held the keyboard: nothing was posted
    notRead,                 // posted, but the target did not ask for the text within the limit
    clipboardRefused,        // the clipboard did not take the text: nothing was pasted
    clipboardTakenOver,      // another program kept the clipboard with other content
};

} // namespace tavren
