#pragma once

#include "app/appmodelservices.h"
#include "app/dictation/dictationanalytics.h"
#include "app/dictation/dictationrun.h"
#include "core/diagnosticlog.h"
#include "core/dictationhistoryentry.h"
#include "core/permission.h"

#include <optional>
#include <string>
#include <vector>

namespace tavren {

class Clock;
class SettingsModel;

// Counts a run in the analytics and writes its success and failure lines to the dictation log.
// Each event describes the run as the intake set it up, with the dictation model the settings
// name at that moment. Main thread.
class DictationRunAnalytics final {
public:
    DictationRunAnalytics(const SettingsModel& settings, AppAnalytics& analytics,
                          const Clock& clock, const DictationRun& run);

    void started();
    void selectedTextActionStarted(const std::string& selectedText);
    void startBlocked(const std::vector<PermissionKind>& missing);
    // A start refused for a reason `code` names; `missing` may be empty.
    void startBlocked(const std::vector<PermissionKind>& missing, const std::string& code);
    // The run's trigger modes unless others are given. `logLevel`: an end that is nobody's
    // error (nothing heard, a late key) is logged below Error, so it stays off stderr.
    void failed(const std::string& errorCode, const std::string& stage,
                std::optional<double> duration, bool originalInserted,
                std::optional<DictationTriggerMode> triggerMode = std::nullopt,
                std::optional<std::string> effectiveTriggerMode = std::nullopt,
                LogLevel logLevel = LogLevel::Error);
    void succeeded(const DictationHistoryEntry& entry, const DictationPerformanceMetrics& metrics);

    // Seconds since the run began; none before it began or after it ended.
    std::optional<double> secondsSinceRunStarted() const;

private:
    DictationRunContext context() const;

    const SettingsModel& m_settings;
    AppAnalytics& m_analytics;
    const Clock& m_clock;
    const DictationRun& m_run;
};

} // namespace tavren
