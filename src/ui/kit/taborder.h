#pragma once

#include <vector>

class QWidget;

namespace tavren::ui {

// Makes Tab visit the focusable widgets of `groups` in the order given (a group itself first,
// then its descendants in child order), each right after the one before, starting after
// `previous` (none: the first of them stays where it is). A widget made later joins the end of
// its window's chain, wherever it is shown, so a view that adds or rebuilds rows calls this again
// to keep Tab in reading order. Pop-ups and menus, windows of their own, are left out. Returns
// the last widget chained, or `previous` when there was none.
QWidget* chainTabOrder(QWidget* previous, const std::vector<QWidget*>& groups);

} // namespace tavren::ui
