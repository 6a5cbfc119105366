#include "app/dictation/dictationanalytics.h"

#include "app/dictation/lengthbucket.h"
#include "core/text.h"

#include <algorithm>
#include <cmath>

namespace tavren {

namespace {

std::vector<PermissionKind> missingOf(const PermissionSnapshot& snapshot,
                                      const std::vector<PermissionKind>& required) {
    std::vector<PermissionKind> missing;
    for (PermissionKind kind : required) {
        if (snapshot.status(kind) != PermissionStatus::allowed)
            missing.push_back(kind);
    }
    return missing;
}

bool contains(const std::vector<PermissionKind>& kinds, PermissionKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

std::string inputSourceName(TextInputSource source) {
    return source == TextInputSource::selectedText ? "selected_text" : "dictation";
}

AnalyticsEvent withAction(std::string name, const AnalyticsInputs& properties,
                          const ShortcutAction& action) {
    AnalyticsEvent event(std::move(name), properties);
    event.merge(action.analyticsProperties());
    return event;
}

} // namespace

std::vector<PermissionKind> missingRequiredKinds(const PermissionSnapshot& snapshot,
                                                 bool isDirectDistribution) {
    return missingOf(snapshot, requiredPermissionKinds(isDirectDistribution));
}

std::vector<PermissionKind>
missingRequiredKindsForSelectedTextAction(const PermissionSnapshot& snapshot,
                                          bool isDirectDistribution) {
    if (isDirectDistribution)
        return missingOf(snapshot, {PermissionKind::keyboardAccess, PermissionKind::accessibility});
    return missingOf(snapshot, {PermissionKind::accessibility});
}

std::string primaryAnalyticsErrorCode(const std::vector<PermissionKind>& missing) {
    if (contains(missing, PermissionKind::keyboardAccess))
        return "input_monitoring_permission_missing";
    if (contains(missing, PermissionKind::accessibility))
        return "accessibility_permission_missing";
    if (contains(missing, PermissionKind::microphone))
        return "microphone_permission_missing";
    return "permissions_missing";
}

std::string permissionSignature(const std::vector<PermissionKind>& kinds) {
    std::vector<std::string> names;
    for (PermissionKind kind : kinds)
        names.emplace_back(rawValue(kind));
    std::sort(names.begin(), names.end());
    std::string signature;
    for (const auto& name : names) {
        if (!signature.empty())
            signature += ',';
        signature += name;
    }
    return signature;
}

AnalyticsEvent dictationStartedEvent(const DictationRunContext& run) {
    return withAction("dictation_started",
                      {{"trigger_mode", rawValue(run.triggerMode)},
                       {"effective_trigger_mode", run.effectiveTriggerMode},
                       {"dictation_model", rawValue(run.dictationModel)}},
                      run.action);
}

AnalyticsEvent dictationStartBlockedEvent(const DictationRunContext& run,
                                          const std::vector<PermissionKind>& missing) {
    return dictationStartBlockedEvent(run, missing, primaryAnalyticsErrorCode(missing));
}

AnalyticsEvent dictationStartBlockedEvent(const DictationRunContext& run,
                                          const std::vector<PermissionKind>& missing,
                                          const std::string& code) {
    std::string names;
    for (PermissionKind kind : missing) {
        if (!names.empty())
            names += ',';
        names += rawValue(kind);
    }
    return withAction("dictation_start_blocked",
                      {{"error_code", code},
                       {"reason", code},
                       {"missing_permissions", names},
                       {"trigger_mode", rawValue(run.triggerMode)},
                       {"effective_trigger_mode", run.effectiveTriggerMode}},
                      run.action);
}

AnalyticsEvent selectedTextActionStartedEvent(const DictationRunContext& run,
                                              std::string_view selectedText) {
    return withAction("selected_text_action_started",
                      {{"trigger_mode", rawValue(run.triggerMode)},
                       {"effective_trigger_mode", run.effectiveTriggerMode},
                       {"input_char_count", characterCount(selectedText)},
                       {"input_length_bucket", lengthBucket(selectedText)}},
                      run.action);
}

AnalyticsEvent dictationFailedEvent(const DictationRunContext& run,
                                    const DictationFailure& failure) {
    const bool selected = run.inputSource == TextInputSource::selectedText;
    AnalyticsInputs properties{{"error_code", failure.code},
                               {"reason", failure.code},
                               {"stage", failure.stage},
                               {"dictation_model", rawValue(run.dictationModel)},
                               {"trigger_mode", rawValue(run.triggerMode)},
                               {"effective_trigger_mode", run.effectiveTriggerMode},
                               {"input_source", inputSourceName(run.inputSource)},
                               {"original_inserted", failure.originalInserted}};
    AnalyticsEvent event = withAction(selected ? "selected_text_action_failed" : "dictation_failed",
                                      properties, run.action);
    if (failure.durationSeconds)
        event.merge(AnalyticsEvent::sanitized(
            AnalyticsInputs{{"duration_ms", wholeMilliseconds(*failure.durationSeconds)}}));
    return event;
}

AnalyticsEvent dictationSuccessEvent(const DictationRunContext& run,
                                     const DictationHistoryEntry& entry,
                                     std::optional<double> durationSeconds,
                                     const DictationPerformanceMetrics& metrics) {
    const bool selected = metrics.inputSource == TextInputSource::selectedText;
    AnalyticsInputs properties{
        {"dictation_model",
         entry.dictationModel ? std::string(rawValue(*entry.dictationModel)) : "unknown"},
        {"trigger_mode", rawValue(run.triggerMode)},
        {"effective_trigger_mode", run.effectiveTriggerMode},
        {"input_source", inputSourceName(entry.inputSource)},
        {"final_text_changed", entry.originalText != entry.finalText},
        {"original_char_count", characterCount(entry.originalText)},
        {"final_char_count", characterCount(entry.finalText)},
        {"original_length_bucket", lengthBucket(entry.originalText)},
        {"final_length_bucket", lengthBucket(entry.finalText)}};
    AnalyticsEvent event = withAction(
        selected ? "selected_text_action_success" : "dictation_success", properties, entry.action);
    AnalyticsInputs more;
    if (entry.textActionProvider)
        more.emplace("text_action_provider", rawValue(*entry.textActionProvider));
    if (entry.textActionRoute)
        more.emplace("text_action_route", rawValue(*entry.textActionRoute));
    if (durationSeconds)
        more.emplace("duration_ms", wholeMilliseconds(*durationSeconds));
    if (metrics.transcriptionDurationMilliseconds)
        more.emplace("transcription_duration_ms", *metrics.transcriptionDurationMilliseconds);
    if (metrics.actionDurationMilliseconds)
        more.emplace("action_duration_ms", *metrics.actionDurationMilliseconds);
    event.merge(AnalyticsEvent::sanitized(more));
    return event;
}

std::int64_t wholeMilliseconds(double seconds) {
    return static_cast<std::int64_t>(seconds * 1000.0);
}

double shapedAudioLevel(double rawLevel) {
    if (!(rawLevel > 0.14))
        return 0;
    const double x = std::min(rawLevel, 1.0);
    const double scaled = std::clamp((x - 0.14) / 0.4, 0.0, 1.0);
    return std::pow(scaled, 0.58);
}

} // namespace tavren
