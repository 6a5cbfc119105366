#include "app/settings/settingsanalytics.h"
#include "app/settings/settingsdiff.h"
#include "core/changedsettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavren {
namespace {

AppSettings testDefaults() {
    return AppSettings::makeDefaults(AppBuild{"direct_release", true}, "builtin-mic");
}

// A row wired to the wrong member, or reporting under another row's name, shows here: each field
// changed alone is exactly one change, of that row, reported with the value that was stored.
TEST(SettingsDiffTable, EachFieldChangedAloneIsOneChangeUnderItsOwnName) {
    const AppSettings defaults = testDefaults();
    const AppSettings changed = test::everySettingChanged(defaults);
    for (const SettingField& field : settingFields()) {
        SCOPED_TRACE(std::string(field.key));
        const AppSettings after = test::withSetting(defaults, changed, field);
        const std::vector<SettingChange> changes = settingChanges(defaults, after);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].field, &field);
        EXPECT_EQ(changes[0].setting, field.analyticsName);
        EXPECT_TRUE(settingChanges(after, after).empty());
        if (field.analyticsName.empty() || field.key == "selectedInputDeviceUID")
            continue; // reported by its own events; the microphone by kind (tested apart)
        const nlohmann::json stored = encodeAppSettings(after).at(std::string(field.key));
        EXPECT_EQ(SettingsAnalytics::valueDescription(changes[0].value),
                  stored.is_string() ? stored.get<std::string>() : stored.dump());
    }
}

} // namespace
} // namespace tavren
