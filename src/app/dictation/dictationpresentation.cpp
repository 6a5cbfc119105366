#include "app/dictation/dictationpresentation.h"

#include "app/dictation/dictationanalytics.h"
#include "app/dictation/dictationcontrol.h"
#include "app/hud/hudstatemapper.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

#include <cmath>

namespace tavren {

namespace {

constexpr double kListeningLogInterval = 0.75;
constexpr double kAudioLevelLogInterval = 0.75;
constexpr double kAudioLevelUpdateInterval = 1.0 / 24.0;
constexpr double kAudioLevelJump = 0.12;

} // namespace

DictationPresentation::DictationPresentation(const DictationControl& control,
                                             const SettingsModel& settings,
                                             const PermissionsModel& permissions, HudPresenter& hud,
                                             TrayIconPresenter& trayIcon, const Clock& clock,
                                             const DictationRun& run, AppBuild build,
                                             HudActions actions)
    : m_control(control), m_settings(settings), m_permissions(permissions), m_hud(hud),
      m_trayIcon(trayIcon), m_clock(clock), m_run(run), m_build(std::move(build)),
      m_actions(std::move(actions)) {}

void DictationPresentation::updateHUD() {
    ++m_hudUpdateSequence;
    const DictationPhase& phase = m_control.phase();
    const double now = m_clock.uptime();
    bool logged = true;
    if (phase.kind() == DictationPhase::Kind::listening) {
        logged = now - m_lastHUDUpdateLogUptime > kListeningLogInterval;
        if (logged)
            m_lastHUDUpdateLogUptime = now;
    }
    const Logger& log = DictationControl::hudLogger();

    if (phase.kind() == DictationPhase::Kind::idle) {
        if (logged)
            log.info(concat("updateHUD hide trace=", m_run.traceID,
                            " sequence=", m_hudUpdateSequence, " phase=idle"));
        m_hud.hide();
        return;
    }

    const HudFailurePresentation failure = hudFailurePresentation(phase);
    if (logged)
        log.info(concat("updateHUD show trace=", m_run.traceID, " sequence=", m_hudUpdateSequence,
                        " phase=", name(phase), " target=", m_control.targetApp().name,
                        " audio=", m_control.audioLevel(),
                        " transcriptLength=", characterCount(m_control.partialTranscript()),
                        " action=", rawValue(m_run.action.kind()), " dismissible=", true,
                        " failureAction=", failure.actionTitle.value_or("none")));

    HudState state;
    state.phase = phase;
    state.targetApp = m_control.targetApp();
    state.audioLevel = m_control.audioLevel();
    state.transcript = m_control.partialTranscript();
    state.actionStatusText = m_run.action.hudStatusText();
    state.failureTitle = failure.title;
    state.failureActionTitle = failure.actionTitle;
    state.isDismissible = true;
    state.appearance = m_settings.settings().appearance;
    switch (failure.action) {
    case HudFailureAction::openSettings:
        state.failureAction = m_actions.openGeneralSettings;
        break;
    case HudFailureAction::signIn:
        state.failureAction = m_actions.signIn;
        break;
    case HudFailureAction::openDictationModels:
        state.failureAction = m_actions.openDictationModels;
        break;
    case HudFailureAction::none:
        break;
    }
    state.dismissAction = m_actions.dismiss;
    m_hud.present(state);
}

void DictationPresentation::hideHUD() {
    m_hud.hide();
}

void DictationPresentation::updateTrayIcon() {
    m_trayIcon.update(m_settings.settings().showInTray, m_control.isRecording());
}

void DictationPresentation::beginRun() {
    m_hudUpdateSequence = 0;
    m_lastHUDUpdateLogUptime = 0;
    m_lastHUDAudioLevelLogUptime = 0;
    m_lastHUDAudioLevelUpdateUptime = 0;
}

std::optional<double> DictationPresentation::audioLevelToShow(double rawLevel) {
    const double now = m_clock.uptime();
    if (now - m_lastHUDAudioLevelLogUptime > kAudioLevelLogInterval) {
        m_lastHUDAudioLevelLogUptime = now;
        DictationControl::hudLogger().info(concat("audio level trace=", m_run.traceID, " level=",
                                                  rawLevel, " phase=", name(m_control.phase())));
    }
    const double shaped = shapedAudioLevel(rawLevel);
    if (now - m_lastHUDAudioLevelUpdateUptime < kAudioLevelUpdateInterval &&
        std::abs(shaped - m_control.audioLevel()) < kAudioLevelJump &&
        m_control.phase().kind() == DictationPhase::Kind::listening)
        return std::nullopt;
    m_lastHUDAudioLevelUpdateUptime = now;
    return shaped;
}

bool DictationPresentation::admitsPermissionPrompt(const std::vector<PermissionKind>& missing,
                                                   bool force) {
    if (force) {
        m_dismissedPermissionHUDSignature.reset();
        return true;
    }
    return m_dismissedPermissionHUDSignature != permissionSignature(missing);
}

void DictationPresentation::noteHUDDismissed() {
    if (!isPermissionPromptPhase(m_control.phase()))
        return;
    const auto missing =
        missingRequiredKinds(m_permissions.permissions(), m_build.isDirectDistribution);
    if (missing.empty())
        m_dismissedPermissionHUDSignature.reset();
    else
        m_dismissedPermissionHUDSignature = permissionSignature(missing);
}

} // namespace tavren
