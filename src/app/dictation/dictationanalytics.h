#pragma once

#include "core/analyticsevent.h"
#include "core/dictationhistoryentry.h"
#include "core/permission.h"
#include "core/settingsenums.h"
#include "core/shortcutaction.h"
#include "core/textinputsource.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// The permissions a run needs that the snapshot does not report as allowed (denied, not
// determined, restricted and unknown all count), in asking order. The store build never needs
// Keyboard access.
std::vector<PermissionKind> missingRequiredKinds(const PermissionSnapshot& snapshot,
                                                 bool isDirectDistribution);
// The same for an action on selected text, which records nothing and needs no microphone.
std::vector<PermissionKind>
missingRequiredKindsForSelectedTextAction(const PermissionSnapshot& snapshot,
                                          bool isDirectDistribution);

// The analytics code for a refused start: the permission that blocks most.
std::string primaryAnalyticsErrorCode(const std::vector<PermissionKind>& missing);
// Names a permission prompt: the kinds' names sorted and joined with ",", so equal sets give
// equal signatures in any order.
std::string permissionSignature(const std::vector<PermissionKind>& kinds);

// How a run was driven and what it did, as every dictation event reports it.
struct DictationRunContext {
    ShortcutAction action;
    DictationTriggerMode triggerMode = DictationTriggerMode::toggle;
    std::string effectiveTriggerMode;
    TextInputSource inputSource = TextInputSource::dictation;
    DictationModelKind dictationModel = DictationModelKind::whisperTiny;
};

AnalyticsEvent dictationStartedEvent(const DictationRunContext& run);
AnalyticsEvent dictationStartBlockedEvent(const DictationRunContext& run,
                                          const std::vector<PermissionKind>& missing);
// A start refused for a reason `code` names (no sound server, no model); `missing` may be empty.
AnalyticsEvent dictationStartBlockedEvent(const DictationRunContext& run,
                                          const std::vector<PermissionKind>& missing,
                                          const std::string& code);
AnalyticsEvent selectedTextActionStartedEvent(const DictationRunContext& run,
                                              std::string_view selectedText);

struct DictationFailure {
    std::string code;
    std::string stage;
    bool originalInserted = false;
    std::optional<double> durationSeconds;
};
// "selected_text_action_failed" for a run on selected text, else "dictation_failed".
AnalyticsEvent dictationFailedEvent(const DictationRunContext& run,
                                    const DictationFailure& failure);

// "selected_text_action_success" when the metrics say the input was selected text, else
// "dictation_success". The model and the action come from the entry, the trigger modes from
// the run.
AnalyticsEvent dictationSuccessEvent(const DictationRunContext& run,
                                     const DictationHistoryEntry& entry,
                                     std::optional<double> durationSeconds,
                                     const DictationPerformanceMetrics& metrics);

// Whole milliseconds of a duration in seconds, truncated toward zero.
std::int64_t wholeMilliseconds(double seconds);

// The recorder's raw level as the HUD shows it: 0.14 and below is silence, 0.54 and above full
// scale, with a curve that lifts quiet speech.
double shapedAudioLevel(double rawLevel);

} // namespace tavren
