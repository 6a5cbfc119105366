#include "app/dictation/dictationintake.h"

#include "app/dictation/dictationanalytics.h"
#include "app/dictation/dictationcontrol.h"
#include "app/dictation/dictationrunanalytics.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "engine/desktop/selectedtextreader.h"
#include "engine/dictationcoordinator.h"
#include "engine/speech/modelerrors.h"
#include "platform/screenlockprobe.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace tavren {

namespace {

std::int64_t millisecondsSince(double from, double now) {
    return wholeMilliseconds(now - from);
}

std::int64_t delayMilliseconds(double from, double to) {
    return static_cast<std::int64_t>((to - from) * 1000.0);
}

bool isPastRecording(DictationPhase::Kind phase) {
    return phase == DictationPhase::Kind::transcribing ||
           phase == DictationPhase::Kind::processingAction ||
           phase == DictationPhase::Kind::inserting;
}

const Logger& hudLogger() {
    return DictationControl::hudLogger();
}

} // namespace

DictationIntake::DictationIntake(DictationIntakeHost& host, const SettingsModel& settings,
                                 PermissionsModel& permissions,
                                 FocusedSelectionReader readSelection, DictationRun& run,
                                 DictationRunAnalytics& analytics, const Clock& clock,
                                 Scheduler& mainQueue, AppBuild build, QObject* parent)
    : QObject(parent), m_host(host), m_settings(settings), m_permissions(permissions),
      m_readSelection(std::move(readSelection)), m_run(run), m_analytics(analytics), m_clock(clock),
      m_mainQueue(mainQueue), m_build(std::move(build)) {}

const std::vector<ShortcutConfiguration>& DictationIntake::shortcutConfigurations() const {
    return m_settings.settings().shortcutConfigurations;
}

bool DictationIntake::startDictation(const ShortcutConfiguration& configuration) {
    return startDictation(std::optional<ShortcutConfiguration>(configuration), std::nullopt);
}

void DictationIntake::stopAndCommit() {
    m_host.coordinator().stopAndCommit();
}

void DictationIntake::setSilenceStopEnabled(bool enabled) {
    if (m_host.isRecorderRunning())
        m_host.coordinator().setSilenceStopEnabled(enabled);
}

void DictationIntake::beginShortcutCapture() {
    m_gestureEngine.setShortcutCaptureIsActive(true);
    m_gestureEngine.resetShortcutGestureState();
    emit shortcutCaptureChanged(true);
}

void DictationIntake::beginEarlyRecording() {
    // A microphone known to be refused would only fail; the start says so if it comes.
    const PermissionStatus microphone = m_permissions.permissions().microphone;
    if (microphone == PermissionStatus::denied || microphone == PermissionStatus::restricted)
        return;
    // Nor is the microphone opened for a model that cannot transcribe: the start is refused.
    if (!m_host.coordinator().hasUsableModel(m_settings.settings().dictationModel))
        return;
    m_host.coordinator().beginEarlyRecording();
}

void DictationIntake::discardEarlyRecording() {
    // A start waiting for the selection takes the recording over, or drops it, once the
    // selection is known.
    if (m_selectionReadPending)
        return;
    m_host.coordinator().discardEarlyRecording();
}

// The dialog records keys only while it has the keyboard; pressed elsewhere, the shortcut would
// silently do nothing.
void DictationIntake::shortcutBlockedByCapture() {
    const auto phase = m_host.phase().kind();
    if (phase != DictationPhase::Kind::idle && phase != DictationPhase::Kind::failed)
        return;
    m_host.beginRun();
    hudLogger().info(
        concat("dictation start blocked reason=shortcutCaptureOpen trace=", m_run.traceID));
    m_host.presentStartFailure(
        DictationPhase::failed(LocalizedText::key("dictationError.shortcutCaptureOpen")));
    m_host.resetFailureAfterDelay();
}

// Said once the run that stood in the way has ended, unless that run ended in a failure of its
// own, which stays what the HUD shows.
void DictationIntake::shortcutBlockedByBusyRun() {
    if (m_host.phase().kind() != DictationPhase::Kind::idle)
        return;
    m_host.beginRun();
    hudLogger().info(
        concat("dictation start blocked reason=previousRunBusy trace=", m_run.traceID));
    m_host.presentStartFailure(
        DictationPhase::failed(LocalizedText::key("dictationError.previousRunBusy")));
    m_host.resetFailureAfterDelay();
}

