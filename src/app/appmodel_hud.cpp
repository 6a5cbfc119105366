// What the HUD shows: the model's published state mapped onto the HUD controller, the
// permission prompt, the close button and the cancellation of a run.

#include "app/appmodel.h"
#include "app/dictationanalytics.h"
#include "app/hudstatemapper.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"

namespace tavren {

namespace {

constexpr double kListeningLogInterval = 0.75;

} // namespace

void AppModel::updateHUD() {
    ++m_hudUpdateSequence;
    const double now = m_services.clock->uptime();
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
        m_services.hud->hide();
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
    state.appearance = m_settings.appearance;
    QPointer<AppModel> self(this);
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
    case HudFailureAction::none:
        break;
    }
    state.dismissAction = [self] {
        if (self)
            self->dismissHUD();
    };
    m_services.hud->present(state);
}

void AppModel::presentPermissionHUD(const std::vector<PermissionKind>& missing, bool force) {
    const std::string signature = permissionSignature(missing);
    if (force)
        m_dismissedPermissionHUDSignature.reset();
    else if (m_dismissedPermissionHUDSignature == signature)
        return;
    m_lastPresentedPermissionHUDSignature = signature;

    AppInfo current;
    current.name = L10n::localizedString("hud.currentApp");
    m_targetApp = current;
    emit targetAppChanged();
    publish(m_partialTranscript, std::string(), &AppModel::partialTranscriptChanged);
    publish(m_audioLevel, 0.0, &AppModel::audioLevelChanged);
    setPhase(DictationPhase::failed(L10n::localizedString("error.permissionsRequired"),
                                    DictationFailureKind::permissionsMissing));
    updateHUD();
    updateStatusItem();
}

void AppModel::dismissHUD() {
    if (isPermissionPromptPhase(m_phase)) {
        // Remembered by what a dictation would miss, whichever list raised the prompt.
        const auto missing =
            missingRequiredKinds(m_permissions, m_services.build.isDirectDistribution);
        if (missing.empty())
            m_dismissedPermissionHUDSignature.reset();
        else
            m_dismissedPermissionHUDSignature = permissionSignature(missing);
    }
    cancelDictationFlow("hud_close");
}

void AppModel::cancelDictationFlow(const std::string& source) {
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

void AppModel::presentBackendSignInFromHUD() {
    setPhase(DictationPhase::idle());
    m_services.hud->hide();
    updateStatusItem();
    showSettingsWindow();
    presentBackendSignIn();
}

} // namespace tavren
