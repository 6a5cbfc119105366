#include "core/settingfields.h"

#include "core/appsettings.h"
#include "core/changedsettings.h"
#include "core/jsoncoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

using namespace tavren;
using nlohmann::json;

namespace {

AppSettings testDefaults() {
    return AppSettings::makeDefaults(AppBuild{"direct_release", true}, "builtin-mic");
}

std::vector<std::string> differingKeys(const AppSettings& a, const AppSettings& b) {
    std::vector<std::string> keys;
    for (const SettingField& field : settingFields())
        if (!field.equal(a, b))
            keys.emplace_back(field.key);
    return keys;
}

TEST(SettingFields, EveryRowHasItsOwnKeyAndAnalyticsName) {
    std::set<std::string_view> keys;
    std::set<std::string_view> names;
    for (const SettingField& field : settingFields()) {
        EXPECT_TRUE(keys.insert(field.key).second) << field.key;
        if (!field.analyticsName.empty()) {
            EXPECT_TRUE(names.insert(field.analyticsName).second) << field.analyticsName;
            EXPECT_TRUE(field.analyticsValue) << field.key;
        }
        EXPECT_EQ(settingFieldByKey(field.key), &field);
    }
    EXPECT_EQ(settingFieldByKey("shortcut"), nullptr);
}

// The sample differs from the defaults in every row, so each check below sees every field.
TEST(SettingFields, TheChangedSampleDiffersInEveryField) {
    const AppSettings defaults = testDefaults();
    EXPECT_EQ(differingKeys(defaults, test::everySettingChanged(defaults)).size(),
              settingFields().size());
}

// A row whose decoding and encoding disagree on the key, or whose member is another row's,
// reads a one-key document into the wrong field or none.
TEST(SettingFields, EachFieldIsStoredAndReadUnderItsKeyAlone) {
    const AppSettings defaults = testDefaults();
    const AppSettings changed = test::everySettingChanged(defaults);
    const json encoded = encodeAppSettings(changed);
    for (const SettingField& field : settingFields()) {
        SCOPED_TRACE(std::string(field.key));
        ASSERT_TRUE(encoded.contains(std::string(field.key)));
        const json document = {{std::string(field.key), encoded.at(std::string(field.key))}};
        const AppSettings decoded = decodeAppSettings(document, defaults);
        EXPECT_EQ(differingKeys(decoded, defaults),
                  std::vector<std::string>{std::string(field.key)});
        EXPECT_TRUE(field.equal(decoded, changed));
    }
}

// A member without a row would be neither written nor read: the sample would not come back.
TEST(SettingFields, AWholeDocumentCarriesEveryMemberAndOnlyTheRowsKeys) {
    const AppSettings changed = test::everySettingChanged(testDefaults());
    const json encoded = encodeAppSettings(changed);
    EXPECT_EQ(encoded.size(), settingFields().size());
    EXPECT_EQ(decodeAppSettings(encoded, testDefaults()), changed);
    EXPECT_EQ(decodeAppSettings(encoded, AppSettings()), changed);
}

TEST(SettingFields, AValueOfTheWrongJsonTypeIsRejectedUnderEveryKey) {
    for (const SettingField& field : settingFields()) {
        const json document = {{std::string(field.key), {{"unexpected", true}}}};
        EXPECT_THROW(decodeAppSettings(document, testDefaults()), JsonDecodingError) << field.key;
    }
}

// The defaults that depend on the build or the machine come on top of the table's.
TEST(SettingFields, MadeDefaultsDifferFromADefaultMadeValueOnlyWhereTheMachineDecides) {
    EXPECT_EQ(differingKeys(AppSettings(), testDefaults()),
              (std::vector<std::string>{"launchAtLogin", "shortcutConfigurations",
                                        "selectedInputDeviceUID"}));
    EXPECT_EQ(differingKeys(AppSettings(),
                            AppSettings::makeDefaults(AppBuild{"appstore", false}, std::nullopt)),
              std::vector<std::string>{"shortcutConfigurations"});
}

} // namespace