void DictationIntake::endShortcutCapture() {
    m_gestureEngine.setShortcutCaptureIsActive(false);
    emit shortcutCaptureChanged(false);
}

bool DictationIntake::startDictation(const std::optional<ShortcutConfiguration>& configuration,
                                     std::optional<DictationTriggerMode> triggerMode) {
    // A second start while the first waits for the selection would start two runs.
    if (m_selectionReadPending) {
        hudLogger().info(
            concat("dictation start ignored reason=selectionReadPending trace=", m_run.traceID));
        return false;
    }
    const Clock& clock = m_clock;
    const double t0 = clock.uptime();
    hudLogger().info(concat("dictation preflight begin phase=", name(m_host.phase()),
                            " hasConfiguration=", configuration.has_value()));
    const double t1 = clock.uptime();
    m_permissions.refreshPermissions();
    const std::int64_t permissionsMs = millisecondsSince(t1, clock.uptime());

    const ShortcutAction action = configuration ? configuration->action : ShortcutAction();
    const DictationTriggerMode mode = triggerMode.value_or(
        configuration ? configuration->triggerMode : DictationTriggerMode::toggle);
    m_run.action = action;
    m_run.triggerMode = mode;
    m_run.effectiveTriggerMode = std::string(initialEffectiveTriggerMode(mode));
    m_run.inputSource = TextInputSource::dictation;

    // A text action this build has no service for could only fail once the user has spoken.
    if (!m_host.coordinator().canRunAction(action))
        return blockStart(L10n::localizedString("textActionError.backendUnavailable"),
                          DictationFailureKind::textActionFailed, "textActionUnavailable", {});

    if (action.kind() == ShortcutAction::Kind::dictate || !m_readSelection)
        return continueStart(configuration, std::nullopt, permissionsMs, t0);

    DiagnosticLog::ai().notice(
        concat("selected text preflight action=", rawValue(action.kind()), " isAIAction=", true));
    // The reader answers later; the run begins (or is refused) in its completion.
    m_selectionReadPending = true;
    const std::uint64_t generation = ++m_selectionReadGeneration;
    m_readSelection(std::string(kAppDesktopId), [self = QPointer<DictationIntake>(this),
                                                 configuration, permissionsMs, t0, generation](
                                                    std::optional<SelectedTextInput> candidate) {
        DictationIntake* const intake = self.data();
        if (!intake || intake->m_selectionReadGeneration != generation)
            return;
        intake->m_selectionReadPending = false;
        if (!intake->continueStart(configuration, candidate, permissionsMs, t0) || candidate)
            intake->m_host.coordinator().discardEarlyRecording();
    });
    return true;
}

