// The coordinator's reports on a run: each is published, refreshes the HUD, and the run's end
// is counted in the analytics. A failure returns to rest by itself after a while, except one
// that asks the user to sign in.

#include "app/dictation/dictationcontrol.h"

#include "app/dictation/dictationanalytics.h"
#include "app/modelfield.h"
#include "app/settings/settingsmodel.h"
#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/dictationcoordinator.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavren {

namespace {

constexpr std::size_t kRecentInsertionLimit = 5;
constexpr double kFailureResetDelay = 2.5;
constexpr double kAudioLevelLogInterval = 0.75;
constexpr double kAudioLevelUpdateInterval = 1.0 / 24.0;
constexpr double kAudioLevelJump = 0.12;

std::int64_t durationMilliseconds(const std::optional<double>& seconds) {
    return seconds ? wholeMilliseconds(*seconds) : -1;
}

} // namespace

std::optional<double> DictationControl::secondsSinceRunStarted() const {
    if (!m_activeDictationStartedAt)
        return std::nullopt;
    return std::chrono::duration<double>(m_clock.now() - *m_activeDictationStartedAt).count();
}

void DictationControl::handlePhaseChange(const DictationPhase& next) {
    const auto elapsed = secondsSinceRunStarted();
    hudLogger().info(concat("phase change trace=", m_activeHUDTraceID, " previous=", name(m_phase),
                            " next=", name(next), " elapsedMs=", durationMilliseconds(elapsed)));
    setPhase(next);
    const bool ended = next.kind() == DictationPhase::Kind::idle || next.isFailed();
    if (ended)
        m_gestureEngine.runDidEnd();
    if (next.isFailed())
        trackDictationFailure(std::string(next.analyticsFailureCode()),
                              std::string(next.analyticsFailureStage()), elapsed,
                              next.analyticsOriginalInserted(), std::nullopt, std::nullopt);
    if (ended)
        m_activeDictationStartedAt.reset();
    updateHUD();
    updateTrayIcon();
    if (next.isFailed() && !next.asksForSignIn())
        resetFailureAfterDelay();
}

// Not tied to the failure that armed it: whatever failure is shown then goes, unless it asks
// for sign-in; a phase that has moved on is left alone.
void DictationControl::resetFailureAfterDelay() {
    m_mainQueue.postAfter(kFailureResetDelay, guarded(this, [this] {
                              if (!m_phase.isFailed() || m_phase.asksForSignIn())
                                  return;
                              setPhase(DictationPhase::idle());
                              updateHUD();
                          }));
}

void DictationControl::trackDictationFailure(const std::string& errorCode, const std::string& stage,
                                             std::optional<double> duration, bool originalInserted,
                                             std::optional<DictationTriggerMode> triggerMode,
                                             std::optional<std::string> effectiveTriggerMode) {
    const DictationRunContext run{m_activeAction, triggerMode.value_or(m_activeTriggerMode),
                                  effectiveTriggerMode.value_or(m_activeEffectiveTriggerMode),
                                  m_activeInputSource, m_settings.settings().dictationModel};
    DiagnosticLog::dictation().error(concat(
        "dictation failed trace=", m_activeHUDTraceID, " code=", errorCode, " stage=", stage,
        " action=", rawValue(run.action.kind()), " model=", rawValue(run.dictationModel),
        " trigger=", rawValue(run.triggerMode), " effective=", run.effectiveTriggerMode,
        " originalInserted=", originalInserted, " durationMs=", durationMilliseconds(duration)));
    m_analytics.track(dictationFailedEvent(run, {errorCode, stage, originalInserted, duration}));
}

void DictationControl::handleTargetChange(const AppInfo& target) {
    hudLogger().info(concat("target change trace=", m_activeHUDTraceID, " app=", target.name,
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
    hudLogger().info(concat("transcript change trace=", m_activeHUDTraceID,
                            " length=", characterCount(transcript), " phase=", name(m_phase)));
    publishField(*this, m_partialTranscript, transcript,
                 &DictationControl::partialTranscriptChanged);
    updateHUD();
}

void DictationControl::handleAudioLevelChange(double level) {
    const double now = m_clock.uptime();
    if (now - m_lastHUDAudioLevelLogUptime > kAudioLevelLogInterval) {
        m_lastHUDAudioLevelLogUptime = now;
        hudLogger().info(concat("audio level trace=", m_activeHUDTraceID, " level=", level,
                                " phase=", name(m_phase)));
    }
    const double shaped = shapedAudioLevel(level);
    // While listening the level is thinned to about 24 updates a second unless it jumps.
    if (now - m_lastHUDAudioLevelUpdateUptime < kAudioLevelUpdateInterval &&
        std::abs(shaped - m_audioLevel) < kAudioLevelJump &&
        m_phase.kind() == DictationPhase::Kind::listening)
        return;
    m_lastHUDAudioLevelUpdateUptime = now;
    publishField(*this, m_audioLevel, shaped, &DictationControl::audioLevelChanged);
    updateHUD();
}

void DictationControl::handleHistoryEntry(const DictationHistoryEntry& entry,
                                          const DictationPerformanceMetrics& metrics) {
    const auto duration = secondsSinceRunStarted();
    const DictationRunContext run{m_activeAction, m_activeTriggerMode, m_activeEffectiveTriggerMode,
                                  m_activeInputSource, m_settings.settings().dictationModel};
    m_analytics.track(dictationSuccessEvent(run, entry, duration, metrics));
    const auto optionalName = [](const auto& value) {
        return value ? std::string(rawValue(*value)) : std::string("none");
    };
    DiagnosticLog::dictation().notice(concat(
        "dictation success trace=", m_activeHUDTraceID, " action=", rawValue(entry.action.kind()),
        " target=", entry.targetAppName,
        " model=", entry.dictationModel ? std::string(rawValue(*entry.dictationModel)) : "unknown",
        " provider=", optionalName(entry.textActionProvider), " route=",
        optionalName(entry.textActionRoute), " originalChars=", characterCount(entry.originalText),
        " finalChars=", characterCount(entry.finalText),
        " durationMs=", durationMilliseconds(duration),
        " transcriptionMs=", metrics.transcriptionDurationMilliseconds.value_or(-1),
        " actionMs=", metrics.actionDurationMilliseconds.value_or(-1)));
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
