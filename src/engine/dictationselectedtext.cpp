// Text actions on the text selected in the focused application: no recording; the result
// replaces the selection, and a failure leaves the selection as it was.
#include "engine/dictationcoordinator.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/dictationlogging.h"
#include "engine/dictationpipelinetask.h"

namespace tavren {

void DictationCoordinator::transformSelectedText(const SelectedTextInput& input,
                                                 const ShortcutAction& action) {
    const auto& selectedText = input.text;
    const double startedAt = m_clock.uptime();
    cancelPendingPipeline();
    discardEarlyRecording();
    m_activeRunID = makeUuid();
    m_currentTarget = input.targetApp;
    m_currentAction = action;
    readRunField();

    const auto chars = characterCount(selectedText);
    hudLogger().info(concat("coordinator selected text action requested runID=", m_activeRunID,
                            " action=", rawValue(action.kind()), " chars=", chars));
    DiagnosticLog::ai().info(concat("selected text action started runID=", m_activeRunID,
                                    " action=", rawValue(action.kind()), " chars=", chars,
                                    " target=", m_currentTarget.name));

    reportTarget(m_currentTarget);
    reportTranscript(selectedText);
    reportAudioLevel(0);
    reportPhase(DictationPhase::processingAction());

    m_parts.effects->playShortcutActionSoundIfNeeded(m_settingsProvider());

    auto task = std::make_shared<PipelineTask>(m_activeRunID, action, std::nullopt);
    task->selectedText = selectedText;
    task->field = m_runField;
    m_pipelineTask = task;
    armScreenLockPoll();
    m_mainQueue.post(weakly([this, task] { processSelectedTextAndCommit(task); }));

    hudLogger().info(concat("coordinator selected text action queued runID=", m_activeRunID,
                            " totalMs=", uptimeMilliseconds(startedAt, m_clock.uptime())));
}

void DictationCoordinator::processSelectedTextAndCommit(const std::shared_ptr<PipelineTask>& task) {
    if (isStale(*task)) {
        hudLogger().info(concat("coordinator selected text pipeline cancelled runID=", task->runID,
                                " action=", rawValue(task->action.kind())));
        finishPipeline(task);
        return;
    }
    process(task, task->selectedText,
            [this, task](Result<TextActionResult, TextActionFailure> outcome) {
                didProcessSelectedText(task, std::move(outcome));
            });
}

void DictationCoordinator::didProcessSelectedText(
    const std::shared_ptr<PipelineTask>& task,
    Result<TextActionResult, TextActionFailure> outcome) {
    const auto action = rawValue(task->action.kind());
    if (isStale(*task) || (!outcome.ok() && outcome.error().isCancellation())) {
        hudLogger().info(concat("coordinator selected text pipeline cancelled runID=", task->runID,
                                " action=", action));
        finishPipeline(task);
        return;
    }

    if (!outcome.ok()) {
        DiagnosticLog::ai().error(concat("selected text action failed runID=", task->runID,
                                         " action=", action,
                                         " reason=", outcome.error().analyticsReason()));
        reportTranscript(task->selectedText);
        reportPhase(noChangeFailure(outcome.error(), task->action));
        finishPipeline(task);
        return;
    }

    const auto& result = *outcome;
    DictationHistoryEntry entry = newHistoryEntry(*task, task->selectedText);
    entry.finalText = result.text;
    entry.textActionProvider = result.provider;
    entry.textActionRoute = result.route;
    entry.inputSource = TextInputSource::selectedText;
    const DictationPerformanceMetrics metrics{std::nullopt, result.actionDurationMilliseconds,
                                              TextInputSource::selectedText};

    reportTranscript(result.text);
    commit(result.text, std::nullopt, task->runID, HistoryReport{entry, metrics, task->field});
    finishPipeline(task);
}

} // namespace tavren
