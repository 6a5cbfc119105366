#include "engine/dictationcoordinator.h"

#include "core/diagnosticlog.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "engine/dictationlogging.h"
#include "engine/dictationpipelinetask.h"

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
}

void DictationCoordinator::start(DictationTriggerMode triggerMode, const ShortcutAction& action) {
    const double startedAt = m_clock.uptime();
    const auto settings = m_settingsProvider();

    const double cancelStart = m_clock.uptime();
    cancelPendingPipeline();
    const auto cancelMs = uptimeMilliseconds(cancelStart, m_clock.uptime());

    m_activeRunID = makeUuid();
    hudLogger().info(concat("coordinator start requested runID=", m_activeRunID,
                            " action=", rawValue(action.kind()), " trigger=", rawValue(triggerMode),
                            " mute=", settings.muteWhileRecording,
                            " model=", rawValue(settings.dictationModel), " cancelMs=", cancelMs));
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
    const auto started = m_parts.recorder->start(
        settings, triggerMode, weakly([this](double level) { reportAudioLevel(level); }),
        weakly([this] { stopAndCommit(); }), weakly([this](const Error& error) {
            cancel();
            reportPhase(DictationPhase::failed(error.localizedDescription, failureKindFor(error)));
        }));
    const auto recorderMs = uptimeMilliseconds(stepStart, m_clock.uptime());
    if (!started.ok()) {
        handleRecorderStartFailure(settings, started.error());
        return;
    }

    hudLogger().info(concat("coordinator recorder started action=", rawValue(action.kind()),
                            " trigger=", rawValue(triggerMode), " targetMs=", targetMs,
                            " callbacksMs=", callbacksMs,
                            " effectsWillStartMs=", effectsWillStartMs, " recorderMs=", recorderMs,
                            " totalMs=", uptimeMilliseconds(startedAt, m_clock.uptime())));
    DiagnosticLog::dictation().info(
        concat("recorder started runID=", m_activeRunID, " target=", m_currentTarget.name,
               " bundle=", m_currentTarget.desktopId.value_or("unknown")));

    // The model loads, and the user's clipboard is saved, while the user speaks instead of
    // after the release.
    m_parts.transcriber->prepare(settings.dictationModel);
    m_parts.inserter->prepare(settings.restoreClipboard);

    stepStart = m_clock.uptime();
    m_parts.effects->recordingDidStart(settings);
    hudLogger().info(
        concat("coordinator recording effects didStart completed runID=", m_activeRunID,
               " durationMs=", uptimeMilliseconds(stepStart, m_clock.uptime()),
               " totalMs=", uptimeMilliseconds(startedAt, m_clock.uptime())));
}

void DictationCoordinator::handleRecorderStartFailure(const AppSettings& settings,
                                                      const Error& error) {
    dictationLogger().error(concat("Recorder failed to start: ", error.localizedDescription));
    DiagnosticLog::dictation().error(
        concat("recorder start failed runID=", m_activeRunID, " reason=", error.analyticsReason()));
    m_parts.recorder->resetAfterFailedStart(true);
    m_parts.effects->recordingDidFinish(settings, true);
    reportAudioLevel(0);
    reportPhase(DictationPhase::failed(error.localizedDescription, failureKindFor(error)));
}

void DictationCoordinator::stopAndCommit() {
    if (!m_parts.recorder->isRunning()) {
        hudLogger().info("coordinator stopAndCommit ignored: recorder not running");
        return;
    }
    hudLogger().info("coordinator stopAndCommit -> transcribing");
    DiagnosticLog::dictation().notice(
        concat("recording stopped runID=", m_activeRunID, " next=transcribing"));
    reportPhase(DictationPhase::transcribing());

    const auto settings = m_settingsProvider();
    auto recording = m_parts.recorder->stopAndReturnPath();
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
    m_pipelineTask = task;
    // Like an asynchronous task, the pipeline begins on a later turn of the main queue. Should
    // the job be dropped, the task's last reference deletes the recording.
    m_mainQueue.post(weakly([this, task] { transcribeAndCommit(task); }));
}

void DictationCoordinator::stopAndKeepInHistory() {
    const bool recording = m_parts.recorder->isRunning();
    if (!recording && !m_pipelineTask) {
        hudLogger().info("coordinator keep in history ignored: no run before insertion");
        return;
    }
    m_insertionWithheldRunID = m_activeRunID;
    DiagnosticLog::dictation().notice(concat("insertion withheld runID=", m_activeRunID,
                                             " reason=otherKeyPressed recording=", recording));
    if (recording)
        stopAndCommit();
}

void DictationCoordinator::setSilenceStopEnabled(bool enabled) {
    if (m_parts.recorder->isRunning())
        m_parts.recorder->setSilenceStopEnabled(enabled);
}

bool DictationCoordinator::hasHeardVoice() const {
    if (m_parts.recorder->isRunning())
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
    m_parts.recorder->cancel();
    m_parts.effects->recordingDidFinish(m_settingsProvider(), true);
    reportAudioLevel(0);
    reportTranscript({});
    reportPhase(DictationPhase::idle());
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
