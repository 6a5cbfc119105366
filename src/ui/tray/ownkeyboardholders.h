#pragma once

namespace tavren {

// Whether a menu or window of this application holds the keyboard now: an open popup (the tray
// menu, a list that drops down) grabs it, and a window of ours with the focus would take a
// paste meant for another application. The HUD never takes the focus and does not count.
bool ownWindowHoldsKeyboard();

// Closes this application's open popups, which lets their keyboard grab go.
void closeOwnMenus();

} // namespace tavren
