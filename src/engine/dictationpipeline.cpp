// The work after recording: transcription, cleaning, the text action, the history entry,
// insertion and the return to rest.
#include "engine/dictationcoordinator.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/dictationlogging.h"
#include "engine/dictationpipelinetask.h"

#include <QList>
#include <QString>

namespace tavren {

namespace {

constexpr std::string_view kBlankAudioMarker = "[BLANK_AUDIO]";

std::string removingBlankAudioMarkers(const std::string& text) {
    // The marker is ASCII, so a byte-wise case-insensitive search cannot split a character.
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool matches = i + kBlankAudioMarker.size() <= text.size();
        for (std::size_t k = 0; matches && k < kBlankAudioMarker.size(); ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            matches = std::toupper(c) == static_cast<unsigned char>(kBlankAudioMarker[k]);
        }
        if (matches) {
            i += kBlankAudioMarker.size();
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

bool isBlank(QChar c) {
    return c.isSpace();
}
template <typename Predicate> QString trimming(const QString& text, Predicate drop) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && drop(text.at(first)))
        ++first;
    while (last > first && drop(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// Judged by code point, so that emoji and other symbols outside the basic plane count as symbols.
bool onlyBlanksPunctuationOrSymbols(const QString& text) {
    for (const auto code : text.toUcs4()) {
        if (!QChar::isSpace(code) && !QChar::isPunct(code) && !QChar::isSymbol(code))
            return false;
    }
    return true;
}

} // namespace

std::string DictationCoordinator::cleanTranscript(const std::string& text) {
    const auto trimmedText = trimming(QString::fromStdString(text), isBlank).toStdString();
    const auto withoutMarkers = QString::fromStdString(removingBlankAudioMarkers(trimmedText));
    if (onlyBlanksPunctuationOrSymbols(withoutMarkers))
        return {};
    return trimming(withoutMarkers, isBlank).toStdString();
}

bool DictationCoordinator::isStale(const PipelineTask& task) const {
    return task.isCancelled() || task.runID != m_activeRunID;
}

void DictationCoordinator::pipelineCancelled(const PipelineTask& task) {
    hudLogger().info(concat("coordinator pipeline cancelled runID=", task.runID,
                            " action=", rawValue(task.action.kind())));
}

void DictationCoordinator::finishPipeline(const std::shared_ptr<PipelineTask>& task) {
    task->deleteRecording();
    if (task->runID == m_activeRunID && m_pipelineTask == task) {
        m_pipelineTask.reset();
        quitWaitProgressed();
    }
}

DictationHistoryEntry DictationCoordinator::newHistoryEntry(const PipelineTask& task,
                                                            std::string originalText) const {
    DictationHistoryEntry entry;
    entry.id = makeUuid();
    entry.createdAt = m_clock.now();
    entry.action = task.action;
    entry.targetAppName = m_currentTarget.name;
    entry.targetDesktopId = m_currentTarget.desktopId;
    entry.originalText = std::move(originalText);
    return entry;
}

DictationCoordinator::HistoryReport
DictationCoordinator::dictatedReport(const PipelineTask& task, std::string finalText) const {
    DictationHistoryEntry entry = newHistoryEntry(task, task.cleanedText);
    entry.dictationModel = task.model;
    entry.inputSource = TextInputSource::dictation;
    entry.finalText = std::move(finalText);
    DictationPerformanceMetrics metrics{task.transcriptionMilliseconds, std::nullopt,
                                        TextInputSource::dictation};
    return HistoryReport{std::move(entry), metrics, task.field, nullptr};
}

void DictationCoordinator::transcribeAndCommit(const std::shared_ptr<PipelineTask>& task) {
    const auto settings = m_settingsProvider();
    task->model = settings.dictationModel;
    task->transcriptionStart = m_clock.now();
    if (isStale(*task)) {
        pipelineCancelled(*task);
        finishPipeline(task);
        return;
    }
    const auto action = rawValue(task->action.kind());
    const auto model = rawValue(task->model);
    hudLogger().info(concat("coordinator transcription begin runID=", task->runID,
                            " action=", action, " model=", model));
    DiagnosticLog::transcription().notice(
        concat("transcription begin runID=", task->runID, " action=", action, " model=", model));
    m_parts.transcriber->transcribe(*task->recording, std::move(task->speechSamples), task->model,
                                    task->stop.get_token(), m_mainQueue,
                                    weakly([this, task](Result<std::string> transcript) {
                                        didTranscribe(task, std::move(transcript));
                                    }));
}

void DictationCoordinator::didTranscribe(const std::shared_ptr<PipelineTask>& task,
                                         Result<std::string> transcript) {
    if (!transcript.ok()) {
        const auto& error = transcript.error();
        if (error.isCancellation() || task->isCancelled()) {
            pipelineCancelled(*task);
        } else {
            dictationLogger().error(
                concat("Transcription or insertion pipeline failed: ", error.localizedDescription));
            DiagnosticLog::dictation().error(concat("pipeline failed runID=", task->runID,
                                                    " action=", rawValue(task->action.kind()),
                                                    " reason=", error.analyticsReason()));
            // The run id is checked with the task: a superseded run's task is always cancelled.
            if (task->runID == m_activeRunID) {
                reportAudioLevel(0);
                reportPhase(DictationPhase::failed(error));
            }
        }
        finishPipeline(task);
        return;
    }

    task->cleanedText = cleanTranscript(*transcript);
    if (isStale(*task)) {
        pipelineCancelled(*task);
        finishPipeline(task);
        return;
    }
    task->transcriptionMilliseconds = millisecondsBetween(task->transcriptionStart, m_clock.now());
    const auto cleanedChars = characterCount(task->cleanedText);
    hudLogger().info(concat("coordinator transcription end runID=", task->runID, " durationMs=",
                            task->transcriptionMilliseconds, " cleanedLength=", cleanedChars));
    DiagnosticLog::transcription().notice(concat("transcription end runID=", task->runID,
                                                 " durationMs=", task->transcriptionMilliseconds,
                                                 " cleanedChars=", cleanedChars));

    if (task->cleanedText.empty()) {
        // Nobody spoke words (a cough, a breath): the run ends quietly, no error of anyone's.
        hudLogger().info("coordinator transcription produced empty text");
        DiagnosticLog::transcription().notice(concat("transcription empty runID=", task->runID));
        reportAudioLevel(0);
        reportTranscript({});
        reportPhase(DictationPhase::idle());
        finishPipeline(task);
        return;
    }

    reportTranscript(task->cleanedText);
    process(task, task->cleanedText,
            [this, task](Result<TextActionResult, TextActionFailure> outcome) {
                didProcess(task, std::move(outcome));
            });
}

void DictationCoordinator::process(
    const std::shared_ptr<PipelineTask>& task, const std::string& text,
    std::function<void(Result<TextActionResult, TextActionFailure>)> then) {
    if (task->action.kind() == ShortcutAction::Kind::dictate) {
        then(TextActionResult{text, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        return;
    }
    reportPhase(DictationPhase::processingAction());
    m_parts.textActions->process(text, task->action, task->stop.get_token(), m_mainQueue,
                                 weakly(std::move(then)));
}

void DictationCoordinator::didProcess(const std::shared_ptr<PipelineTask>& task,
                                      Result<TextActionResult, TextActionFailure> outcome) {
    if (isStale(*task) || (!outcome.ok() && outcome.error().isCancellation())) {
        pipelineCancelled(*task);
        finishPipeline(task);
        return;
    }

    if (outcome.ok()) {
        const auto& result = *outcome;
        HistoryReport report = dictatedReport(*task, result.text);
        report.entry.textActionProvider = result.provider;
        report.entry.textActionRoute = result.route;
        report.metrics.actionDurationMilliseconds = result.actionDurationMilliseconds;
        reportTranscript(result.text);
        commit(result.text, std::nullopt, task->runID, std::move(report));
    } else {
        // The dictated text still reaches the target; the failure shows once it is in.
        reportTranscript(task->cleanedText);
        DiagnosticLog::ai().error(concat("text action fallback to original runID=", task->runID,
                                         " action=", rawValue(task->action.kind()),
                                         " reason=", outcome.error().analyticsReason()));
        commit(task->cleanedText, fallbackFailure(outcome.error(), task->action), task->runID,
               dictatedReport(*task, task->cleanedText));
    }
    finishPipeline(task);
}

void DictationCoordinator::commit(const std::string& text,
                                  std::optional<DictationPhase> followupFailure,
                                  const std::string& runID, std::optional<HistoryReport> history) {
    if (runID != m_activeRunID) {
        if (history)
            keepUnlessHidden(runID, std::move(*history));
        hudLogger().info(concat("coordinator commit skipped stale runID=", runID));
        return;
    }
    // The lock came after the last look (or no look was made): nothing goes to the locker.
    if (runID != m_insertionWithheldRunID && screenIsLocked()) {
        m_insertionWithheldRunID = runID;
        m_withheldBy = Withheld::screenLocked;
        DiagnosticLog::dictation().notice(
            concat("dictation stopped reason=screenLocked runID=", runID, " recording=false"));
    }
    // Quitting, the text goes only where the user left it: into the target that has the focus
    // still, not into a window the user went to for the quit.
    if (runID != m_insertionWithheldRunID && m_quitting && !targetStillFocused()) {
        m_insertionWithheldRunID = runID;
        m_withheldBy = Withheld::quit;
        DiagnosticLog::dictation().notice(
            concat("insertion withheld runID=", runID, " reason=quitTargetNotFocused"));
    }
    if (runID == m_insertionWithheldRunID)
        withholdInsertion(runID, text, std::move(history));
    else
        insertText(text, std::move(followupFailure), runID, std::move(history));
}

void DictationCoordinator::withholdInsertion(const std::string& runID, const std::string& text,
                                             std::optional<HistoryReport> history) {
    // Another key has reached the target meanwhile, the screen was locked, or the application
    // quits: the text is in History only, unless the field hides it, and the run's end says
    // which.
    const Withheld why = m_withheldBy;
    DiagnosticLog::dictation().notice(concat("insertion skipped runID=", runID, " reason=",
                                             why == Withheld::screenLocked ? "screenLocked"
                                             : why == Withheld::quit       ? "quit"
                                                                           : "otherKeyPressed",
                                             " chars=", characterCount(text)));
    reportAudioLevel(0);
    reportTranscript({});
    auto field = history ? history->field : nullptr;
    if (history)
        keepUnlessHidden(runID, std::move(*history));
    if (why == Withheld::quit) {
        reportPhase(DictationPhase::idle()); // nobody is left to read a message
        return;
    }
    const bool locked = why == Withheld::screenLocked;
    // The end waits for the reading under way, not for the History entry's whole limit.
    whenFieldRead(field, weakly([this, runID, locked](std::optional<bool> hidesText) {
                      if (runID != m_activeRunID)
                          return;
                      if (locked)
                          reportPhase(!hidesText   ? screenLockedUnknownFieldWithheldFailure()
                                      : *hidesText ? screenLockedHiddenTextWithheldFailure()
                                                   : screenLockedWithheldFailure());
                      else
                          reportPhase(!hidesText   ? unknownFieldWithheldFailure()
                                      : *hidesText ? hiddenTextWithheldFailure()
                                                   : insertionWithheldFailure());
                  }));
}

void DictationCoordinator::insertText(const std::string& text,
                                      std::optional<DictationPhase> followupFailure,
                                      const std::string& runID,
                                      std::optional<HistoryReport> history) {
    const auto settings = m_settingsProvider();
    reportPhase(DictationPhase::inserting());
    DiagnosticLog::dictation().notice(
        concat("insertion started runID=", runID, " target=", m_currentTarget.name,
               " bundle=", m_currentTarget.desktopId.value_or("unknown"),
               " chars=", characterCount(text), " restoreClipboard=", settings.restoreClipboard,
               " followupFailure=", followupFailure.has_value()));
    // A field already known to hide its text: the copy is marked and taken back at once.
    const bool fieldHidesText =
        history && history->field && history->field->hidesText.value_or(false);
    InsertionReports reports;
    // Whether the text is in History, for a failure that tells the user where to find it.
    auto inHistory = std::make_shared<bool>(false);
    // The entry waits for the readings of the run's field and of the element the paste went
    // into (historydecision.h). The paste reads the run's field too (its target's window,
    // with the focus), so its answer counts as one when it is of the run's own element or no
    // key or click has come since the start; a plain answer waits for an earlier reading
    // still under way, which may tell a password.
    //
    // The words went where the paste put them, though: the user may have clicked into the next
    // field (a sign-in form's password), and a field may turn into a password field as the
    // text goes in. So the element the paste went into is read again once the paste's outcome
    // is known, and the entry waits for that too; only where the paste's own reading answered
    // plain about the run's own element does that reading stand when none after it answers.
    auto pasted = std::make_shared<RunField>();
    pasted->target = m_currentTarget;
    pasted->runID = runID;
    pasted->pasted = true;
    pasted->armed = false;
    const auto runField = history ? history->field : nullptr;
    std::shared_ptr<PendingEntry> entry;
    if (history) {
        history->pasted = pasted;
        entry = keepUnlessHidden(runID, std::move(*history), inHistory);
    }
    // The reading and the outcome may be told in either order; the field is read after both.
    struct PasteProgress {
        bool fieldTold = false;
        bool outcomeKnown = false;
    };
    auto progress = std::make_shared<PasteProgress>();
    // The run ends once the paste's outcome is known, and not before the completion delay: a
    // paste that did not go in is never shown as done, and a press waiting for the run's end
    // sees how it ended.
    auto end = std::make_shared<InsertionEnd>();
    end->followupFailure = std::move(followupFailure);
    end->inHistory = inHistory;
    end->pasted = pasted;
    m_insertionEnd = end;
    reports.onField =
        weakly([this, pasted, progress, runField, entry,
                weakEnd = std::weak_ptr<InsertionEnd>(end)](const FieldReadout& readout) {
            if (const auto told = weakEnd.lock())
                told->fieldTold = true;
            const FieldReading reading = readout.reading;
            if (reading == FieldReading::hidesText ||
                (reading == FieldReading::plain && runField && !runField->reading &&
                 counts(*runField, readout)))
                fieldAnswered(runField, reading == FieldReading::hidesText);
            if (reading != FieldReading::hidesText) {
                pasted->element = readout.element;
                pasted->inputsAtStart = m_parts.inserter->userInputCount();
                progress->fieldTold = true;
                if (progress->outcomeKnown)
                    armField(pasted);
            }
            if (entry)
                pasteRead(entry, pasteReadingOf(runField.get(), readout));
            quitWaitProgressed();
        });
    reports.onPasteDone = weakly([this, runID, end, progress](std::optional<InsertionFailure> why) {
        if (end->outcomeKnown)
            return;
        end->outcomeKnown = true;
        end->failure = why;
        progress->outcomeKnown = true;
        if (progress->fieldTold)
            armField(end->pasted);
        if (why) {
            const char* reason = "pasteNotPosted";
            switch (*why) {
            case InsertionFailure::keyboardHeldByTavren:
                reason = "keyboardHeldByTavren";
                break;
            case InsertionFailure::keyboardHeld:
                reason = "keyboardHeld";
                break;
            case InsertionFailure::screenLocked:
                reason = "screenLocked";
                break;
            case InsertionFailure::pasteNotRead:
                reason = "pasteNotRead";
                break;
            case InsertionFailure::clipboardRefused:
                reason = "clipboardRefused";
                break;
            case InsertionFailure::clipboardTakenOver:
                reason = "clipboardTakenOver";
                break;
            case InsertionFailure::pasteNotPosted:
                break;
            }
            // A keyboard another program held, a target that did not take the text: handled,
            // the text waits on the clipboard. Only a chord or clipboard that failed is an error.
            const auto line = concat("insertion paste failed runID=", runID, " reason=", reason);
            if (*why == InsertionFailure::pasteNotPosted ||
                *why == InsertionFailure::clipboardRefused)
                DiagnosticLog::dictation().error(line);
            else
                DiagnosticLog::dictation().notice(line);
        }
        if (end->due)
            endInsertion(runID, end);
    });
    m_parts.inserter->insert(text, m_currentTarget, settings.restoreClipboard,
                             settings.addSpacingAroundDictatedText, std::move(reports),
                             fieldHidesText);
    reportFinishInsertion(text);

    if (m_insertionCompletion.isValid())
        m_insertionCompletion.cancel();
    m_insertionCompletion = m_mainQueue.postAfter(
        kInsertionCompletionDelay, weakly([this, runID, end] {
            if (runID != m_activeRunID || m_insertionEnd != end)
                return;
            m_insertionCompletion = {};
            end->due = true;
            if (end->outcomeKnown)
                endInsertion(runID, end);
            else
                hudLogger().info(concat("coordinator insertion waits for the paste runID=", runID));
        }));
}

void DictationCoordinator::endInsertion(const std::string& runID,
                                        const std::shared_ptr<InsertionEnd>& end) {
    if (runID != m_activeRunID || m_insertionEnd != end)
        return;
    // A failure says whether the text is in History: the reading of the element the paste went
    // into, begun at the outcome, may be about to tell. Waited for briefly, never for long.
    if (end->failure && end->pasted && end->pasted->reading && !*end->inHistory &&
        !std::exchange(end->waitedForPastedReading, true)) {
        auto resumed = std::make_shared<bool>(false);
        // Weakly: the field's waiter would keep the field, and with it `end`, for good. While
        // the insertion is under way, m_insertionEnd keeps it.
        auto resume = weakly([this, runID, weakEnd = std::weak_ptr<InsertionEnd>(end), resumed] {
            const auto kept = weakEnd.lock();
            if (kept && !std::exchange(*resumed, true))
                endInsertion(runID, kept);
        });
        whenFieldRead(end->pasted, [resume](std::optional<bool>) mutable { resume(); });
        m_mainQueue.postAfter(kPastedReadingWait, resume);
        return;
    }
    m_insertionEnd.reset();
    reportAudioLevel(0);
    reportTranscript({});
    const bool inHistory = end->inHistory && *end->inHistory;
    if (!end->failure)
        reportPhase(end->followupFailure ? *end->followupFailure : DictationPhase::idle());
    else if (*end->failure == InsertionFailure::keyboardHeldByTavren)
        reportPhase(keyboardHeldFailure(true, inHistory));
    else if (*end->failure == InsertionFailure::keyboardHeld)
        reportPhase(keyboardHeldFailure(false, inHistory));
    else if (*end->failure == InsertionFailure::screenLocked)
        reportPhase(inHistory ? screenLockedWithheldFailure()
                              : screenLockedHiddenTextWithheldFailure());
    else if (*end->failure == InsertionFailure::pasteNotRead)
        reportPhase(pasteNotReadFailure(inHistory));
    else if (*end->failure == InsertionFailure::clipboardRefused)
        reportPhase(clipboardRefusedFailure());
    else if (*end->failure == InsertionFailure::clipboardTakenOver)
        reportPhase(clipboardTakenOverFailure(inHistory));
    else
        reportPhase(readyToPasteFailure());
    DiagnosticLog::dictation().notice(
        concat("insertion completed runID=", runID,
               " followupFailure=", end->followupFailure.has_value()));
}

} // namespace tavren
