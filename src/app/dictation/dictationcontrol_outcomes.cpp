// The coordinator's reports on a run: each is published, refreshes the HUD, and the run's end
// is counted in the analytics. A failure returns to rest by itself after a while, except one
// that asks the user to sign in.

#include "app/dictation/dictationcontrol.h"

#include "app/modelfield.h"
#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/dictationcoordinator.h"

#include <algorithm>

namespace tavren {

namespace {

constexpr std::size_t kRecentInsertionLimit = 5;

std::int64_t durationMilliseconds(const std::optional<double>& seconds) {
    return seconds ? wholeMilliseconds(*seconds) : -1;
}

} // namespace

void DictationControl::handlePhaseChange(const DictationPhase& next) {
    const auto elapsed = m_analytics.secondsSinceRunStarted();
    hudLogger().info(concat("phase change trace=", m_run.traceID, " previous=", name(m_phase),
                            " next=", name(next), " elapsedMs=", durationMilliseconds(elapsed)));
    const bool recordingStopped = m_phase.kind() == DictationPhase::Kind::listening &&
                                  next.kind() == DictationPhase::Kind::transcribing;
    setPhase(next);
    if (recordingStopped)
        m_intake.gestureEngine().recordingDidStop();
    const bool ended = next.kind() == DictationPhase::Kind::idle || next.isFailed();
    if (ended)
        m_intake.gestureEngine().runDidEnd();
    if (next.isFailed())
        m_analytics.failed(std::string(next.analyticsFailureCode()),
                           std::string(next.analyticsFailureStage()), elapsed,
                           next.analyticsOriginalInserted(), std::nullopt, std::nullopt,
                           next.isNeutralFailure() || isMicrophoneUnavailable(next.failureKind()) ||
                                   next.failureKind() == DictationFailureKind::microphoneStopped
                               ? LogLevel::Notice
                               : LogLevel::Error);
    if (ended)
        m_run.startedAt.reset();
    // At rest again: a failure an earlier run ended in, which this run took the HUD from, can
    // be read now.
    if (next.kind() == DictationPhase::Kind::idle)
        showDeferredFailure();
    updateHUD();
    updateTrayIcon();
    if (next.isFailed() && !next.asksForSignIn())
        resetFailureAfterDelay();
    if (next.isFailed() && next.failureKind() == DictationFailureKind::modelLoadFailed)
        emit modelLoadFailed(next.failedModel(), next.message());
}

void DictationControl::handleTargetChange(const AppInfo& target) {
    hudLogger().info(concat("target change trace=", m_run.traceID, " app=", target.name,
                            " phase=", name(m_phase)));
    // AppInfo compares by name and id; a new icon or window is news to the views too.
    if (!(m_targetApp == target) || m_targetApp.icon != target.icon ||
        m_targetApp.window != target.window || m_targetApp.pid != target.pid) {
        m_targetApp = target;
        emit targetAppChanged();
    }
    updateHUD();
}

void DictationControl::handleTranscriptChange(const std::string& transcript) {
    hudLogger().info(concat("transcript change trace=", m_run.traceID,
                            " length=", characterCount(transcript), " phase=", name(m_phase)));
    publishField(*this, m_partialTranscript, transcript,
                 &DictationControl::partialTranscriptChanged);
    updateHUD();
}

// While listening the level is thinned to about 24 updates a second unless it jumps.
void DictationControl::handleAudioLevelChange(double level) {
    const std::optional<double> shown = m_presentation.audioLevelToShow(level);
    if (!shown)
        return;
    publishField(*this, m_audioLevel, *shown, &DictationControl::audioLevelChanged);
    updateHUD();
}

void DictationControl::handleHistoryEntry(const DictationHistoryEntry& entry,
                                          const DictationPerformanceMetrics& metrics) {
    m_analytics.succeeded(entry, metrics);
    emit historyEntryFinished(entry);
}

void DictationControl::handleFinishInsertion(const std::string& text) {
    // Newest first: appended, then turned to the front.
    m_recentInsertions.push_back(text);
    std::rotate(m_recentInsertions.rbegin(), m_recentInsertions.rbegin() + 1,
                m_recentInsertions.rend());
    if (m_recentInsertions.size() > kRecentInsertionLimit)
        m_recentInsertions.resize(kRecentInsertionLimit);
    emit recentInsertionsChanged();
}

} // namespace tavren
