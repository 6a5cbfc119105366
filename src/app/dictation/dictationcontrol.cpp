// The coordinator, the wiring of the intake, the presentation and the run analytics around the
// published state, and the HUD's buttons.

#include "app/dictation/dictationcontrol.h"

#include "app/hud/hudstatemapper.h"
#include "app/modelfield.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "engine/dictationcoordinator.h"
#include "platform/screenlockprobe.h"

#include <QPointer>

#include <utility>

namespace tavren {

DictationControl::DictationControl(const SettingsModel& settings, PermissionsModel& permissions,
                                   DictationCoordinatorFactory makeCoordinator,
                                   FocusedSelectionReader readSelection, HudPresenter& hud,
                                   TrayIconPresenter& trayIcon, AppAnalytics& analytics,
                                   const Clock& clock, Scheduler& mainQueue, AppBuild build,
                                   QObject* parent)
    : QObject(parent), m_settings(settings), m_permissions(permissions),
      m_makeCoordinator(std::move(makeCoordinator)), m_mainQueue(mainQueue), m_clock(clock),
      m_targetApp(AppInfo::placeholder()), m_run{.traceID = makeUuid()},
      m_analytics(settings, analytics, clock, m_run),
      m_presentation(*this, settings, permissions, hud, trayIcon, clock, m_run, build,
                     hudActions()),
      m_intake(*this, settings, permissions, std::move(readSelection), m_run, m_analytics, clock,
               mainQueue, build) {
    connect(&m_intake, &DictationIntake::shortcutMonitorIsRunningChanged, this,
            &DictationControl::shortcutMonitorIsRunningChanged);
    connect(&m_intake, &DictationIntake::shortcutCaptureChanged, this,
            &DictationControl::shortcutCaptureChanged);
}

DictationControl::~DictationControl() {
    // The coordinator goes first, while this object is still whole: its callbacks hold it
    // through a QPointer, which clears only once the QObject part is destroyed.
    m_coordinator.reset();
}

// Each button may be pressed after dictation control is gone (the HUD keeps its last state).
DictationPresentation::HudActions DictationControl::hudActions() {
    const auto guardedCall =
        [self = QPointer<DictationControl>(this)](void (DictationControl::*call)()) {
            return [self, call] {
                if (self)
                    (self.data()->*call)();
            };
        };
    return {
        .dismiss = guardedCall(&DictationControl::dismissHUD),
        .openGeneralSettings = guardedCall(&DictationControl::presentGeneralSettingsFromHUD),
        .signIn = guardedCall(&DictationControl::presentBackendSignInFromHUD),
        .openDictationModels = guardedCall(&DictationControl::presentDictationModelsFromHUD),
    };
}

void DictationControl::start() {
    configureCoordinatorCallbacks();
}

void DictationControl::stop() {
    m_deferredFailures.clear();
    coordinator().cancel();
    m_presentation.hideHUD();
}

bool DictationControl::isRecording() const {
    return m_phase.kind() == DictationPhase::Kind::listening ||
           m_phase.kind() == DictationPhase::Kind::transcribing;
}

DictationCoordinator& DictationControl::coordinator() {
    if (!m_coordinator) {
        // The provider outlives nothing it should not: once dictation control is gone it
        // answers with the defaults.
        QPointer<DictationControl> self(this);
        const AppSettings* defaults = &m_settings.defaults();
        m_coordinator = m_makeCoordinator([self, defaults]() -> AppSettings {
            if (const DictationControl* const control = self.data())
                return control->m_settings.settings();
            return *defaults;
        });
        // The probe the presses are judged by follows the runs too.
        m_coordinator->setScreenLockProbe(m_intake.screenLockProbe());
    }
    return *m_coordinator;
}

bool DictationControl::isRecorderRunning() const {
    return m_coordinator && m_coordinator->isRecording();
}

void DictationControl::configureCoordinatorCallbacks() {
    DictationCoordinator& coordinator = this->coordinator();
    QPointer<DictationControl> self(this);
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

void DictationControl::setPhase(DictationPhase phase) {
    if (m_phase == phase && m_phase.failureKind() == phase.failureKind())
        return;
    const bool keep = std::exchange(m_keepsShownFailure, false);
    const bool shownAgain = std::exchange(m_showsDeferredFailure, false);
    // A failure a run (or a refused start) takes the HUD from waits for the next rest: the one
    // a held press's run was to defer, and one shown again that could not be read yet, which
    // goes first in line. Going to rest means it was read or closed.
    if (m_phase.isFailed() && phase.kind() != DictationPhase::Kind::idle &&
        (keep || (shownAgain && m_clock.uptime() - m_failureShownSince <
                                    failureShownSeconds(m_phase.message())))) {
        hudLogger().info(concat("failure deferred until the app is at rest trace=", m_run.traceID,
                                " failure=", m_phase.analyticsFailureCode(),
                                " next=", name(phase)));
        if (keep)
            m_deferredFailures.push_back(m_phase);
        else
            m_deferredFailures.push_front(m_phase);
        ++m_deferrals;
    }
    if (phase.isFailed()) {
        m_failureShownSince = m_clock.uptime();
        m_failureAwaitsUnlock = false;
    }
    m_phase = std::move(phase);
    emit phaseChanged();
}

// Every start and every refused start is a new run for the HUD's log lines.
void DictationControl::beginRun() {
    m_run.traceID = makeUuid();
    m_presentation.beginRun();
}

void DictationControl::presentPermissionPrompt(const std::vector<PermissionKind>& missing) {
    if (!m_presentation.admitsPermissionPrompt(missing, true))
        return;
    AppInfo current;
    current.name = L10n::localizedString("hud.currentApp");
    m_targetApp = current;
    emit targetAppChanged();
    publishField(*this, m_partialTranscript, std::string(),
                 &DictationControl::partialTranscriptChanged);
    publishField(*this, m_audioLevel, 0.0, &DictationControl::audioLevelChanged);
    setPhase(DictationPhase::failed(LocalizedText::key("error.permissionsRequired"),
                                    DictationFailureKind::permissionsMissing));
    updateHUD();
    updateTrayIcon();
}

void DictationControl::presentStartFailure(DictationPhase failure) {
    setPhase(std::move(failure));
    updateHUD();
    updateTrayIcon();
}

// The failure shown now decides how long: long enough to read its message.
void DictationControl::resetFailureAfterDelay() {
    armFailureReset(failureShownSeconds(m_phase.message()));
}

void DictationControl::armFailureReset(double delay) {
    m_mainQueue.postAfter(delay, guarded(this, [this, deferrals = m_deferrals] {
                              // Armed for a failure a run has taken the HUD from since: that
                              // one waits, and whatever shows now has its own reset.
                              if (deferrals == m_deferrals)
                                  endShownFailure();
                          }));
}

// Not tied to the failure that armed it: whatever failure is shown then goes, unless it asks
// for sign-in; a phase that has moved on is left alone. A deferred failure shown again has
// waited once already: it gets its whole reading time, whichever reset comes first.
void DictationControl::endShownFailure() {
    if (!m_phase.isFailed() || m_phase.asksForSignIn() || keepsFailureUntilUnlocked())
        return;
    constexpr double kTolerance = 0.001;
    const double left =
        m_failureShownSince + failureShownSeconds(m_phase.message()) - m_clock.uptime();
    if (m_showsDeferredFailure && left > kTolerance) {
        armFailureReset(left);
        return;
    }
    if (!showDeferredFailure())
        setPhase(DictationPhase::idle());
    updateHUD();
}

bool DictationControl::keepsFailureUntilUnlocked() {
    // How often a locked screen is looked at again: X round trips and the desktop's last word.
    constexpr double kUnlockLookInterval = 1.0;
    const bool aboutTheLock =
        m_phase == DictationCoordinator::screenLockedWithheldFailure() ||
        m_phase == DictationCoordinator::screenLockedHiddenTextWithheldFailure() ||
        m_phase == DictationCoordinator::screenLockedUnknownFieldWithheldFailure();
    ScreenLockProbe* lock = m_intake.screenLockProbe();
    if (!aboutTheLock || !lock)
        return false;
    if (lock->stateNow() == ScreenLockState::locked) {
        m_failureAwaitsUnlock = true;
        armFailureReset(kUnlockLookInterval);
        return true;
    }
    if (!std::exchange(m_failureAwaitsUnlock, false))
        return false;
    hudLogger().info(concat("failure shown after the unlock trace=", m_run.traceID,
                            " failure=", m_phase.analyticsFailureCode()));
    m_failureShownSince = m_clock.uptime();
    updateHUD();
    resetFailureAfterDelay();
    return true;
}

// Kept once the run's start takes its place (setPhase); a start that comes to nothing leaves
// it on the HUD as it is. One shown again waits again anyway.
void DictationControl::deferShownFailure() {
    m_keepsShownFailure = m_phase.isFailed() && !m_showsDeferredFailure;
}

bool DictationControl::showDeferredFailure() {
    // Called at rest, or once the failure shown has been read or acted on: that one goes.
    m_showsDeferredFailure = false;
    if (m_deferredFailures.empty())
        return false;
    DictationPhase failure = std::move(m_deferredFailures.front());
    m_deferredFailures.pop_front();
    hudLogger().info(concat("deferred failure shown trace=", m_run.traceID,
                            " failure=", failure.analyticsFailureCode(),
                            " waiting=", m_deferredFailures.size()));
    setPhase(std::move(failure));
    m_showsDeferredFailure = true;
    if (!m_phase.asksForSignIn())
        resetFailureAfterDelay();
    return true;
}

void DictationControl::dismissHUD() {
    m_presentation.noteHUDDismissed();
    m_intake.cancelDictationFlow("hud_close");
}

void DictationControl::leaveHUD() {
    if (showDeferredFailure()) {
        updateHUD();
    } else {
        setPhase(DictationPhase::idle());
        m_presentation.hideHUD();
    }
    updateTrayIcon();
}

void DictationControl::presentBackendSignInFromHUD() {
    leaveHUD();
    emit signInRequested();
}

void DictationControl::presentGeneralSettingsFromHUD() {
    leaveHUD();
    emit generalSettingsRequested();
}

void DictationControl::presentDictationModelsFromHUD() {
    leaveHUD();
    emit dictationModelsRequested();
}

void DictationControl::showFailure(const std::string& message) {
    setPhase(DictationPhase::failed(message));
    updateHUD();
}

void DictationControl::showHistoryNotKept(const std::string& reason) {
    DictationPhase notice = DictationPhase::failed(
        LocalizedText::key("hud.historyNotKept", {LocalizedText::literal(reason)}),
        DictationFailureKind::historyNotKept);
    hudLogger().info(concat("history not kept told trace=", m_run.traceID,
                            " now=", m_phase.kind() == DictationPhase::Kind::idle));
    if (m_phase.kind() != DictationPhase::Kind::idle) {
        m_deferredFailures.push_back(std::move(notice));
        return;
    }
    setPhase(std::move(notice));
    updateHUD();
    resetFailureAfterDelay();
}

void DictationControl::forgetHistoryNotKept() {
    std::erase_if(m_deferredFailures, [](const DictationPhase& failure) {
        return failure.failureKind() == DictationFailureKind::historyNotKept;
    });
}

void DictationControl::permissionsRefreshed(const PermissionSnapshot& snapshot) {
    if (m_permissions.requiredPermissionMissing(snapshot) || !isPermissionPromptPhase(m_phase))
        return;
    m_presentation.forgetDismissedPermissionPrompt();
    if (!showDeferredFailure())
        setPhase(DictationPhase::idle());
    updateHUD();
    updateTrayIcon();
}

const Logger& DictationControl::hudLogger() {
    static const Logger logger("HUD");
    return logger;
}

} // namespace tavren
