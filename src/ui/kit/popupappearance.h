#pragma once

class QPalette;
class QWidget;

namespace tavren::ui {

// A pop-up or alert is a window of its own, and Qt gives a window the application's palette,
// not the palette of the widget it belongs to: with the app set to another appearance than the
// desktop's, menus, lists and alerts would come out in the desktop's. This makes `popup` take
// the palette of its parent widget, now and on every later change, until it is closed.
// `popup` must have a parent widget; without one it keeps the application's palette.
void followOwnerAppearance(QWidget* popup);

// `palette` with every colour marked as set. Some pop-ups fill the colours their view does not set
// from the application's menu palette (a combo box's open list): given this, they take none.
QPalette explicitPalette(const QPalette& palette);

} // namespace tavren::ui
