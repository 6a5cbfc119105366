#include "app/appmodel.h"

#include "app/dictation/dictationcontrol.h"
#include "app/history/historymodel.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/diagnosticlog.h"
#include "core/mainthreadstallmonitor.h"
#include "core/text.h"
#include "engine/desktop/globalshortcutmonitor.h"
#include "engine/dictationcoordinator.h"
#include "platform/relauncher.h"

namespace tavren {

AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent), m_mainQueue(services.mainQueue), m_analytics(services.analytics),
      m_shortcutMonitor(services.shortcutMonitor), m_stallMonitor(services.stallMonitor),
      m_shell(services.shell), m_relauncher(services.relauncher), m_support(services.support),
      m_build(services.build) {
    m_settings = std::make_unique<SettingsModel>(services.settingsStore, services.defaults,
                                                 services.analytics, services.autostart,
                                                 services.shell, services.mainQueue, m_build);
    m_permissions = std::make_unique<PermissionsModel>(
        services.permissionCenter, services.inputDevices, services.outputDevices,
        services.outputDeviceMonitor, *m_settings, services.analytics, services.mainQueue, m_build);
    m_history =
        std::make_unique<HistoryModel>(services.clock, services.mainQueue, services.analytics,
                                       services.historyStore, services.clipboard);
    m_account = std::make_unique<AccountModel>(services.account, services.defaults,
                                               services.analytics, services.mainQueue, m_build);
    m_modelLibrary = std::make_unique<ModelLibrary>(
        static_cast<ModelLibraryHost&>(*this), services.defaults, services.analytics,
        services.mainQueue, services.modelDownloader, services.modelDownloads);
    m_modelLibrary->setUrlOpener(services.urls);
    m_dictation = std::make_unique<DictationControl>(
        *m_settings, *m_permissions, std::move(services.makeCoordinator),
        std::move(services.readFocusedSelection), services.hud, services.trayIcon,
        services.analytics, services.clock, services.mainQueue, m_build);
    m_dictation->intake().setScreenLockProbe(services.screenLock);
    connectAreas();
}

AppModel::~AppModel() {
    m_shortcutMonitor.setDelegate(nullptr);
    // Dictation control first: its coordinator reads the settings until it is gone.
    m_dictation.reset();
}

// What one area's change means for another.
void AppModel::connectAreas() {
    SettingsModel* settings = m_settings.get();
    DictationControl* dictation = m_dictation.get();

    connect(settings, &SettingsModel::shortcutsApplied, this, &AppModel::applyShortcuts);
    connect(settings, &SettingsModel::shortcutConfigurationsReplaced, dictation,
            [dictation] { dictation->gestureEngine().resetShortcutGestureState(); });
    connect(settings, &SettingsModel::trayIconNeedsUpdate, dictation,
            &DictationControl::updateTrayIcon);
    connect(settings, &SettingsModel::hudNeedsUpdate, dictation, &DictationControl::updateHUD);
    connect(settings, &SettingsModel::settingApplyFailed, dictation,
            &DictationControl::showFailure);

    // The monitor first, then the HUD's permission prompt.
    connect(m_permissions.get(), &PermissionsModel::permissionsRefreshed, this,
            [this](const PermissionSnapshot& snapshot) {
                gateShortcutMonitor(snapshot);
                m_dictation->permissionsRefreshed(snapshot);
            });

    connect(dictation, &DictationControl::shortcutCaptureChanged, this,
            [this](bool active) { m_shortcutMonitor.setKeyGrabsSuspended(active); });
    connect(dictation, &DictationControl::historyEntryFinished, m_history.get(),
            &HistoryModel::saveHistoryEntry);
    connect(m_history.get(), &HistoryModel::saveFailedAnew, dictation,
            &DictationControl::showHistoryNotKept);
    connect(m_history.get(), &HistoryModel::saveRecovered, dictation,
            &DictationControl::forgetHistoryNotKept);
    connect(dictation, &DictationControl::generalSettingsRequested, settings,
            [settings] { settings->showGeneralSettingsWindow(true); });
    connect(dictation, &DictationControl::dictationModelsRequested, settings,
            [settings] { settings->showDictationModelsWindow(); });
    connect(dictation, &DictationControl::modelLoadFailed, m_modelLibrary.get(),
            [this](std::optional<DictationModelKind> model, const std::string& message) {
                m_modelLibrary->showLoadFailure(model.value_or(selectedDictationModel()), message);
            });
    connect(dictation, &DictationControl::signInRequested, this, [this] {
        m_settings->showSettingsWindow();
        m_account->presentBackendSignIn();
    });
}

