#pragma once

#include "app/tray/traycontroller.h"

#include <QObject>

#include <array>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tavren {

// The tray icon as a tray icon (XEmbed or StatusNotifierItem, whichever Qt finds). Its menu
// is made once; later updates change the entries' texts in place.
class QtTrayIcon final : public QObject, public TrayIcon {
    Q_OBJECT

public:
    explicit QtTrayIcon(TrayController& controller);
    ~QtTrayIcon() override;

    bool trayHostAvailable() const override;
    void setIcon(const std::string& symbol, const std::string& accessibleName) override;
    void setMenuTitles(const MenuTitles& titles) override;

    static TrayIconFactory factory();

    QMenu* menu() const { return m_menu.get(); }
    const std::string& symbol() const { return m_symbol; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

private:
    std::unique_ptr<QMenu> m_menu;
    std::array<QAction*, kMenuEntryCount> m_actions{};
    QSystemTrayIcon* m_tray;
    std::string m_symbol;
};

} // namespace tavren
