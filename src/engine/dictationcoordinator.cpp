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

void DictationCoordinator::readField(const std::shared_ptr<RunField>& field) {
    if (!field || field->hidesText || field->reading || !field->armed || !canStillAnswer(*field))
        return;
    field->reading = true;
    m_parts.inserter->readField(field->target, weakly([this, field](FieldReadout readout) {
                                    field->reading = false;
                                    fieldRead(field, readout);
                                }));
}

bool DictationCoordinator::inputSince(const RunField& field) const {
    const auto now = m_parts.inserter->userInputCount();
    return field.inputsAtStart && now && *now != *field.inputsAtStart;
}

bool DictationCoordinator::counts(RunField& field, const FieldReadout& readout) const {
    if (!inputSince(field)) {
        if (field.element.empty())
            field.element = readout.element;
        return true;
    }
    return !field.element.empty() && readout.element == field.element;
}

bool DictationCoordinator::canStillAnswer(const RunField& field) const {
    return !field.element.empty() || !inputSince(field);
}

PasteReading DictationCoordinator::pasteReadingOf(const RunField* field,
                                                  const FieldReadout& readout) const {
    if (readout.reading == FieldReading::hidesText)
        return PasteReading::hidesText;
    const bool ofRunsOwnElement = !field || !inputSince(*field) ||
                                  (!field->element.empty() && readout.element == field->element);
    return readout.reading == FieldReading::plain && ofRunsOwnElement
               ? PasteReading::plainOfRunsField
               : PasteReading::noStandIn;
}

namespace {

const char* fieldName(bool pasted) {
    return pasted ? "pasted field" : "run field";
}

} // namespace

void DictationCoordinator::fieldRead(const std::shared_ptr<RunField>& field,
                                     const FieldReadout& readout) {
    const bool own = counts(*field, readout);
    // A password field keeps the run's words out of History whichever element it is: the
    // focus may have gone there.
    if (readout.reading == FieldReading::hidesText ||
        (readout.reading == FieldReading::plain && own)) {
        fieldAnswered(field, readout.reading == FieldReading::hidesText);
        return;
    }
    if (field->hidesText)
        return; // the paste's reading answered meanwhile
    ++field->unanswered;
    if (readout.reading == FieldReading::plain)
        DiagnosticLog::dictation().info(concat(fieldName(field->pasted),
                                               " reading not counted runID=", field->runID,
                                               " reason=userInput"));
    else
        DiagnosticLog::dictation().info(
            concat(fieldName(field->pasted), " did not answer runID=", field->runID));
    if (!canStillAnswer(*field)) {
        fieldUnknowable(field);
        return;
    }
    std::vector<std::shared_ptr<RunField::Waiter>> ended;
    std::erase_if(field->waiting, [&ended](const auto& waiter) {
        if (!waiter->untilReadingEnds)
            return false;
        ended.push_back(waiter);
        return true;
    });
    for (const auto& waiter : ended) {
        if (!std::exchange(waiter->done, true))
            waiter->then(std::nullopt);
    }
    if (field->waiting.empty() || field->hidesText || field->readAgainScheduled)
        return;
    field->readAgainScheduled = true;
    m_mainQueue.postAfter(kFieldReadInterval, weakly([this, field] {
                              field->readAgainScheduled = false;
                              if (!field->waiting.empty())
                                  readField(field);
                          }));
}

void DictationCoordinator::fieldUnknowable(const std::shared_ptr<RunField>& field) {
    if (field->waiting.empty())
        return;
    DiagnosticLog::dictation().notice(
        concat(fieldName(field->pasted), " unknown runID=", field->runID, " reason=userInput"));
    for (const auto& waiter : std::exchange(field->waiting, {})) {
        if (!std::exchange(waiter->done, true))
            waiter->then(std::nullopt);
    }
}

void DictationCoordinator::fieldAnswered(const std::shared_ptr<RunField>& field, bool hidesText) {
    if (!field || field->hidesText)
        return;
    field->hidesText = hidesText;
    if (hidesText)
        DiagnosticLog::dictation().notice(
            concat(fieldName(field->pasted), " hides its text runID=", field->runID));
    else if (field->unanswered > 0)
        DiagnosticLog::dictation().info(concat(fieldName(field->pasted),
                                               " is plain runID=", field->runID,
                                               " unansweredReadings=", field->unanswered));
    for (const auto& waiter : std::exchange(field->waiting, {})) {
        if (!std::exchange(waiter->done, true))
            waiter->then(hidesText);
    }
}

void DictationCoordinator::armField(const std::shared_ptr<RunField>& field) {
    if (!field || field->armed)
        return;
    field->armed = true;
    for (const auto& waiter : field->waiting)
        armLimit(field, waiter);
    readField(field);
}

