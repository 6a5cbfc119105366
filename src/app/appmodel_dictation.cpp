// Starting a run: the permission preflight, the choice between dictation and an action on the
// selected text, the run's identity, and the gesture engine's side of the model.

#include "app/appmodel.h"
#include "app/dictationanalytics.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

namespace tavren {

namespace {

std::int64_t millisecondsSince(double from, double now) {
    return wholeMilliseconds(now - from);
}

bool isPastRecording(DictationPhase::Kind phase) {
    return phase == DictationPhase::Kind::transcribing ||
           phase == DictationPhase::Kind::processingAction ||
           phase == DictationPhase::Kind::inserting;
}

} // namespace

bool AppModel::isRecorderRunning() const {
    return m_coordinator && m_coordinator->recorder().isRunning();
}

bool AppModel::startDictation(const ShortcutConfiguration& configuration) {
    return startDictation(std::optional<ShortcutConfiguration>(configuration), std::nullopt);
}

void AppModel::stopAndCommit() {
    coordinator().stopAndCommit();
}

bool AppModel::startDictation(const std::optional<ShortcutConfiguration>& configuration,
                              std::optional<DictationTriggerMode> triggerMode) {
    // A second start while the first waits for the selection would start two runs.
    if (m_selectionReadPending) {
        hudLogger().info(concat("dictation start ignored reason=selectionReadPending trace=",
                                m_activeHUDTraceID));
        return false;
    }
    const Clock& clock = *m_services.clock;
    const double t0 = clock.uptime();
    hudLogger().info(concat("dictation preflight begin phase=", name(m_phase),
                            " hasConfiguration=", configuration.has_value()));
    const double t1 = clock.uptime();
    refreshPermissions();
    const std::int64_t permissionsMs = millisecondsSince(t1, clock.uptime());

    const ShortcutAction action = configuration ? configuration->action : ShortcutAction();
    const DictationTriggerMode mode = triggerMode.value_or(
        configuration ? configuration->triggerMode : DictationTriggerMode::toggle);
    m_activeAction = action;
    m_activeTriggerMode = mode;
    m_activeEffectiveTriggerMode = std::string(initialEffectiveTriggerMode(mode));
    m_activeInputSource = TextInputSource::dictation;

    if (action.kind() == ShortcutAction::Kind::dictate || !m_services.readFocusedSelection)
        return continueStart(configuration, std::nullopt, permissionsMs, t0);

    DiagnosticLog::ai().notice(
        concat("selected text preflight action=", rawValue(action.kind()), " isAIAction=", true));
    // The reader answers later; the run begins (or is refused) in its completion.
    m_selectionReadPending = true;
    m_services.readFocusedSelection(std::string(kAppBundleIdentifier),
                                    [self = QPointer<AppModel>(this), configuration, permissionsMs,
                                     t0](std::optional<SelectedTextInput> candidate) {
                                        if (!self)
                                            return;
                                        self->m_selectionReadPending = false;
                                        self->continueStart(configuration, candidate, permissionsMs,
                                                            t0);
                                    });
    return true;
}

bool AppModel::continueStart(const std::optional<ShortcutConfiguration>& configuration,
                             const std::optional<SelectedTextInput>& candidate,
                             std::int64_t permissionsMs, double preflightBegan) {
    const Clock& clock = *m_services.clock;
    m_activeInputSource = candidate ? TextInputSource::selectedText : TextInputSource::dictation;

    const double t2 = clock.uptime();
    const bool direct = m_services.build.isDirectDistribution;
    const std::vector<PermissionKind> missing =
        candidate ? missingRequiredKindsForSelectedTextAction(m_permissions, direct)
                  : missingRequiredKinds(m_permissions, direct);
    if (!missing.empty()) {
        const double now = clock.uptime();
        hudLogger().info(concat("dictation preflight blocked reason=permissions permissionsMs=",
                                permissionsMs, " decisionMs=", millisecondsSince(t2, now),
                                " totalMs=", millisecondsSince(preflightBegan, now)));
        return blockPermissionStart(missing);
    }
    if (candidate)
        return startSelectedTextAction(*candidate, permissionsMs, preflightBegan);

    // A hold shortcut released while its selection was being read has nothing left to hold.
    if (configuration && configuration->triggerMode == DictationTriggerMode::hold &&
        m_activeInputSource == TextInputSource::dictation &&
        !m_gestureEngine.pressedShortcuts().contains(configuration->shortcut) &&
        m_activeAction.kind() != ShortcutAction::Kind::dictate) {
        hudLogger().info(
            concat("dictation start dropped reason=holdReleased trace=", m_activeHUDTraceID));
        return false;
    }

    const std::string phaseBefore(name(m_phase));
    m_gestureEngine.setActiveRecordingShortcutConfigurationID(
        configuration ? std::optional<std::string>(configuration->id) : std::nullopt);
    m_activeDictationStartedAt = clock.now();
    beginHUDRun();

    hudLogger().info(concat(
        "dictation start trace=", m_activeHUDTraceID, " action=", rawValue(m_activeAction.kind()),
        " trigger=", rawValue(m_activeTriggerMode), " effective=", m_activeEffectiveTriggerMode,
        " phaseBefore=", phaseBefore, " permissionsMs=", permissionsMs,
        " preflightMs=", millisecondsSince(preflightBegan, clock.uptime())));
    DiagnosticLog::dictation().info(concat(
        "dictation started trace=", m_activeHUDTraceID, " action=", rawValue(m_activeAction.kind()),
        " trigger=", rawValue(m_activeTriggerMode), " effective=", m_activeEffectiveTriggerMode,
        " model=", rawValue(m_settings.dictationModel), " localOnly=", m_settings.localOnlyMode,
        " targetBefore=", m_targetApp.name));

    const double t3 = clock.uptime();
    coordinator().start(m_activeTriggerMode, m_activeAction);
    const double now = clock.uptime();
    hudLogger().info(concat("dictation coordinator start returned trace=", m_activeHUDTraceID,
                            " durationMs=", millisecondsSince(t3, now),
                            " totalStartMs=", millisecondsSince(preflightBegan, now)));

    m_services.analytics->track(
        dictationStartedEvent({m_activeAction, m_activeTriggerMode, m_activeEffectiveTriggerMode,
                               m_activeInputSource, m_settings.dictationModel}));
    return true;
}

bool AppModel::blockPermissionStart(const std::vector<PermissionKind>& missing) {
    const std::string code = primaryAnalyticsErrorCode(missing);
    const std::string signature = permissionSignature(missing);
    beginHUDRun();
    const std::string action(rawValue(m_activeAction.kind()));
    const std::string trigger(rawValue(m_activeTriggerMode));
    hudLogger().info(concat("dictation blocked by permissions trace=", m_activeHUDTraceID,
                            " missing=", signature, " action=", action, " trigger=", trigger));
    DiagnosticLog::dictation().error(concat("dictation blocked trace=", m_activeHUDTraceID,
                                            " reason=permissions missing=", signature,
                                            " action=", action, " trigger=", trigger));
    presentPermissionHUD(missing, true);
    resetPendingShortcutGestureState();
    trackDictationFailure(code, "preflight", std::nullopt, false, m_activeTriggerMode,
                          m_activeEffectiveTriggerMode);
    m_services.analytics->track(dictationStartBlockedEvent(
        {m_activeAction, m_activeTriggerMode, m_activeEffectiveTriggerMode, m_activeInputSource,
         m_settings.dictationModel},
        missing));
    return false;
}

bool AppModel::startSelectedTextAction(const SelectedTextInput& input, std::int64_t permissionsMs,
                                       double preflightBegan) {
    // Its shortcut neither stops nor extends an action on selected text.
    m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
    m_activeInputSource = TextInputSource::selectedText;
    m_activeDictationStartedAt = m_services.clock->now();
    beginHUDRun();

    const std::int64_t chars = characterCount(input.text);
    hudLogger().info(concat(
        "selected text action start trace=", m_activeHUDTraceID,
        " action=", rawValue(m_activeAction.kind()), " trigger=", rawValue(m_activeTriggerMode),
        " effective=", m_activeEffectiveTriggerMode, " chars=", chars,
        " permissionsMs=", permissionsMs,
        " preflightMs=", millisecondsSince(preflightBegan, m_services.clock->uptime())));
    DiagnosticLog::ai().info(concat("selected text action started trace=", m_activeHUDTraceID,
                                    " action=", rawValue(m_activeAction.kind()),
                                    " target=", input.targetApp.name, " chars=", chars));
    coordinator().transformSelectedText(input, m_activeAction);
    m_services.analytics->track(selectedTextActionStartedEvent(
        {m_activeAction, m_activeTriggerMode, m_activeEffectiveTriggerMode, m_activeInputSource,
         m_settings.dictationModel},
        input.text));
    return true;
}

// Every start and every refused start is a new run for the HUD's log lines.
void AppModel::beginHUDRun() {
    m_activeHUDTraceID = makeUuid();
    m_hudUpdateSequence = 0;
    m_lastHUDUpdateLogUptime = 0;
    m_lastHUDAudioLevelLogUptime = 0;
    m_lastHUDAudioLevelUpdateUptime = 0;
}

void AppModel::toggleDictationFromMenu() {
    if (isRecorderRunning()) {
        m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
        coordinator().stopAndCommit();
        return;
    }
    // A run being transcribed, processed or inserted is not recording, but a new start would
    // replace it and throw its text away.
    if (isPastRecording(m_phase.kind())) {
        hudLogger().info(concat("menu toggle ignored while pipeline active trace=",
                                m_activeHUDTraceID, " phase=", name(m_phase)));
        return;
    }
    startDictation(std::nullopt, DictationTriggerMode::toggle);
}

void AppModel::shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime) {
    m_gestureEngine.shortcutPressed(shortcut, eventUptime);
}

void AppModel::shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime) {
    m_gestureEngine.shortcutReleased(shortcut, eventUptime);
}

void AppModel::resetShortcutGestureState() {
    m_gestureEngine.resetShortcutGestureState();
}

void AppModel::resetPendingShortcutGestureState() {
    m_gestureEngine.resetPendingShortcutGestureState();
}

} // namespace tavren
