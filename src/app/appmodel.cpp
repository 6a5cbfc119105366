#include "app/appmodel.h"

#include "core/appsettings.h"
#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/mainthreadstallmonitor.h"
#include "core/text.h"
#include "engine/audiooutputdevice.h"
#include "engine/permissioncenter.h"

#include <cassert>

namespace tavren {

namespace {
AppModel* g_shared = nullptr;
} // namespace

AppModel::AppModel(AppModelServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_targetApp(AppInfo::placeholder()),
      m_activeHUDTraceID(makeUuid()) {
    assert(m_services.clock && m_services.mainQueue && m_services.defaults &&
           m_services.settingsStore && m_services.analytics && m_services.permissionCenter &&
           m_services.shortcutMonitor && m_services.inputDevices && m_services.outputDevices &&
           m_services.outputDeviceMonitor && m_services.stallMonitor &&
           m_services.makeCoordinator && m_services.shell && m_services.hud &&
           m_services.statusItem && m_services.loginItem && m_services.relauncher);

    m_settings = m_services.settingsStore->load();
    const DefaultsStore& defaults = *m_services.defaults;
    m_hasCompletedOnboarding = defaults.boolValue(kOnboardingCompletedKey).value_or(false);
    m_backendAccountEmail = defaults.stringValue(kAccountEmailHintKey);
    m_backendAccountDisplayName = defaults.stringValue(kAccountDisplayNameHintKey);
    observeSessionStore();
    readStoredAuthSession();
    m_permissions = m_services.permissionCenter->snapshot();
    m_permissionsShouldStayProminentInGeneralSettings = requiredPermissionMissing(m_permissions);
    L10n::setLanguage(m_settings.language);
}

AppModel::~AppModel() {
    stopPermissionRefreshTimer();
    m_services.shortcutMonitor->setDelegate(nullptr);
    if (m_sessionStoreObserverId != 0)
        m_services.account.sessionStore->removeObserver(m_sessionStoreObserverId);
    // The coordinator goes first, while the model is still whole: its callbacks hold the model
    // through a QPointer, which clears only once the QObject part is destroyed.
    m_coordinator.reset();
    if (g_shared == this)
        g_shared = nullptr;
}

AppModel& AppModel::shared() {
    assert(g_shared && "the composition root installs the model before anyone uses it");
    return *g_shared;
}

bool AppModel::hasShared() {
    return g_shared != nullptr;
}

void AppModel::setShared(AppModel* model) {
    g_shared = model;
}

void AppModel::start() {
    DiagnosticLog::app().info(concat(
        "model start channel=", m_services.build.isDirectDistribution ? "direct" : "appstore",
        " sandbox=", !m_services.build.isDirectDistribution,
        " model=", rawValue(m_settings.dictationModel), " localOnly=", m_settings.localOnlyMode,
        " shortcuts=", static_cast<std::int64_t>(m_settings.shortcutConfigurations.size())));
    m_started = true;
    m_services.stallMonitor->start();
    m_services.shortcutMonitor->setDelegate(this, this);
    m_services.shortcutMonitor->update(m_settings.shortcuts());
    configureCoordinatorCallbacks();
    restoreAnalyticsIdentity();
    applyPresentationSettings();
    applyLaunchAtLoginDefaultIfNeeded();
    refreshPermissions();
    refreshInputDevices();
    publish(m_outputMuteAvailability, m_services.outputDevices->defaultOutputMuteAvailability(),
            &AppModel::outputMuteAvailabilityChanged);
    startOutputDeviceMonitoring();
    refreshDictationModels();
    m_services.mainQueue->post(guarded(this, [this] { pruneHistoryIfNeeded(); }));
    startPermissionRefreshTimer();
}

void AppModel::stop() {
    DiagnosticLog::app().info(
        concat("model stop phase=", name(m_phase), " recording=", isRecording()));
    stopPermissionRefreshTimer();
    coordinator().cancel();
    m_services.shortcutMonitor->stop();
    m_services.stallMonitor->stop();
    m_services.outputDeviceMonitor->stop();
    m_services.hud->hide();
}

bool AppModel::isRecording() const {
    return m_phase.kind() == DictationPhase::Kind::listening ||
           m_phase.kind() == DictationPhase::Kind::transcribing;
}

void AppModel::setAuthSheetIsPresented(bool presented) {
    publish(m_authSheetIsPresented, presented, &AppModel::authSheetIsPresentedChanged);
}

DictationCoordinator& AppModel::coordinator() {
    if (!m_coordinator) {
        // The provider outlives nothing it should not: once the model is gone it answers with
        // the defaults.
        QPointer<AppModel> self(this);
        AppSettingsStore* store = m_services.settingsStore;
        m_coordinator = m_services.makeCoordinator(
            [self, store]() -> AppSettings { return self ? self->m_settings : store->defaults(); });
    }
    return *m_coordinator;
}

void AppModel::configureCoordinatorCallbacks() {
    DictationCoordinator& coordinator = this->coordinator();
    QPointer<AppModel> self(this);
    coordinator.onPhaseChange = [self](const DictationPhase& phase) {
        if (self)
            self->handlePhaseChange(phase);
    };
    coordinator.onTargetChange = [self](const AppInfo& target) {
        if (self)
            self->handleTargetChange(target);
    };
    coordinator.onTranscriptChange = [self](const std::string& transcript) {
        if (self)
            self->handleTranscriptChange(transcript);
    };
    coordinator.onAudioLevelChange = [self](double level) {
        if (self)
            self->handleAudioLevelChange(level);
    };
    coordinator.onHistoryEntry = [self](const DictationHistoryEntry& entry,
                                        const DictationPerformanceMetrics& metrics) {
        if (self)
            self->handleHistoryEntry(entry, metrics);
    };
    coordinator.onFinishInsertion = [self](const std::string& text) {
        if (self)
            self->handleFinishInsertion(text);
    };
}

void AppModel::startPermissionRefreshTimer() {
    stopPermissionRefreshTimer();
    armPermissionRefreshTimer(m_permissionTimerGeneration);
}

// A repeating timer: each tick arms the next one first, so a slow refresh does not stretch the
// period. Stopping or restarting bumps the generation, which silences a tick already queued.
void AppModel::armPermissionRefreshTimer(std::uint64_t generation) {
    m_permissionRefreshTimer = m_services.mainQueue->postAfter(
        kPermissionRefreshInterval, guarded(this, [this, generation] {
            if (generation != m_permissionTimerGeneration)
                return;
            armPermissionRefreshTimer(generation);
            permissionRefreshTimerFired();
        }));
}

void AppModel::stopPermissionRefreshTimer() {
    ++m_permissionTimerGeneration;
    m_permissionRefreshTimer.cancel();
    m_permissionRefreshTimer = TaskHandle();
}

void AppModel::startOutputDeviceMonitoring() {
    m_services.outputDeviceMonitor->start(guarded(this, [this] {
        publish(m_outputMuteAvailability, m_services.outputDevices->defaultOutputMuteAvailability(),
                &AppModel::outputMuteAvailabilityChanged);
    }));
}

void AppModel::setPhase(DictationPhase phase) {
    if (m_phase == phase && m_phase.failureKind() == phase.failureKind())
        return;
    m_phase = std::move(phase);
    emit phaseChanged();
}

void AppModel::updateStatusItem() {
    m_services.statusItem->update(m_settings.showInStatusBar, isRecording());
}

bool AppModel::requiredPermissionMissing(const PermissionSnapshot& snapshot) const {
    for (PermissionKind kind : requiredPermissionKinds(m_services.build.isDirectDistribution)) {
        if (snapshot.status(kind) != PermissionStatus::allowed)
            return true;
    }
    return false;
}

} // namespace tavren
