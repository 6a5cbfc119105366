#pragma once

#include "core/analyticsproperties.h"
#include "core/permission.h"

#include <string_view>
#include <vector>

namespace tavren {

// "allowed", "denied", "not_determined", "restricted", "unknown".
std::string_view analyticsValue(PermissionStatus status);

// "microphone", "input_monitoring" and "accessibility" with their statuses, and
// "all_required_allowed": whether every kind in `required` is allowed.
AnalyticsProperties analyticsProperties(const PermissionSnapshot& snapshot,
                                        const std::vector<PermissionKind>& required);
// The same for the kinds this build requires.
AnalyticsProperties analyticsProperties(const PermissionSnapshot& snapshot);

} // namespace tavren
