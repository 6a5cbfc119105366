// Starting a run: the permission preflight, the choice between dictation and an action on the
// selected text, the run's identity, and the gesture engine's side of the model.

#include "app/dictation/dictationcontrol.h"

#include "app/dictation/dictationanalytics.h"
#include "app/modelfield.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"
#include "engine/desktop/selectedtextreader.h"
#include "engine/dictationcoordinator.h"

#include <QPointer>

#include <algorithm>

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

DictationControl::DictationControl(const SettingsModel& settings, PermissionsModel& permissions,
                                   DictationCoordinatorFactory makeCoordinator,
                                   FocusedSelectionReader readSelection, HudPresenter& hud,
                                   TrayIconPresenter& trayIcon, AppAnalytics& analytics,
                                   const Clock& clock, Scheduler& mainQueue, AppBuild build,
                                   QObject* parent)
    : QObject(parent), m_settings(settings), m_permissions(permissions),
      m_makeCoordinator(std::move(makeCoordinator)), m_readSelection(std::move(readSelection)),
      m_hud(hud), m_trayIcon(trayIcon), m_analytics(analytics), m_clock(clock),
      m_mainQueue(mainQueue), m_build(std::move(build)), m_targetApp(AppInfo::placeholder()),
      m_activeHUDTraceID(makeUuid()) {}

DictationControl::~DictationControl() {
    // The coordinator goes first, while this object is still whole: its callbacks hold it
    // through a QPointer, which clears only once the QObject part is destroyed.
    m_coordinator.reset();
}

void DictationControl::start() {
    configureCoordinatorCallbacks();
}

void DictationControl::stop() {
    coordinator().cancel();
    m_hud.hide();
}

bool DictationControl::isRecording() const {
    return m_phase.kind() == DictationPhase::Kind::listening ||
           m_phase.kind() == DictationPhase::Kind::transcribing;
}

const std::vector<ShortcutConfiguration>& DictationControl::shortcutConfigurations() const {
    return m_settings.settings().shortcutConfigurations;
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
    }
    return *m_coordinator;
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
    m_phase = std::move(phase);
    emit phaseChanged();
}

bool DictationControl::isRecorderRunning() const {
    return m_coordinator && m_coordinator->recorder().isRunning();
}

bool DictationControl::startDictation(const ShortcutConfiguration& configuration) {
    return startDictation(std::optional<ShortcutConfiguration>(configuration), std::nullopt);
}

void DictationControl::stopAndCommit() {
    coordinator().stopAndCommit();
}

bool DictationControl::startDictation(const std::optional<ShortcutConfiguration>& configuration,
                                      std::optional<DictationTriggerMode> triggerMode) {
    // A second start while the first waits for the selection would start two runs.
    if (m_selectionReadPending) {
        hudLogger().info(concat("dictation start ignored reason=selectionReadPending trace=",
                                m_activeHUDTraceID));
        return false;
    }
    const Clock& clock = m_clock;
    const double t0 = clock.uptime();
    hudLogger().info(concat("dictation preflight begin phase=", name(m_phase),
                            " hasConfiguration=", configuration.has_value()));
    const double t1 = clock.uptime();
    m_permissions.refreshPermissions();
    const std::int64_t permissionsMs = millisecondsSince(t1, clock.uptime());

    const ShortcutAction action = configuration ? configuration->action : ShortcutAction();
    const DictationTriggerMode mode = triggerMode.value_or(
        configuration ? configuration->triggerMode : DictationTriggerMode::toggle);
    m_activeAction = action;
    m_activeTriggerMode = mode;
    m_activeEffectiveTriggerMode = std::string(initialEffectiveTriggerMode(mode));
    m_activeInputSource = TextInputSource::dictation;

    if (action.kind() == ShortcutAction::Kind::dictate || !m_readSelection)
        return continueStart(configuration, std::nullopt, permissionsMs, t0);

    DiagnosticLog::ai().notice(
        concat("selected text preflight action=", rawValue(action.kind()), " isAIAction=", true));
    // The reader answers later; the run begins (or is refused) in its completion.
    m_selectionReadPending = true;
    const std::uint64_t generation = ++m_selectionReadGeneration;
    m_readSelection(std::string(kAppDesktopId),
                    [self = QPointer<DictationControl>(this), configuration, permissionsMs, t0,
                     generation](std::optional<SelectedTextInput> candidate) {
                        DictationControl* const control = self.data();
                        if (!control || control->m_selectionReadGeneration != generation)
                            return;
                        control->m_selectionReadPending = false;
                        control->continueStart(configuration, candidate, permissionsMs, t0);
                    });
    return true;
}