bool DictationIntake::continueStart(const std::optional<ShortcutConfiguration>& configuration,
                                    const std::optional<SelectedTextInput>& candidate,
                                    std::int64_t permissionsMs, double preflightBegan) {
    const Clock& clock = m_clock;
    m_run.inputSource = candidate ? TextInputSource::selectedText : TextInputSource::dictation;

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
        m_run.inputSource == TextInputSource::dictation &&
        !m_gestureEngine.pressedShortcuts().contains(configuration->shortcut) &&
        m_run.action.kind() != ShortcutAction::Kind::dictate) {
        hudLogger().info(
            concat("dictation start dropped reason=holdReleased trace=", m_run.traceID));
        return false;
    }

    // Without a model the words would be recorded only to be thrown away. The refusal says what
    // is wrong with the file there: none, a damaged one or one that cannot be read.
    if (!m_host.coordinator().hasUsableModel(m_settings.settings().dictationModel))
        return blockStart(
            unusableModelError(m_settings.settings().dictationModel).localizedDescription,
            DictationFailureKind::dictationModelMissing, "dictationModelMissing", {});

    const std::string phaseBefore(name(m_host.phase()));
    m_gestureEngine.setActiveRecordingShortcutConfigurationID(
        configuration ? std::optional<std::string>(configuration->id) : std::nullopt);
    m_run.startedAt = clock.now();
    m_host.beginRun();

    hudLogger().info(
        concat("dictation start trace=", m_run.traceID, " action=", rawValue(m_run.action.kind()),
               " trigger=", rawValue(m_run.triggerMode), " effective=", m_run.effectiveTriggerMode,
               " phaseBefore=", phaseBefore, " permissionsMs=", permissionsMs,
               " preflightMs=", millisecondsSince(preflightBegan, clock.uptime())));
    DiagnosticLog::dictation().info(
        concat("dictation started trace=", m_run.traceID, " action=", rawValue(m_run.action.kind()),
               " trigger=", rawValue(m_run.triggerMode), " effective=", m_run.effectiveTriggerMode,
               " model=", rawValue(m_settings.settings().dictationModel), " localOnly=",
               m_settings.settings().localOnlyMode, " targetBefore=", m_host.targetApp().name));

    const double t3 = clock.uptime();
    m_host.coordinator().start(m_run.triggerMode, m_run.action);
    // An automatic shortcut released while its selection was being read was a tap: the run goes
    // on as a toggle one, and silence may end it.
    if (configuration && m_run.triggerMode == DictationTriggerMode::automatic &&
        !m_gestureEngine.pressedShortcuts().contains(configuration->shortcut)) {
        setActiveEffectiveTriggerMode(kEffectiveAutomaticToggle);
        setSilenceStopEnabled(true);
    }
    const double now = clock.uptime();
    hudLogger().info(concat("dictation coordinator start returned trace=", m_run.traceID,
                            " durationMs=", millisecondsSince(t3, now),
                            " totalStartMs=", millisecondsSince(preflightBegan, now)));

    m_analytics.started();
    return true;
}

bool DictationIntake::blockPermissionStart(const std::vector<PermissionKind>& missing) {
    const std::string code = primaryAnalyticsErrorCode(missing);
    const std::string signature = permissionSignature(missing);
    m_host.beginRun();
    const std::string action(rawValue(m_run.action.kind()));
    const std::string trigger(rawValue(m_run.triggerMode));
    hudLogger().info(concat("dictation blocked by permissions trace=", m_run.traceID,
                            " missing=", signature, " action=", action, " trigger=", trigger));
    // Told by the HUD's permission prompt: a notice, as every start refused with a message.
    DiagnosticLog::dictation().notice(concat("dictation blocked trace=", m_run.traceID,
                                             " reason=permissions missing=", signature,
                                             " action=", action, " trigger=", trigger));
    m_host.presentPermissionPrompt(missing);
    m_gestureEngine.resetPendingShortcutGestureState();
    m_analytics.failed(code, "preflight", std::nullopt, false, m_run.triggerMode,
                       m_run.effectiveTriggerMode, LogLevel::Notice);
    m_analytics.startBlocked(missing);
    return false;
}

bool DictationIntake::blockStart(const std::string& message, DictationFailureKind failure,
                                 std::string_view reason,
                                 const std::vector<PermissionKind>& missing) {
    m_host.beginRun();
    const std::string action(rawValue(m_run.action.kind()));
    const std::string trigger(rawValue(m_run.triggerMode));
    DiagnosticLog::dictation().notice(concat("dictation blocked trace=", m_run.traceID, " reason=",
                                             reason, " action=", action, " trigger=", trigger));
    m_gestureEngine.resetPendingShortcutGestureState();
    m_host.presentStartFailure(DictationPhase::failed(message, failure));
    const std::string code(analyticsCode(failure));
    m_analytics.failed(code, "preflight", std::nullopt, false, m_run.triggerMode,
                       m_run.effectiveTriggerMode, LogLevel::Notice);
    m_analytics.startBlocked(missing, code);
    // The missing-model prompt waits for the user, as a permission prompt does: its Models
    // button would otherwise be gone before one has read the message.
    if (failure != DictationFailureKind::dictationModelMissing)
        m_host.resetFailureAfterDelay();
    return false;
}

