#include "app/dictation/dictationrunanalytics.h"

#include "app/settings/settingsmodel.h"
#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

#include <chrono>

namespace tavren {

namespace {

std::int64_t durationMilliseconds(const std::optional<double>& seconds) {
    return seconds ? wholeMilliseconds(*seconds) : -1;
}

} // namespace

DictationRunAnalytics::DictationRunAnalytics(const SettingsModel& settings, AppAnalytics& analytics,
                                             const Clock& clock, const DictationRun& run)
    : m_settings(settings), m_analytics(analytics), m_clock(clock), m_run(run) {}

DictationRunContext DictationRunAnalytics::context() const {
    return {m_run.action, m_run.triggerMode, m_run.effectiveTriggerMode, m_run.inputSource,
            m_settings.settings().dictationModel};
}

std::optional<double> DictationRunAnalytics::secondsSinceRunStarted() const {
    if (!m_run.startedAt)
        return std::nullopt;
    return std::chrono::duration<double>(m_clock.now() - *m_run.startedAt).count();
}

void DictationRunAnalytics::started() {
    m_analytics.track(dictationStartedEvent(context()));
}

void DictationRunAnalytics::selectedTextActionStarted(const std::string& selectedText) {
    m_analytics.track(selectedTextActionStartedEvent(context(), selectedText));
}

void DictationRunAnalytics::startBlocked(const std::vector<PermissionKind>& missing) {
    m_analytics.track(dictationStartBlockedEvent(context(), missing));
}

void DictationRunAnalytics::startBlocked(const std::vector<PermissionKind>& missing,
                                         const std::string& code) {
    m_analytics.track(dictationStartBlockedEvent(context(), missing, code));
}

void DictationRunAnalytics::failed(const std::string& errorCode, const std::string& stage,
                                   std::optional<double> duration, bool originalInserted,
                                   std::optional<DictationTriggerMode> triggerMode,
                                   std::optional<std::string> effectiveTriggerMode,
                                   LogLevel logLevel) {
    DictationRunContext run = context();
    run.triggerMode = triggerMode.value_or(run.triggerMode);
    run.effectiveTriggerMode = effectiveTriggerMode.value_or(run.effectiveTriggerMode);
    DiagnosticLog::dictation().log(
        logLevel,
        concat("dictation failed trace=", m_run.traceID, " code=", errorCode, " stage=", stage,
               " action=", rawValue(run.action.kind()), " model=", rawValue(run.dictationModel),
               " trigger=", rawValue(run.triggerMode), " effective=", run.effectiveTriggerMode,
               " originalInserted=", originalInserted,
               " durationMs=", durationMilliseconds(duration)));
    m_analytics.track(dictationFailedEvent(run, {errorCode, stage, originalInserted, duration}));
}

void DictationRunAnalytics::succeeded(const DictationHistoryEntry& entry,
                                      const DictationPerformanceMetrics& metrics) {
    const auto duration = secondsSinceRunStarted();
    m_analytics.track(dictationSuccessEvent(context(), entry, duration, metrics));
    const auto optionalName = [](const auto& value) {
        return value ? std::string(rawValue(*value)) : std::string("none");
    };
    DiagnosticLog::dictation().notice(concat(
        "dictation success trace=", m_run.traceID, " action=", rawValue(entry.action.kind()),
        " target=", entry.targetAppName,
        " model=", entry.dictationModel ? std::string(rawValue(*entry.dictationModel)) : "unknown",
        " provider=", optionalName(entry.textActionProvider), " route=",
        optionalName(entry.textActionRoute), " originalChars=", characterCount(entry.originalText),
        " finalChars=", characterCount(entry.finalText),
        " durationMs=", durationMilliseconds(duration),
        " transcriptionMs=", metrics.transcriptionDurationMilliseconds.value_or(-1),
        " actionMs=", metrics.actionDurationMilliseconds.value_or(-1)));
}

} // namespace tavren