bool DictationControl::continueStart(const std::optional<ShortcutConfiguration>& configuration,
                                     const std::optional<SelectedTextInput>& candidate,
                                     std::int64_t permissionsMs, double preflightBegan) {
    const Clock& clock = m_clock;
    m_activeInputSource = candidate ? TextInputSource::selectedText : TextInputSource::dictation;

    const double t2 = clock.uptime();
    const bool direct = m_build.isDirectDistribution;
    const std::vector<PermissionKind> missing =
        candidate ? missingRequiredKindsForSelectedTextAction(m_permissions.permissions(), direct)
                  : missingRequiredKinds(m_permissions.permissions(), direct);
    if (!missing.empty()) {
        const double now = clock.uptime();
        hudLogger().info(concat("dictation preflight blocked reason=permissions permissionsMs=",
                                permissionsMs, " decisionMs=", millisecondsSince(t2, now),
                                " totalMs=", millisecondsSince(preflightBegan, now)));
        // No sound server answers: no permission would help.
        if (m_permissions.permissions().microphone == PermissionStatus::restricted &&
            std::find(missing.begin(), missing.end(), PermissionKind::microphone) != missing.end())
            return blockStart(L10n::localizedString("error.soundServerNotRunning"),
                              DictationFailureKind::microphoneUnavailable, "soundServerUnavailable",
                              missing);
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

    // Without a model the words would be recorded only to be thrown away.
    if (!coordinator().hasUsableModel(m_settings.settings().dictationModel))
        return blockStart(L10n::localizedString("dictationError.noBundledModel"),
                          DictationFailureKind::dictationModelMissing, "dictationModelMissing", {});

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
        " model=", rawValue(m_settings.settings().dictationModel),
        " localOnly=", m_settings.settings().localOnlyMode, " targetBefore=", m_targetApp.name));

    const double t3 = clock.uptime();
    coordinator().start(m_activeTriggerMode, m_activeAction);
    const double now = clock.uptime();
    hudLogger().info(concat("dictation coordinator start returned trace=", m_activeHUDTraceID,
                            " durationMs=", millisecondsSince(t3, now),
                            " totalStartMs=", millisecondsSince(preflightBegan, now)));

    m_analytics.track(
        dictationStartedEvent({m_activeAction, m_activeTriggerMode, m_activeEffectiveTriggerMode,
                               m_activeInputSource, m_settings.settings().dictationModel}));
    return true;
}

bool DictationControl::blockPermissionStart(const std::vector<PermissionKind>& missing) {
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
    m_analytics.track(dictationStartBlockedEvent({m_activeAction, m_activeTriggerMode,
                                                  m_activeEffectiveTriggerMode, m_activeInputSource,
                                                  m_settings.settings().dictationModel},
                                                 missing));
    return false;
}

bool DictationControl::blockStart(const std::string& message, DictationFailureKind failure,
                                  std::string_view reason,
                                  const std::vector<PermissionKind>& missing) {
    beginHUDRun();
    const std::string action(rawValue(m_activeAction.kind()));
    const std::string trigger(rawValue(m_activeTriggerMode));
    DiagnosticLog::dictation().error(concat("dictation blocked trace=", m_activeHUDTraceID,
                                            " reason=", reason, " action=", action,
                                            " trigger=", trigger));
    resetPendingShortcutGestureState();
    setPhase(DictationPhase::failed(message, failure));
    updateHUD();
    updateTrayIcon();
    const std::string code(analyticsCode(failure));
    trackDictationFailure(code, "preflight", std::nullopt, false, m_activeTriggerMode,
                          m_activeEffectiveTriggerMode);
    m_analytics.track(dictationStartBlockedEvent({m_activeAction, m_activeTriggerMode,
                                                  m_activeEffectiveTriggerMode, m_activeInputSource,
                                                  m_settings.settings().dictationModel},
                                                 missing, code));
    // The missing-model prompt waits for the user, as a permission prompt does: its Models
    // button would otherwise be gone before one has read the message.
    if (failure != DictationFailureKind::dictationModelMissing)
        resetFailureAfterDelay();
    return false;
}

bool DictationControl::startSelectedTextAction(const SelectedTextInput& input,
                                               std::int64_t permissionsMs, double preflightBegan) {
    // Its shortcut neither stops nor extends an action on selected text.
    m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
    m_activeInputSource = TextInputSource::selectedText;
    m_activeDictationStartedAt = m_clock.now();
    beginHUDRun();

    const std::int64_t chars = characterCount(input.text);
    hudLogger().info(concat("selected text action start trace=", m_activeHUDTraceID,
                            " action=", rawValue(m_activeAction.kind()),
                            " trigger=", rawValue(m_activeTriggerMode),
                            " effective=", m_activeEffectiveTriggerMode, " chars=", chars,
                            " permissionsMs=", permissionsMs,
                            " preflightMs=", millisecondsSince(preflightBegan, m_clock.uptime())));
    DiagnosticLog::ai().info(concat("selected text action started trace=", m_activeHUDTraceID,
                                    " action=", rawValue(m_activeAction.kind()),
                                    " target=", input.targetApp.name, " chars=", chars));
    coordinator().transformSelectedText(input, m_activeAction);
    m_analytics.track(selectedTextActionStartedEvent(
        {m_activeAction, m_activeTriggerMode, m_activeEffectiveTriggerMode, m_activeInputSource,
         m_settings.settings().dictationModel},
        input.text));
    return true;
}

// Every start and every refused start is a new run for the HUD's log lines.
void DictationControl::beginHUDRun() {
    m_activeHUDTraceID = makeUuid();
    m_hudUpdateSequence = 0;
    m_lastHUDUpdateLogUptime = 0;
    m_lastHUDAudioLevelLogUptime = 0;
    m_lastHUDAudioLevelUpdateUptime = 0;
}

void DictationControl::toggleDictationFromMenu() {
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

void DictationControl::shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime) {
    m_gestureEngine.shortcutPressed(shortcut, eventUptime);
}

void DictationControl::shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime) {
    m_gestureEngine.shortcutReleased(shortcut, eventUptime);
}

void DictationControl::shortcutChorded(const KeyboardShortcut& shortcut, double eventUptime) {
    m_gestureEngine.shortcutChorded(shortcut, eventUptime);
}

void DictationControl::resetPendingShortcutGestureState() {
    m_gestureEngine.resetPendingShortcutGestureState();
}

} // namespace tavren