bool DictationIntake::startSelectedTextAction(const SelectedTextInput& input,
                                              std::int64_t permissionsMs, double preflightBegan) {
    // Its shortcut neither stops nor extends an action on selected text.
    m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
    m_run.inputSource = TextInputSource::selectedText;
    m_run.startedAt = m_clock.now();
    m_host.beginRun();

    const std::int64_t chars = characterCount(input.text);
    hudLogger().info(concat("selected text action start trace=", m_run.traceID, " action=",
                            rawValue(m_run.action.kind()), " trigger=", rawValue(m_run.triggerMode),
                            " effective=", m_run.effectiveTriggerMode, " chars=", chars,
                            " permissionsMs=", permissionsMs,
                            " preflightMs=", millisecondsSince(preflightBegan, m_clock.uptime())));
    DiagnosticLog::ai().info(concat("selected text action started trace=", m_run.traceID,
                                    " action=", rawValue(m_run.action.kind()),
                                    " target=", input.targetApp.name, " chars=", chars));
    m_host.coordinator().transformSelectedText(input, m_run.action);
    m_analytics.selectedTextActionStarted(input.text);
    return true;
}

void DictationIntake::toggleDictationFromMenu() {
    if (m_host.isRecorderRunning()) {
        m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
        m_host.coordinator().stopAndCommit();
        return;
    }
    if (m_quitting) {
        hudLogger().info("menu toggle ignored reason=quitting");
        return;
    }
    // A run being transcribed, processed or inserted is not recording, but a new start would
    // replace it and throw its text away.
    if (isPastRecording(m_host.phase().kind())) {
        hudLogger().info(concat("menu toggle ignored while pipeline active trace=", m_run.traceID,
                                " phase=", name(m_host.phase())));
        return;
    }
    startDictation(std::nullopt, DictationTriggerMode::toggle);
}

void DictationIntake::cancelDictationFlow(const std::string& source) {
    const bool recording = m_host.isRecorderRunning();
    const DictationPhase& phase = m_host.phase();
    hudLogger().info(concat("dictation cancel flow requested trace=", m_run.traceID, " source=",
                            source, " phase=", name(phase), " coordinatorRecording=", recording));
    DiagnosticLog::dictation().info(concat("dictation cancel requested trace=", m_run.traceID,
                                           " source=", source, " phase=", name(phase),
                                           " recording=", recording));
    m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
    m_gestureEngine.resetPendingShortcutGestureState();
    m_host.coordinator().cancel();
}

bool DictationIntake::dropPendingSelectionRead(std::string_view reason) {
    if (!m_selectionReadPending)
        return false;
    // The run has not begun: dropping the pending read is the whole cancel.
    hudLogger().info(concat("dictation start cancelled reason=", reason,
                            " phase=selectionRead trace=", m_run.traceID));
    m_selectionReadPending = false;
    ++m_selectionReadGeneration;
    m_host.coordinator().discardEarlyRecording();
    return true;
}

// The user typed a key chord on a shortcut's key (Right Ctrl+A, an AltGr character). Before any
// voice the run that press started was never wanted, so it goes like an Escape and takes its
// start sound along. Once it has heard voice it is a dictation under way and the other key a
// slip: the words are kept, in History only, since that key has already acted on the target.
void DictationIntake::handleChordedRun(bool early) {
    if (dropPendingSelectionRead("chord"))
        return;
    if (m_host.phase().kind() == DictationPhase::Kind::idle)
        return;
    if (!early && m_run.inputSource == TextInputSource::dictation &&
        m_host.coordinator().hasHeardVoice()) {
        hudLogger().info(concat("dictation kept from the target reason=chord trace=", m_run.traceID,
                                " phase=", name(m_host.phase())));
        m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
        m_host.coordinator().stopAndKeepInHistory();
        return;
    }
    cancelDictationFlow("chord");
    m_host.coordinator().stopStartSound();
}

