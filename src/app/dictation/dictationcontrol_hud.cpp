// What the HUD shows: dictation control's published state mapped onto the HUD controller, the
// permission prompt, the close button and the cancellation of a run; and the shortcut monitor's
// reports. Every report of the monitor goes through the main queue, also when it already came on
// the main thread, so presses and releases keep their order and the queueing delay shows in the
// log.

#include "app/dictation/dictationcontrol.h"

#include "app/dictation/dictationanalytics.h"
#include "app/hud/hudstatemapper.h"
#include "app/modelfield.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"
#include "engine/dictationcoordinator.h"

#include <QPointer>

namespace tavren {

namespace {

constexpr double kListeningLogInterval = 0.75;

// The HUD's permission prompt is a failed phase with this message.
bool isPermissionPrompt(const DictationPhase& phase) {
    return phase.isFailed() &&
           (phase.failureKind() == DictationFailureKind::permissionsMissing ||
            phase.message() == L10n::localizedString("error.permissionsRequired"));
}

std::int64_t delayMilliseconds(double from, double to) {
    return static_cast<std::int64_t>((to - from) * 1000.0);
}

} // namespace

void DictationControl::updateHUD() {
    ++m_hudUpdateSequence;
    const double now = m_clock.uptime();
    bool logged = true;
    if (m_phase.kind() == DictationPhase::Kind::listening) {
        logged = now - m_lastHUDUpdateLogUptime > kListeningLogInterval;
        if (logged)
            m_lastHUDUpdateLogUptime = now;
    }

    if (m_phase.kind() == DictationPhase::Kind::idle) {
        if (logged)
            hudLogger().info(concat("updateHUD hide trace=", m_activeHUDTraceID,
                                    " sequence=", m_hudUpdateSequence, " phase=idle"));
        m_hud.hide();
        return;
    }

    const HudFailurePresentation failure = hudFailurePresentation(m_phase);
    if (logged)
        hudLogger().info(concat("updateHUD show trace=", m_activeHUDTraceID,
                                " sequence=", m_hudUpdateSequence, " phase=", name(m_phase),
                                " target=", m_targetApp.name, " audio=", m_audioLevel,
                                " transcriptLength=", characterCount(m_partialTranscript),
                                " action=", rawValue(m_activeAction.kind()), " dismissible=", true,
                                " failureAction=", failure.actionTitle.value_or("none")));

    HudState state;
    state.phase = m_phase;
    state.targetApp = m_targetApp;
    state.audioLevel = m_audioLevel;
    state.transcript = m_partialTranscript;
    state.actionStatusText = m_activeAction.hudStatusText();
    state.failureTitle = failure.title;
    state.failureActionTitle = failure.actionTitle;
    state.isDismissible = true;
    state.appearance = m_settings.settings().appearance;
    QPointer<DictationControl> self(this);
    switch (failure.action) {
    case HudFailureAction::openSettings:
        state.failureAction = [self] {
            if (self)
                self->presentGeneralSettingsFromHUD();
        };
        break;
    case HudFailureAction::signIn:
        state.failureAction = [self] {
            if (self)
                self->presentBackendSignInFromHUD();
        };
        break;
    case HudFailureAction::openDictationModels:
        state.failureAction = [self] {
            if (self)
                self->presentDictationModelsFromHUD();
        };
        break;
    case HudFailureAction::none:
        break;
    }
    state.dismissAction = [self] {
        if (self)
            self->dismissHUD();
    };
    m_hud.present(state);
}

void DictationControl::presentPermissionHUD(const std::vector<PermissionKind>& missing,
                                            bool force) {
    const std::string signature = permissionSignature(missing);
    if (force)
        m_dismissedPermissionHUDSignature.reset();
    else if (m_dismissedPermissionHUDSignature == signature)
        return;

    AppInfo current;
    current.name = L10n::localizedString("hud.currentApp");
    m_targetApp = current;
    emit targetAppChanged();
    publishField(*this, m_partialTranscript, std::string(),
                 &DictationControl::partialTranscriptChanged);
    publishField(*this, m_audioLevel, 0.0, &DictationControl::audioLevelChanged);
    setPhase(DictationPhase::failed(L10n::localizedString("error.permissionsRequired"),
                                    DictationFailureKind::permissionsMissing));
    updateHUD();
    updateTrayIcon();
}

void DictationControl::dismissHUD() {
    if (isPermissionPromptPhase(m_phase)) {
        // Remembered by what a dictation would miss, whichever list raised the prompt.
        const auto missing =
            missingRequiredKinds(m_permissions.permissions(), m_build.isDirectDistribution);
        if (missing.empty())
            m_dismissedPermissionHUDSignature.reset();
        else
            m_dismissedPermissionHUDSignature = permissionSignature(missing);
    }
    cancelDictationFlow("hud_close");
}

void DictationControl::cancelDictationFlow(const std::string& source) {
    const bool recording = isRecorderRunning();
    hudLogger().info(concat("dictation cancel flow requested trace=", m_activeHUDTraceID,
                            " source=", source, " phase=", name(m_phase),
                            " coordinatorRecording=", recording));
    DiagnosticLog::dictation().info(concat("dictation cancel requested trace=", m_activeHUDTraceID,
                                           " source=", source, " phase=", name(m_phase),
                                           " recording=", recording));
    m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
    resetPendingShortcutGestureState();
    coordinator().cancel();
}

// The user typed a key chord on a shortcut's key (Right Ctrl+A, an AltGr character): the run
// that press started was never wanted, so it goes like an Escape and takes its start sound along.
void DictationControl::cancelChordedRun() {
    if (m_selectionReadPending) {
        hudLogger().info(concat("dictation start cancelled reason=chord phase=selectionRead trace=",
                                m_activeHUDTraceID));
        m_selectionReadPending = false;
        ++m_selectionReadGeneration;
        return;
    }
    if (m_phase.kind() == DictationPhase::Kind::idle)
        return;
    cancelDictationFlow("chord");
    coordinator().stopStartSound();
}

void DictationControl::presentBackendSignInFromHUD() {
    setPhase(DictationPhase::idle());
    m_hud.hide();
    updateTrayIcon();
    emit signInRequested();
}

void DictationControl::presentGeneralSettingsFromHUD() {
    setPhase(DictationPhase::idle());
    m_hud.hide();
    updateTrayIcon();
    emit generalSettingsRequested();
}

void DictationControl::presentDictationModelsFromHUD() {
    setPhase(DictationPhase::idle());
    m_hud.hide();
    updateTrayIcon();
    emit dictationModelsRequested();
}

void DictationControl::showFailure(const std::string& message) {
    setPhase(DictationPhase::failed(message));
    updateHUD();
}

void DictationControl::permissionsRefreshed(const PermissionSnapshot& snapshot) {
    if (m_permissions.requiredPermissionMissing(snapshot) || !isPermissionPrompt(m_phase))
        return;
    m_dismissedPermissionHUDSignature.reset();
    setPhase(DictationPhase::idle());
    updateHUD();
    updateTrayIcon();
}

void DictationControl::updateTrayIcon() {
    m_trayIcon.update(m_settings.settings().showInTray, isRecording());
}

const Logger& DictationControl::hudLogger() {
    static const Logger logger("HUD");
    return logger;
}

void DictationControl::globalShortcutDidPress(const KeyboardShortcut& shortcut,
                                              double eventUptime) {
    const double calledAt = m_clock.uptime();
    m_mainQueue.post(guarded(this, [this, shortcut, eventUptime, calledAt] {
        hudLogger().info(
            concat("shortcut delegate press received shortcut=", shortcut.linuxDisplayName(),
                   " mainQueueDelayMs=", delayMilliseconds(calledAt, m_clock.uptime())));
        shortcutPressed(shortcut, eventUptime);
    }));
}

void DictationControl::globalShortcutDidRelease(const KeyboardShortcut& shortcut,
                                                double eventUptime) {
    const double calledAt = m_clock.uptime();
    m_mainQueue.post(guarded(this, [this, shortcut, eventUptime, calledAt] {
        hudLogger().info(
            concat("shortcut delegate release received shortcut=", shortcut.linuxDisplayName(),
                   " mainQueueDelayMs=", delayMilliseconds(calledAt, m_clock.uptime())));
        shortcutReleased(shortcut, eventUptime);
    }));
}

void DictationControl::globalShortcutDidChord(const KeyboardShortcut& shortcut,
                                              double eventUptime) {
    m_mainQueue.post(
        guarded(this, [this, shortcut, eventUptime] { shortcutChorded(shortcut, eventUptime); }));
}

void DictationControl::globalShortcutDidCancelRecording() {
    const double calledAt = m_clock.uptime();
    m_mainQueue.post(guarded(this, [this, calledAt] {
        hudLogger().info(concat("shortcut delegate cancel received mainQueueDelayMs=",
                                delayMilliseconds(calledAt, m_clock.uptime())));
        if (shortcutCaptureIsActive() || !m_settings.settings().useEscapeToCancelRecording)
            return;
        if (m_selectionReadPending) {
            // The run has not begun: dropping the pending read is the whole cancel.
            hudLogger().info(concat("dictation start cancelled reason=escape phase=selectionRead "
                                    "trace=",
                                    m_activeHUDTraceID));
            m_selectionReadPending = false;
            ++m_selectionReadGeneration;
            return;
        }
        if (m_phase.kind() == DictationPhase::Kind::idle)
            return;
        cancelDictationFlow("escape");
    }));
}

void DictationControl::globalShortcutMonitorDidChangeRunningState(bool isRunning) {
    m_mainQueue.post(guarded(this, [this, isRunning] {
        m_shortcutMonitorIsRunning = isRunning;
        emit shortcutMonitorIsRunningChanged();
    }));
}

} // namespace tavren
