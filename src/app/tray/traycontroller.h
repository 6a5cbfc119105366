#pragma once

#include "app/appmodelservices.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace tavren {

// What the status menu asks of the application model.
class TrayMenuTarget {
public:
    virtual ~TrayMenuTarget() = default;
    virtual void toggleDictationFromMenu() = 0;
    virtual void showSettingsWindow() = 0;
    virtual void refreshPermissions() = 0;
};

// One tray icon with its menu, present while the object lives. The menu's entries are, in
// order: toggle dictation, open the main window, refresh permissions, quit (separators between
// the first and second and the third and fourth). Main thread.
class TrayIcon {
public:
    static constexpr int kMenuEntryCount = 4;
    using MenuTitles = std::array<std::string, kMenuEntryCount>;

    virtual ~TrayIcon() = default;
    // Whether the desktop has a tray to show the icon in; without one it shows once one starts.
    virtual bool trayHostAvailable() const = 0;
    // `symbol` names the icon ("waveform.circle" or "waveform.circle.fill").
    virtual void setIcon(const std::string& symbol, const std::string& accessibleName) = 0;
    // Changes the entries' titles in place, so a menu that is open stays open.
    virtual void setMenuTitles(const MenuTitles& titles) = 0;
};

class TrayController;

// Makes the tray icon; its menu entries call the controller's actions.
using TrayIconFactory = std::function<std::unique_ptr<TrayIcon>(TrayController&)>;

// The optional tray icon: exists while the setting asks for it, shows whether a dictation
// records, and its menu reaches the model (held weakly) for the dictation toggle, the main
// window and the permissions. Main thread.
class TrayController final : public QObject, public TrayIconPresenter {
    Q_OBJECT

public:
    // `terminate` ends the application (default: QCoreApplication::quit()).
    explicit TrayController(TrayIconFactory factory, std::function<void()> terminate = {},
                            QObject* parent = nullptr);
    ~TrayController() override;

    // The model sets itself here once built. When it is also a QObject the controller notices
    // its end; otherwise it must be cleared before the model goes.
    void setModel(TrayMenuTarget* model);

    void update(bool isVisible, bool isRecording) override;
    bool hasItem() const { return m_trayIcon != nullptr; }
    // Whether the icon is on screen now: the setting asks for it and a tray host shows it.
    bool isShownInTray() const { return m_trayIcon && m_trayIcon->trayHostAvailable(); }

    // Menu actions.
    void toggleDictation();
    void openTavren();
    void refreshPermissions();
    void quitTavren();

private:
    TrayMenuTarget* model() const;

    TrayIconFactory m_factory;
    std::function<void()> m_terminate;
    TrayMenuTarget* m_model = nullptr;
    QPointer<QObject> m_modelObject;
    bool m_modelIsObject = false;
    std::unique_ptr<TrayIcon> m_trayIcon;
};

} // namespace tavren