bool DictationIntake::pressedAtLockedScreen(const KeyboardShortcut& shortcut, double eventUptime) {
    m_pressesAtLockedScreen.erase(shortcut);
    if (m_quitting) {
        m_pressesAtLockedScreen.insert(shortcut);
        hudLogger().info(concat("shortcut press ignored reason=quitting shortcut=",
                                shortcut.linuxDisplayName()));
        return true;
    }
    if (!m_screenLock)
        return false;
    switch (m_screenLock->stateAtPress(eventUptime)) {
    case ScreenLockState::unlocked:
        return false;
    case ScreenLockState::unknown:
        if (!std::exchange(m_lockStateUnknownLogged, true))
            hudLogger().notice("screen lock state unknown; shortcut presses are taken");
        return false;
    case ScreenLockState::locked:
        break;
    }
    m_pressesAtLockedScreen.insert(shortcut);
    hudLogger().info(concat("shortcut press ignored reason=screenLocked shortcut=",
                            shortcut.linuxDisplayName()));
    // The stop tap of a run the lock came into: the run ends as the lock ends it, its words in
    // History only, whether or not its own look at the lock has come yet.
    const auto phase = m_host.phase().kind();
    if (phase == DictationPhase::Kind::listening || isPastRecording(phase)) {
        m_gestureEngine.setActiveRecordingShortcutConfigurationID(std::nullopt);
        m_host.coordinator().stopAtScreenLock();
    }
    return true;
}

void DictationIntake::shortcutPressed(const KeyboardShortcut& shortcut, double eventUptime) {
    if (pressedAtLockedScreen(shortcut, eventUptime))
        return;
    m_gestureEngine.shortcutPressed(shortcut, eventUptime);
}

void DictationIntake::shortcutReleased(const KeyboardShortcut& shortcut, double eventUptime) {
    if (m_pressesAtLockedScreen.erase(shortcut) > 0)
        return;
    m_gestureEngine.shortcutReleased(shortcut, eventUptime);
}

void DictationIntake::shortcutChorded(const KeyboardShortcut& shortcut, double eventUptime) {
    if (m_pressesAtLockedScreen.contains(shortcut))
        return;
    m_gestureEngine.shortcutChorded(shortcut, eventUptime);
}

void DictationIntake::globalShortcutDidPress(const KeyboardShortcut& shortcut, double eventUptime) {
    const double calledAt = m_clock.uptime();
    m_mainQueue.post(guarded(this, [this, shortcut, eventUptime, calledAt] {
        hudLogger().info(
            concat("shortcut delegate press received shortcut=", shortcut.linuxDisplayName(),
                   " mainQueueDelayMs=", delayMilliseconds(calledAt, m_clock.uptime())));
        shortcutPressed(shortcut, eventUptime);
    }));
}

void DictationIntake::globalShortcutDidRelease(const KeyboardShortcut& shortcut,
                                               double eventUptime) {
    const double calledAt = m_clock.uptime();
    m_mainQueue.post(guarded(this, [this, shortcut, eventUptime, calledAt] {
        hudLogger().info(
            concat("shortcut delegate release received shortcut=", shortcut.linuxDisplayName(),
                   " mainQueueDelayMs=", delayMilliseconds(calledAt, m_clock.uptime())));
        shortcutReleased(shortcut, eventUptime);
    }));
}

void DictationIntake::globalShortcutDidChord(const KeyboardShortcut& shortcut, double eventUptime) {
    m_mainQueue.post(
        guarded(this, [this, shortcut, eventUptime] { shortcutChorded(shortcut, eventUptime); }));
}

void DictationIntake::globalShortcutDidCancelRecording() {
    const double calledAt = m_clock.uptime();
    m_mainQueue.post(guarded(this, [this, calledAt] {
        hudLogger().info(concat("shortcut delegate cancel received mainQueueDelayMs=",
                                delayMilliseconds(calledAt, m_clock.uptime())));
        if (shortcutCaptureIsActive() || !m_settings.settings().useEscapeToCancelRecording)
            return;
        if (dropPendingSelectionRead("escape"))
            return;
        if (m_host.phase().kind() == DictationPhase::Kind::idle)
            return;
        cancelDictationFlow("escape");
    }));
}

void DictationIntake::globalShortcutMonitorDidChangeRunningState(bool isRunning) {
    m_mainQueue.post(guarded(this, [this, isRunning] {
        m_shortcutMonitorIsRunning = isRunning;
        emit shortcutMonitorIsRunningChanged();
    }));
}

} // namespace tavren
