#pragma once

#include "account/diagnosticreport.h"
#include "app/account/accountmodel.h"
#include "app/appmodelservices.h"
#include "app/models/modellibrary.h"
#include "core/appbuild.h"
#include "core/permission.h"
#include "core/result.h"
#include "core/settingsenums.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace tavren {

class AppAnalytics;
class AppSettingsStore;
class AppShell;
class AudioInputDeviceCenter;
class AudioOutputDeviceCenter;
class AudioOutputDeviceMonitor;
class Clock;
class DefaultsStore;
class DictationControl;
class DictationHistoryStore;
class GlobalShortcutMonitor;
class HistoryModel;
class HubDownloader;
class UrlOpener;
class HudPresenter;
class Autostart;
class MainThreadStallMonitor;
class Clipboard;
class PermissionCenter;
class PermissionsModel;
class Relauncher;
class Scheduler;
class ScreenLockProbe;
class SettingsModel;
class TrayIconPresenter;
class SupportContactComposer;

// Everything the application's models work with, made by the composition root
// (or a test) and outliving them. Only the pointers marked optional may be
// null.
struct AppModelServices {
    const Clock& clock;
    Scheduler& mainQueue;
    DefaultsStore& defaults;
    AppSettingsStore& settingsStore;
    AppBuild build;
    AppAnalytics& analytics;

    PermissionCenter& permissionCenter;
    GlobalShortcutMonitor& shortcutMonitor;
    AudioInputDeviceCenter& inputDevices;
    AudioOutputDeviceCenter& outputDevices;
    AudioOutputDeviceMonitor& outputDeviceMonitor;
    MainThreadStallMonitor& stallMonitor;
    DictationCoordinatorFactory makeCoordinator;

    AppShell& shell;
    HudPresenter& hud;
    TrayIconPresenter& trayIcon;
    Autostart& autostart;
    Relauncher& relauncher;
    AccountServices account;

    DictationHistoryStore* historyStore = nullptr; // optional: the process-wide store
    Clipboard* clipboard = nullptr;                // optional: history copies go nowhere
    HubDownloader* modelDownloader = nullptr;      // optional, with modelDownloads: without
    Scheduler* modelDownloads = nullptr;           // them a model download fails at once
    FocusedSelectionReader readFocusedSelection;   // optional: actions always dictate
    SupportContactComposer* support = nullptr;     // optional: no support e-mail, no report
    UrlOpener* urls = nullptr;                     // optional: model folders cannot be opened
    ScreenLockProbe* screenLock = nullptr;         // optional: no press counts as locked out
};

// The application's models and what crosses between them. It owns one model per
// area (settings, permissions and devices, history, the model library, the
// account, dictation control), each with its own state and change signals, and
// wires what one area's change means for another: a settings assignment
// re-registers the shortcuts, the permission refresh gates the shortcut monitor
// and the HUD's permission prompt, a finished run is saved to the history, a
// model selection is a settings assignment, and a restart ends the process.
// Main thread.
class AppModel final : public QObject, private ModelLibraryHost {
    Q_OBJECT

public:
    // Makes the area models: loads the settings and the stored flags and takes a
    // permission snapshot. Shows and starts nothing: that is start()'s work.
    explicit AppModel(AppModelServices services, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Called once after launch and once at termination.
    void start();
    void stop();

    SettingsModel& settings() { return *m_settings; }
    const SettingsModel& settings() const { return *m_settings; }
    PermissionsModel& permissions() { return *m_permissions; }
    const PermissionsModel& permissions() const { return *m_permissions; }
    HistoryModel& history() { return *m_history; }
    const HistoryModel& history() const { return *m_history; }
    ModelLibrary& modelLibrary() { return *m_modelLibrary; }
    const ModelLibrary& modelLibrary() const { return *m_modelLibrary; }
    AccountModel& account() { return *m_account; }
    const AccountModel& account() const { return *m_account; }
    DictationControl& dictation() { return *m_dictation; }
    const DictationControl& dictation() const { return *m_dictation; }

    // --- Support (appmodel_support.cpp) --------------------------------------------------
    // What the diagnostic report says about this installation, read from the areas now.
    SupportDiagnosticsInput supportDiagnosticsInput() const;
    // None when this build has no support address (or no composer).
    std::optional<std::string> supportEmailAddress() const;
    // The support composer's actions with this moment's report inputs; without a composer each
    // fails with "no support address" (saving reports it through `onError`). The e-mail answers
    // through `done` once the mail application took it, or with why not.
    void openSupportEmail(std::string_view message, bool attachesDiagnostics,
                          std::function<void(Status)> done);
    [[nodiscard]] Status copySupportEmailAddress();
    void saveSupportLogs(const std::function<void(const Error&)>& onError,
                         const std::function<void(const std::filesystem::path&)>& onSaved = {});

    // Relaunches the application: schedules the new process, then ends this one.
    // A failure is shown on the HUD and the application keeps running.
    void restartApplication(const std::string& source);
    bool isRestartInProgress() const { return m_restartIsInProgress; }

private:
    void connectAreas();
    void applyShortcuts();
    void gateShortcutMonitor(const PermissionSnapshot& snapshot);
    Status scheduleRelaunchAfterTermination();

    // ModelLibraryHost
    DictationModelKind selectedDictationModel() const override;
    void selectDictationModel(DictationModelKind kind) override;
    bool isRecording() override;
    void unloadDictationModel(DictationModelKind kind) override;
    void showModelFailure(const std::string& message) override;

    Scheduler& m_mainQueue;
    AppAnalytics& m_analytics;
    GlobalShortcutMonitor& m_shortcutMonitor;
    MainThreadStallMonitor& m_stallMonitor;
    AppShell& m_shell;
    Relauncher& m_relauncher;
    SupportContactComposer* m_support;
    const AppBuild m_build;

    // Made in this order and destroyed in reverse: dictation control goes first,
    // while what it reads still lives.
    std::unique_ptr<SettingsModel> m_settings;
    std::unique_ptr<PermissionsModel> m_permissions;
    std::unique_ptr<HistoryModel> m_history;
    std::unique_ptr<AccountModel> m_account;
    std::unique_ptr<ModelLibrary> m_modelLibrary;
    std::unique_ptr<DictationControl> m_dictation;
    bool m_restartIsInProgress = false;
};

} // namespace tavren
