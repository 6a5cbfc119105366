// The quit: what the user has said is finished within the quit's limit, and kept.
#include "engine/dictationcoordinator.h"

#include "core/diagnosticlog.h"
#include "core/scheduler.h"
#include "core/text.h"
#include "engine/dictationpipelinetask.h"

#include <algorithm>
#include <utility>

namespace tavren {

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

} // namespace tavren