void AppModel::start() {
    const AppSettings& settings = m_settings->settings();
    DiagnosticLog::app().info(
        concat("model start channel=", m_build.isDirectDistribution ? "direct" : "appstore",
               " sandbox=", !m_build.isDirectDistribution,
               " model=", rawValue(settings.dictationModel), " localOnly=", settings.localOnlyMode,
               " shortcuts=", static_cast<std::int64_t>(settings.shortcutConfigurations.size())));
    m_stallMonitor.start();
    m_shortcutMonitor.setDelegate(&m_dictation->intake(), &m_dictation->intake());
    m_shortcutMonitor.update(m_settings->settings().shortcuts());
    m_dictation->start();
    m_account->start();
    m_settings->start();
    m_permissions->start();
    m_modelLibrary->refreshDictationModels();
    m_mainQueue.post(
        guarded(m_history.get(), [history = m_history.get()] { history->pruneHistoryIfNeeded(); }));
}

void AppModel::stop() {
    DiagnosticLog::app().info(concat("model stop phase=", name(m_dictation->phase()),
                                     " recording=", m_dictation->isRecording()));
    m_permissions->stop();
    m_dictation->stop();
    m_shortcutMonitor.stop();
    m_stallMonitor.stop();
}

// Every applied settings assignment may come while the user holds a shortcut (a finished model
// download assigns settings): the list is replaced without forgetting the keys held now.
void AppModel::applyShortcuts() {
    m_shortcutMonitor.updateShortcuts(m_settings->settings().shortcuts());
}

// The monitor needs the permission that lets it see keys: keyboard access in the direct build,
// Accessibility in the store build. Anything in between leaves it as it is.
void AppModel::gateShortcutMonitor(const PermissionSnapshot& snapshot) {
    const PermissionKind monitorPermission = m_build.isDirectDistribution
                                                 ? PermissionKind::keyboardAccess
                                                 : PermissionKind::accessibility;
    const bool allowed = snapshot.status(monitorPermission) == PermissionStatus::allowed;
    if (!allowed && m_shortcutMonitor.isRunning())
        m_shortcutMonitor.stop();
    else if (allowed && !m_shortcutMonitor.isRunning())
        m_shortcutMonitor.start();
}

void AppModel::restartApplication(const std::string& source) {
    if (m_restartIsInProgress) {
        DiagnosticLog::app().info(
            concat("app restart ignored reason=already_in_progress source=", source));
        return;
    }
    m_restartIsInProgress = true;
    const std::string& flavor = m_build.flavor;
    DiagnosticLog::app().info(concat("app restart requested source=", source, " flavor=", flavor));
    m_analytics.track(
        AnalyticsEvent("app_restart_requested", {{"source", source}, {"build_flavor", flavor}}));
    m_analytics.flush();

    const Status scheduled = scheduleRelaunchAfterTermination();
    if (scheduled.ok()) {
        m_shell.terminate();
        return;
    }
    m_restartIsInProgress = false;
    const std::string reason = scheduled.error().analyticsReason();
    DiagnosticLog::app().error(concat("app restart failed source=", source, " reason=", reason));
    m_analytics.track(
        AnalyticsEvent("app_restart_failed", {{"source", source}, {"reason", reason}}));
    m_dictation->showFailure(scheduled.error().localizedDescription);
}

Status AppModel::scheduleRelaunchAfterTermination() {
    const Status scheduled = m_relauncher.scheduleRelaunch();
    if (scheduled.ok())
        DiagnosticLog::app().info(concat("app relaunch scheduled pid=", m_relauncher.processId()));
    return scheduled;
}

// --- The model library's needs -------------------------------------------------------------

DictationModelKind AppModel::selectedDictationModel() const {
    return m_settings->settings().dictationModel;
}

void AppModel::selectDictationModel(DictationModelKind kind) {
    if (m_settings->settings().dictationModel == kind)
        return;
    AppSettings updated = m_settings->settings();
    updated.dictationModel = kind;
    m_settings->setSettings(std::move(updated));
}

bool AppModel::isRecording() {
    return m_dictation->coordinator().recorder().isRunning();
}

void AppModel::unloadDictationModel(DictationModelKind kind) {
    m_dictation->coordinator().unloadDictationModel(kind);
}

void AppModel::showModelFailure(const std::string& message) {
    m_dictation->showFailure(message);
}

} // namespace tavren
