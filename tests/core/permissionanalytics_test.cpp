#include "core/permissionanalytics.h"

#include <gtest/gtest.h>

using namespace tavren;

namespace {

TEST(PermissionAnalytics, SnapshotProperties) {
    const PermissionSnapshot snapshot{PermissionStatus::allowed, PermissionStatus::notDetermined,
                                      PermissionStatus::allowed};
    const auto direct = analyticsProperties(snapshot, requiredPermissionKinds(true));
    EXPECT_EQ(direct, (AnalyticsProperties{{"microphone", std::string("allowed")},
                                           {"input_monitoring", std::string("not_determined")},
                                           {"accessibility", std::string("allowed")},
                                           {"all_required_allowed", false}}));
    // The store build does not need keyboard access.
    EXPECT_EQ(
        analyticsProperties(snapshot, requiredPermissionKinds(false)).at("all_required_allowed"),
        AnalyticsValue(true));
    const std::pair<PermissionStatus, const char*> values[] = {
        {PermissionStatus::allowed, "allowed"},
        {PermissionStatus::denied, "denied"},
        {PermissionStatus::notDetermined, "not_determined"},
        {PermissionStatus::restricted, "restricted"},
        {PermissionStatus::unknown, "unknown"},
    };
    for (const auto& [status, text] : values)
        EXPECT_EQ(analyticsValue(status), text);
}

} // namespace