void DictationCoordinator::armLimit(const std::shared_ptr<RunField>& field,
                                    const std::shared_ptr<RunField::Waiter>& waiter) {
    if (waiter->untilReadingEnds || std::exchange(waiter->limitArmed, true))
        return;
    m_mainQueue.postAfter(kFieldAnswerLimit, weakly([field, waiter] {
                              if (std::exchange(waiter->done, true))
                                  return;
                              std::erase(field->waiting, waiter);
                              waiter->then(std::nullopt);
                          }));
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

// A quit keeps what the user has said: it waits, with the event loop running, for the run
// being transcribed to be pasted (where its target still has the focus), for the entries whose
// fields have not answered, and for the paste under way to end or be told. A recording under
// way stops now and is kept in History only: the user did not let go to have it pasted, and
// may have gone to quit from another window.
void DictationCoordinator::finishPending(double limit, std::function<void()> done) {
    discardEarlyRecording();
    if (isRecording()) {
        m_insertionWithheldRunID = m_activeRunID;
        m_withheldBy = Withheld::quit;
        DiagnosticLog::dictation().notice(
            concat("dictation stopped reason=quit runID=", m_activeRunID, " recording=true"));
        stopAndCommit();
    }
    m_quitting = true;
    const double deadline = m_clock.uptime() + limit;
    // A second request joins the wait under way, with its own (shorter) limit.
    auto wait = m_quitWait;
    if (!wait) {
        wait = std::make_shared<QuitWait>();
        wait->deadline = deadline;
        m_quitWait = wait;
    }
    wait->deadline = std::min(wait->deadline, deadline);
    wait->done.push_back(std::move(done));
    DiagnosticLog::dictation().info(
        concat("coordinator quit waits entries=", m_pendingEntries.size(), " pipeline=",
               m_pipelineTask != nullptr, " limitMs=", static_cast<long long>(limit * 1000)));
    if (wait->inserterAsked)
        askInserterToFinish(wait, limit); // hurried
    // From now on a field that never answers keeps no words out.
    decideEntries();
    m_mainQueue.postAfter(limit, weakly([this, wait] { quitLimitReached(wait); }));
    quitWaitProgressed();
}

void DictationCoordinator::askInserterToFinish(const std::shared_ptr<QuitWait>& wait,
                                               double limit) {
    wait->inserterAsked = true;
    m_parts.inserter->finishPending(limit, weakly([this, wait] {
                                        wait->pasteSettled = true;
                                        quitWaitProgressed();
                                    }));
}

void DictationCoordinator::quitWaitProgressed() {
    const auto wait = m_quitWait;
    if (!wait)
        return;
    // The paste is asked to end once the run has reached it: the inserter counts an insertion
    // as pending only from its own reading of the field on.
    if (m_pipelineTask || (m_insertionEnd && !m_insertionEnd->fieldTold))
        return;
    if (!wait->inserterAsked) {
        askInserterToFinish(wait, std::max(0.0, wait->deadline - m_clock.uptime()));
        if (m_quitWait != wait)
            return; // ended meanwhile
    }
    if (!m_pendingEntries.empty() || !wait->pasteSettled)
        return;
    auto done = std::move(wait->done);
    m_quitWait.reset();
    for (auto& each : done) {
        if (each)
            m_mainQueue.post(std::move(each));
    }
}

// By the limit, whatever still waits is decided: the quit must end.
void DictationCoordinator::quitLimitReached(const std::shared_ptr<QuitWait>& wait) {
    if (m_quitWait != wait)
        return;
    m_quitLimitPassed = true;
    if (m_pipelineTask)
        abandonPipelineAtQuit();
    if (!wait->inserterAsked)
        askInserterToFinish(wait, 0);
    decideEntries();
    wait->pasteSettled = true;
    quitWaitProgressed();
}

// A transcription that has not ended by the quit's limit (a large model on a slow machine)
// cannot hold the quit: it is stopped, and its recording deleted with it, as every recording
// is once its run ends. A text action that has not ended leaves the dictated words, which are
// kept in History as they were said.
void DictationCoordinator::abandonPipelineAtQuit() {
    const auto task = m_pipelineTask;
    const bool dictated = task->recording.has_value();
    if (dictated && !task->cleanedText.empty()) {
        DiagnosticLog::dictation().notice(
            concat("text action abandoned at quit runID=", task->runID, " kept=dictatedText"));
        keepUnlessHidden(task->runID, dictatedReport(*task, task->cleanedText));
    } else if (dictated) {
        DiagnosticLog::dictation().error(
            concat("transcription abandoned at quit runID=", task->runID, " recording=deleted"));
    } else {
        DiagnosticLog::ai().notice(
            concat("selected text action abandoned at quit runID=", task->runID));
    }
    task->deleteRecording(); // now, not once the stopped work answers: it may never
    cancel();
}

bool DictationCoordinator::targetStillFocused() const {
    if (m_currentTarget.window == 0)
        return false;
    return m_parts.targetLookup->focusedTarget(std::string(kAppDesktopId)).window ==
           m_currentTarget.window;
}

void DictationCoordinator::stopStartSound() {
    m_parts.effects->stopStartSound();
}

void DictationCoordinator::unloadDictationModel(DictationModelKind model) {
    m_parts.transcriber->unload(model, m_mainQueue);
}

void DictationCoordinator::reportPhase(const DictationPhase& phase) {
    if (onPhaseChange)
        onPhaseChange(phase);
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
