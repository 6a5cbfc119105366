#include "ui/window/settingscommand.h"

#include "app/settings/settingsmodel.h"
#include "core/l10n.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace tavren {

QAction* installSettingsCommand(QWidget& window, SettingsModel& settings) {
    auto* action = new QAction(&window);
    action->setObjectName(QStringLiteral("settingsCommand"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action->setShortcutContext(Qt::WindowShortcut);
    const auto retranslate = [action] {
        action->setText(QString::fromStdString(L10n::localizedString("menu.tavrenSettings")));
    };
    retranslate();
    QObject::connect(&settings, &SettingsModel::localizationRevisionChanged, action, retranslate);
    QObject::connect(action, &QAction::triggered, &settings,
                     [&settings] { settings.showGeneralSettingsWindow(false); });
    window.addAction(action);
    return action;
}

} // namespace tavren
