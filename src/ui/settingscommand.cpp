#include "ui/settingscommand.h"

#include "app/appmodel.h"
#include "core/l10n.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

namespace tavren {

QAction* installSettingsCommand(QWidget& window, AppModel& model) {
    auto* action = new QAction(&window);
    action->setObjectName(QStringLiteral("settingsCommand"));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action->setShortcutContext(Qt::WindowShortcut);
    const auto retranslate = [action] {
        action->setText(QString::fromStdString(L10n::localizedString("menu.tavrenSettings")));
    };
    retranslate();
    QObject::connect(&model, &AppModel::localizationRevisionChanged, action, retranslate);
    QObject::connect(action, &QAction::triggered, &model,
                     [&model] { model.showGeneralSettingsWindow(false); });
    window.addAction(action);
    return action;
}

} // namespace tavren
