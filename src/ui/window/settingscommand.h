#pragma once

class QAction;
class QWidget;

namespace tavren {

class SettingsModel;

// The settings command ("menu.tavrenSettings", Ctrl+,): while `window` is active it opens the
// main window on the General page without a scroll request. Its text follows the interface
// language. The action belongs to `window`.
QAction* installSettingsCommand(QWidget& window, SettingsModel& settings);

} // namespace tavren
