#include "ui/tray/qttrayicon.h"

#include "ui/kit/symbolicons.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tavren {

QtTrayIcon::QtTrayIcon(TrayController& controller)
    : m_menu(std::make_unique<QMenu>()), m_tray(new QSystemTrayIcon(this)) {
    m_menu->setObjectName("statusMenu");
    using Action = void (TrayController::*)();
    const std::array<Action, kMenuEntryCount> handlers{
        &TrayController::toggleDictation, &TrayController::openTavren,
        &TrayController::refreshPermissions, &TrayController::quitTavren};
    for (int i = 0; i < kMenuEntryCount; ++i) {
        if (i == 1 || i == 3)
            m_menu->addSeparator();
        QAction* action = m_menu->addAction(QString());
        const Action handler = handlers[static_cast<std::size_t>(i)];
        connect(action, &QAction::triggered, &controller,
                [&controller, handler] { (controller.*handler)(); });
        m_actions[static_cast<std::size_t>(i)] = action;
    }
    m_tray->setContextMenu(m_menu.get());
    // Most tray hosts hand a left click to the application instead of opening the menu.
    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger && !m_menu->isVisible())
                    m_menu->popup(QCursor::pos());
            });
}

QtTrayIcon::~QtTrayIcon() {
    m_tray->hide();
}

bool QtTrayIcon::trayHostAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::setIcon(const std::string& symbol, const std::string& accessibleName) {
    if (symbol != m_symbol) {
        m_symbol = symbol;
        m_tray->setIcon(SymbolIcons::icon(symbol));
    }
    // Tray hosts have no separate accessible description; the menu carries the name.
    m_menu->setAccessibleName(QString::fromStdString(accessibleName));
    if (!m_tray->isVisible())
        m_tray->show();
}

void QtTrayIcon::setMenuTitles(const MenuTitles& titles) {
    for (std::size_t i = 0; i < titles.size(); ++i)
        m_actions[i]->setText(QString::fromStdString(titles[i]));
}

TrayIconFactory QtTrayIcon::factory() {
    return [](TrayController& controller) -> std::unique_ptr<TrayIcon> {
        return std::make_unique<QtTrayIcon>(controller);
    };
}

} // namespace tavren
