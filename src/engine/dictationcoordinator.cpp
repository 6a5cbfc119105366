#include "engine/dictationcoordinator.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "engine/audio/dictationerror.h"
#include "engine/dictationlogging.h"
#include "engine/dictationpipelinetask.h"
#include "platform/screenlockprobe.h"

#include <algorithm>
#include <utility>

namespace tavren {

DictationCoordinator::DictationCoordinator(SettingsProvider settingsProvider,
                                           DictationCollaborators collaborators,
                                           Scheduler& mainQueue, const Clock& clock)
    : m_settingsProvider(std::move(settingsProvider)), m_parts(std::move(collaborators)),
      m_mainQueue(mainQueue), m_clock(clock), m_currentTarget(AppInfo::placeholder()),
      m_activeRunID(makeUuid()) {}

DictationCoordinator::~DictationCoordinator() {
    // Work still in flight holds its task; cancelling lets it end (and delete its recording)
    // without reporting to a coordinator that is gone.
    m_alive.reset();
    cancelPendingPipeline();
    if (m_parts.recorder && m_parts.recorder->isRunning())
        m_parts.recorder->cancel();
    // A field's waiters keep what they would decide, the field itself among it: let go of them.
    std::vector<std::shared_ptr<RunField>> fields{m_runField};
    if (m_insertionEnd)
        fields.push_back(m_insertionEnd->pasted);
    for (const auto& entry : m_pendingEntries) {
        fields.push_back(entry->history.field);
        fields.push_back(entry->history.pasted);
    }
    for (const auto& field : fields) {
        if (field)
            field->waiting.clear();
    }
}

void DictationCoordinator::cancelPendingPipeline() {
    if (m_pipelineTask) {
        m_pipelineTask->cancel();
        m_pipelineTask.reset();
    }
    if (m_insertionCompletion.isValid()) {
        m_insertionCompletion.cancel();
        m_insertionCompletion = {};
    }
    m_insertionEnd.reset();
    m_noVoiceCheck.cancel();
    m_noVoiceCheck = {};
    m_screenLockPoll.cancel();
    m_screenLockPoll = {};
}

namespace {

// Silence may end a recording in these modes from its start; an automatic one waits for its key.
bool stopsOnSilenceFromTheStart(DictationTriggerMode mode) {
    return mode != DictationTriggerMode::hold && mode != DictationTriggerMode::automatic;
}

} // namespace

Status DictationCoordinator::startRecorder(const AppSettings& settings,
                                           DictationTriggerMode triggerMode) {
    m_recordingBeganAt = m_clock.uptime();
    return m_parts.recorder->start(settings, triggerMode, weakly([this](double level) {
                                       if (!m_earlyRecording)
                                           reportAudioLevel(level);
                                   }),
                                   weakly([this] { recorderHeardSilence(); }),
                                   weakly([this](const Error& error) { recorderFailed(error); }));
}

void DictationCoordinator::recorderHeardSilence() {
    // An early recording asks only at its length limit or when its stream failed: the press it
    // was made for starts afresh, if it becomes a run.
    if (m_earlyRecording) {
        discardEarlyRecording();
        return;
    }
    stopAndCommit();
}

void DictationCoordinator::recorderFailed(const Error& error) {
    if (m_earlyRecording) {
        // No run has failed: a start made of the press opens its own recording and reports.
        DiagnosticLog::dictation().notice(
            concat("early recording failed reason=", error.analyticsReason()));
        discardEarlyRecording();
        return;
    }
    if (dictationErrorFrom(error) == DictationError::microphoneStopped && isRecording()) {
        // What was heard before is the user's: it goes on as at a release, and the run's end,
        // whichever it is, says that the rest was not heard.
        DiagnosticLog::dictation().notice(
            concat("recording ended: the microphone stopped runID=", m_activeRunID));
        m_microphoneStoppedRunID = m_activeRunID;
        stopAndCommit();
        return;
    }
    cancel();
    reportPhase(DictationPhase::failed(error.localizedDescription, failureKindFor(error)));
}

bool DictationCoordinator::isRecording() const {
    return !m_earlyRecording && m_parts.recorder->isRunning();
}

void DictationCoordinator::beginEarlyRecording() {
    if (m_parts.recorder->isRunning())
        return;
    const double startedAt = m_clock.uptime();
    // Silence ends nothing: the run made of it, if any, decides.
    const auto started = startRecorder(m_settingsProvider(), DictationTriggerMode::hold);
    if (!started.ok()) {
        // The start of a run reports it, if the press becomes one.
        DiagnosticLog::dictation().info(
            concat("early recording not started reason=", started.error().analyticsReason()));
        m_parts.recorder->resetAfterFailedStart(true);
        return;
    }
    m_earlyRecording = true;
    hudLogger().info(concat("coordinator early recording started durationMs=",
                            uptimeMilliseconds(startedAt, m_clock.uptime())));
}

void DictationCoordinator::discardEarlyRecording() {
    if (!m_earlyRecording)
        return;
    m_earlyRecording = false;
    m_parts.recorder->cancel();
    hudLogger().info("coordinator early recording discarded");
}

void DictationCoordinator::start(DictationTriggerMode triggerMode, const ShortcutAction& action) {
    const double startedAt = m_clock.uptime();
    const auto settings = m_settingsProvider();

    const double cancelStart = m_clock.uptime();
    cancelPendingPipeline();
    const auto cancelMs = uptimeMilliseconds(cancelStart, m_clock.uptime());
    // What the recorder has heard since the press becomes this run's.
    const bool adoptsEarlyRecording = m_earlyRecording && m_parts.recorder->isRunning();
    m_earlyRecording = false;

    m_activeRunID = makeUuid();
    hudLogger().info(concat("coordinator start requested runID=", m_activeRunID,
                            " action=", rawValue(action.kind()), " trigger=", rawValue(triggerMode),
                            " mute=", settings.muteWhileRecording,
                            " model=", rawValue(settings.dictationModel), " cancelMs=", cancelMs,
                            " earlyRecording=", adoptsEarlyRecording));
    DiagnosticLog::dictation().info(concat(
        "coordinator start runID=", m_activeRunID, " action=", rawValue(action.kind()),
        " trigger=", rawValue(triggerMode), " model=", rawValue(settings.dictationModel),
        " microphone=", settings.selectedInputDeviceUID ? "custom" : "system_default",
        " mute=", settings.muteWhileRecording, " pauseMedia=", settings.pauseMediaWhileRecording));

    double stepStart = m_clock.uptime();
    m_currentTarget =
        m_parts.targetLookup->focusedTarget(std::optional<std::string>(kAppDesktopId));
    const auto targetMs = uptimeMilliseconds(stepStart, m_clock.uptime());
    m_currentAction = action;

    stepStart = m_clock.uptime();
    reportTarget(m_currentTarget);
    reportTranscript({});
    reportAudioLevel(0);
    reportPhase(DictationPhase::listening());
    const auto callbacksMs = uptimeMilliseconds(stepStart, m_clock.uptime());

    stepStart = m_clock.uptime();
    m_parts.effects->recordingWillStart(settings);
    const auto effectsWillStartMs = uptimeMilliseconds(stepStart, m_clock.uptime());

    stepStart = m_clock.uptime();
    m_silenceStopEnabled = stopsOnSilenceFromTheStart(triggerMode);
    if (adoptsEarlyRecording) {
        m_parts.recorder->setSilenceStopEnabled(m_silenceStopEnabled);
    } else {
        const auto started = startRecorder(settings, triggerMode);
        if (!started.ok()) {
            handleRecorderStartFailure(settings, started.error());
            return;
        }
    }
    const auto recorderMs = uptimeMilliseconds(stepStart, m_clock.uptime());
    // The start sound is ours, not the speaker's.
    if (const double soundEnds = m_parts.effects->startSoundEndUptime(); soundEnds > 0)
        m_parts.recorder->ignoreVoiceUntil(soundEnds);
    armNoVoiceCheck();
    armScreenLockPoll();

    hudLogger().info(concat("coordinator recorder started action=", rawValue(action.kind()),
                            " trigger=", rawValue(triggerMode), " targetMs=", targetMs,
                            " callbacksMs=", callbacksMs,
                            " effectsWillStartMs=", effectsWillStartMs, " recorderMs=", recorderMs,
                            " totalMs=", uptimeMilliseconds(startedAt, m_clock.uptime())));
    DiagnosticLog::dictation().info(
        concat("recorder started runID=", m_activeRunID, " target=", m_currentTarget.name,
               " bundle=", m_currentTarget.desktopId.value_or("unknown")));

    // The model loads, the user's clipboard is saved and the field is read while the user
    // speaks instead of after the release.
    m_parts.transcriber->prepare(settings.dictationModel, m_mainQueue,
                                 weakly([this, runID = m_activeRunID](const Error& error) {
                                     modelLoadFailed(runID, error);
                                 }));
    m_parts.inserter->prepare(settings.restoreClipboard);
    readRunField();

    stepStart = m_clock.uptime();
    m_parts.effects->recordingDidStart(settings);
    hudLogger().info(
        concat("coordinator recording effects didStart completed runID=", m_activeRunID,
               " durationMs=", uptimeMilliseconds(stepStart, m_clock.uptime()),
               " totalMs=", uptimeMilliseconds(startedAt, m_clock.uptime())));
}

// Known at the start, the field decides every end of the run: a late key or a newer run may
// end it before the inserter ever looks at the field again. A reading that is not answered
// (the program is busy or stopped) leaves it unknown, never plain: it is read again at the
// release, at the paste and at the end.
void DictationCoordinator::readRunField() {
    m_runField = std::make_shared<RunField>();
    m_runField->target = m_currentTarget;
    m_runField->runID = m_activeRunID;
    m_runField->inputsAtStart = m_parts.inserter->userInputCount();
    readField(m_runField);
}

void DictationCoordinator::armNoVoiceCheck() {
    m_noVoiceCheck.cancel();
    m_noVoiceCheck = {};
    if (!m_silenceStopEnabled || !isRecording())
        return;
    const double wait = std::max(0.0, m_recordingBeganAt + kNoVoiceTimeout - m_clock.uptime());
    m_noVoiceCheck = m_mainQueue.postAfter(
        wait, weakly([this, runID = m_activeRunID] { checkForVoice(runID); }));
}

// Silence ends a recording only once it has heard voice. One that never has would stay open
// for good, and a word said near the microphone minutes later would be typed with no key
// pressed: it ends here, with nothing to transcribe.
void DictationCoordinator::checkForVoice(const std::string& runID) {
    m_noVoiceCheck = {};
    if (runID != m_activeRunID || !isRecording() || !m_silenceStopEnabled ||
        m_parts.recorder->hasDetectedVoice())
        return;
    hudLogger().info(concat("coordinator recording heard no voice runID=", m_activeRunID));
    DiagnosticLog::dictation().notice(
        concat("recording ended without voice runID=", m_activeRunID,
               " afterMs=", uptimeMilliseconds(m_recordingBeganAt, m_clock.uptime())));
    m_activeRunID = makeUuid();
    m_parts.recorder->cancel();
    m_parts.effects->recordingDidFinish(m_settingsProvider(), true);
    reportAudioLevel(0);
    reportTranscript({});
    reportPhase(DictationPhase::failed(LocalizedText::key("dictationError.nothingHeard"),
                                       DictationFailureKind::nothingHeard));
}

// A model that does not load would lose the words spoken meanwhile: the recording ends now, with
// the model's error, instead of at the release.
void DictationCoordinator::modelLoadFailed(const std::string& runID, const Error& error) {
    if (runID != m_activeRunID || !isRecording())
        return;
    DiagnosticLog::dictation().error(concat("recording ended: model load failed runID=",
                                            m_activeRunID, " reason=", error.analyticsReason()));
    m_activeRunID = makeUuid();
    m_noVoiceCheck.cancel();
    m_noVoiceCheck = {};
    m_parts.recorder->cancel();
    m_parts.effects->recordingDidFinish(m_settingsProvider(), true);
    reportAudioLevel(0);
    reportTranscript({});
    reportPhase(DictationPhase::failed(error));
}

void DictationCoordinator::handleRecorderStartFailure(const AppSettings& settings,
                                                      const Error& error) {
    const LogLevel level = isMicrophoneUnavailable(error) ? LogLevel::Notice : LogLevel::Error;
    dictationLogger().log(level, concat("Recorder failed to start: ", error.localizedDescription));
    DiagnosticLog::dictation().log(level, concat("recorder start failed runID=", m_activeRunID,
                                                 " reason=", error.analyticsReason()));
    m_parts.recorder->resetAfterFailedStart(true);
    m_parts.effects->recordingDidFinish(settings, true);
    reportAudioLevel(0);
    reportPhase(DictationPhase::failed(error.localizedDescription, failureKindFor(error)));
}

void DictationCoordinator::stopAndCommit() {
    if (!isRecording()) {
        hudLogger().info("coordinator stopAndCommit ignored: recorder not running");
        return;
    }
    hudLogger().info("coordinator stopAndCommit -> transcribing");
    DiagnosticLog::dictation().notice(
        concat("recording stopped runID=", m_activeRunID, " next=transcribing"));
    reportPhase(DictationPhase::transcribing());
    m_noVoiceCheck.cancel();
    m_noVoiceCheck = {};

    const auto settings = m_settingsProvider();
    auto recording = m_parts.recorder->stopAndReturnPath();
    const std::optional<Error> failure = recording ? std::nullopt : m_parts.recorder->stopFailure();
    if (failure) {
        // Let go before the microphone opened (a sound server slow or hung): nothing was
        // recorded, and the user is told so, as when the opening fails while the key is held.
        DiagnosticLog::dictation().notice(
            concat("recording stopped before the microphone opened runID=", m_activeRunID,
                   " reason=", failure->analyticsReason()));
        m_parts.effects->recordingDidFinish(settings, true);
        reportAudioLevel(0);
        reportTranscript({});
        reportPhase(
            DictationPhase::failed(failure->localizedDescription, failureKindFor(*failure)));
        return;
    }
    if (!recording) {
        hudLogger().error("coordinator recorder returned no audio URL");
        DiagnosticLog::dictation().error(
            concat("recording stopped without audio runID=", m_activeRunID));
        m_parts.effects->recordingDidFinish(settings, false);
        reportAudioLevel(0);
        reportTranscript({});
        reportPhase(DictationPhase::idle());
        return;
    }

    m_parts.effects->recordingDidFinish(settings, false);
    const auto fileName = recording->filename().string();
    hudLogger().info(concat("coordinator audio ready runID=", m_activeRunID, " action=",
                            rawValue(m_currentAction.kind()), " urlLastPath=", fileName));
    DiagnosticLog::dictation().notice(concat("audio ready runID=", m_activeRunID, " action=",
                                             rawValue(m_currentAction.kind()), " file=", fileName));

    if (m_pipelineTask)
        m_pipelineTask->cancel();
    auto task =
        std::make_shared<PipelineTask>(m_activeRunID, m_currentAction, std::move(recording));
    task->speechSamples = m_parts.recorder->takeSpeechSamples();
    task->field = m_runField;
    m_pipelineTask = task;
    // Not answered so far: the field is read again now that the user has let go.
    readField(m_runField);
    // Like an asynchronous task, the pipeline begins on a later turn of the main queue. Should
    // the job be dropped, the task's last reference deletes the recording.
    m_mainQueue.post(weakly([this, task] { transcribeAndCommit(task); }));
}

void DictationCoordinator::stopAndKeepInHistory() {
    const bool recording = isRecording();
    if (!recording && !m_pipelineTask) {
        hudLogger().info("coordinator keep in history ignored: no run before insertion");
        return;
    }
    m_insertionWithheldRunID = m_activeRunID;
    m_withheldBy = Withheld::otherKeyPressed;
    DiagnosticLog::dictation().notice(concat("insertion withheld runID=", m_activeRunID,
                                             " reason=otherKeyPressed recording=", recording));
    if (recording)
        stopAndCommit();
}

// A locked screen's user may not be the one who spoke, and whatever the run would paste goes to
// the locker, or waits on the clipboard of a session nobody may use now: the words said before
// the lock are kept in History only.
bool DictationCoordinator::stopAtScreenLock() {
    if (!isBeforeInsertion())
        return false;
    if (m_insertionWithheldRunID == m_activeRunID)
        return true; // another key withheld it already; the end says so
    const bool recording = isRecording();
    m_insertionWithheldRunID = m_activeRunID;
    m_withheldBy = Withheld::screenLocked;
    m_screenLockPoll.cancel();
    m_screenLockPoll = {};
    DiagnosticLog::dictation().notice(concat(
        "dictation stopped reason=screenLocked runID=", m_activeRunID, " recording=", recording));
    if (recording)
        stopAndCommit();
    return true;
}

bool DictationCoordinator::screenIsLocked() const {
    return m_screenLock && m_screenLock->stateNow() == ScreenLockState::locked;
}

// X round trips only (the probe asks the X server for a grab that is never taken): cheap
// enough to ask four times a second while a run records, transcribes or processes.
void DictationCoordinator::armScreenLockPoll() {
    m_screenLockPoll.cancel();
    m_screenLockPoll = {};
    if (!m_screenLock || !isBeforeInsertion())
        return;
    m_screenLockPoll = m_mainQueue.postAfter(kScreenLockPollInterval, weakly([this] {
                                                 m_screenLockPoll = {};
                                                 pollScreenLock();
                                             }));
}

void DictationCoordinator::pollScreenLock() {
    if (!isBeforeInsertion() || m_insertionWithheldRunID == m_activeRunID)
        return;
    if (screenIsLocked()) {
        stopAtScreenLock();
        return;
    }
    armScreenLockPoll();
}

void DictationCoordinator::setSilenceStopEnabled(bool enabled) {
    if (!isRecording())
        return;
    m_parts.recorder->setSilenceStopEnabled(enabled);
    m_silenceStopEnabled = enabled;
    armNoVoiceCheck();
}

bool DictationCoordinator::hasHeardVoice() const {
    if (isRecording())
        return m_parts.recorder->hasDetectedVoice();
    // A recorded run's task holds its recording until the pipeline ends; a selected-text run's
    // has none.
    return m_pipelineTask && m_pipelineTask->recording.has_value();
}

void DictationCoordinator::cancel() {
    const bool recorderRunning = m_parts.recorder->isRunning();
    const bool pipelineActive = m_pipelineTask != nullptr;
    hudLogger().info(concat("coordinator cancel requested runID=", m_activeRunID,
                            " recorderRunning=", recorderRunning,
                            " pipelineActive=", pipelineActive));
    DiagnosticLog::dictation().info(concat("coordinator cancel runID=", m_activeRunID,
                                           " recorderRunning=", recorderRunning,
                                           " pipelineActive=", pipelineActive));
    cancelPendingPipeline();
    m_activeRunID = makeUuid();
    m_earlyRecording = false;
    m_parts.recorder->cancel();
    m_parts.effects->recordingDidFinish(m_settingsProvider(), true);
    reportAudioLevel(0);
    reportTranscript({});
    reportPhase(DictationPhase::idle());
    quitWaitProgressed();
}

void DictationCoordinator::stopStartSound() {
    m_parts.effects->stopStartSound();
}

void DictationCoordinator::unloadDictationModel(DictationModelKind model) {
    m_parts.transcriber->unload(model, m_mainQueue);
}

void DictationCoordinator::reportPhase(const DictationPhase& phase) {
    // The end of a run whose microphone stopped says so, whichever end it is; a cancel or a new
    // run has replaced the run id before it reports.
    const bool ends = phase.kind() == DictationPhase::Kind::idle || phase.isFailed();
    const bool microphoneStopped =
        ends && !m_microphoneStoppedRunID.empty() && m_microphoneStoppedRunID == m_activeRunID;
    if (microphoneStopped)
        m_microphoneStoppedRunID.clear();
    if (onPhaseChange)
        onPhaseChange(microphoneStopped ? microphoneStoppedEnd(phase) : phase);
}

void DictationCoordinator::reportTarget(const AppInfo& target) {
    if (onTargetChange)
        onTargetChange(target);
}

void DictationCoordinator::reportTranscript(const std::string& text) {
    if (onTranscriptChange)
        onTranscriptChange(text);
}

void DictationCoordinator::reportAudioLevel(double level) {
    if (onAudioLevelChange)
        onAudioLevelChange(level);
}

void DictationCoordinator::reportHistoryEntry(const DictationHistoryEntry& entry,
                                              const DictationPerformanceMetrics& metrics) {
    if (onHistoryEntry)
        onHistoryEntry(entry, metrics);
}

void DictationCoordinator::reportFinishInsertion(const std::string& text) {
    if (onFinishInsertion)
        onFinishInsertion(text);
}

} // namespace tavren
