#include "core/permissionanalytics.h"

#include <algorithm>

namespace tavren {

std::string_view analyticsValue(PermissionStatus status) {
    // Analytics spells the one camel-case raw value in snake case.
    return status == PermissionStatus::notDetermined ? "not_determined" : rawValue(status);
}

AnalyticsProperties analyticsProperties(const PermissionSnapshot& snapshot,
                                        const std::vector<PermissionKind>& required) {
    const bool allAllowed = std::all_of(required.begin(), required.end(), [&](PermissionKind kind) {
        return snapshot.status(kind) == PermissionStatus::allowed;
    });
    return {
        {"microphone", std::string(analyticsValue(snapshot.microphone))},
        {"input_monitoring", std::string(analyticsValue(snapshot.keyboardAccess))},
        {"accessibility", std::string(analyticsValue(snapshot.accessibility))},
        {"all_required_allowed", allAllowed},
    };
}

AnalyticsProperties analyticsProperties(const PermissionSnapshot& snapshot) {
    return analyticsProperties(snapshot, requiredPermissionKinds());
}

} // namespace tavren
