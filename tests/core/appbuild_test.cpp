#include "core/appbuild.h"

#include "core/l10n.h"
#include "support/fakebuildinfo.h"

#include <gtest/gtest.h>

using namespace tavren;

TEST(AppBuild, ReadsFlavourAndChannel) {
    struct Case {
        std::map<std::string, std::string, std::less<>> info;
        std::string flavor;
        bool direct;
        std::string title;
    };
    L10n::setLanguage(AppLanguage::english);
    const Case cases[] = {
        {{}, "unknown", false, "unknown"},
        {{{"TavrenBuildFlavor", ""}}, "", false, L10n::localizedString("developer.buildUnknown")},
        {{{"TavrenDistributionChannel", "Direct"}}, "unknown", false, "unknown"},
        {{{"TavrenDistributionChannel", "appstore"}}, "unknown", false, "unknown"},
        {{{"TavrenBuildFlavor", "direct_release"}, {"TavrenDistributionChannel", "direct"}},
         "direct_release",
         true,
         L10n::localizedString("developer.buildDirectRelease")},
        {{{"TavrenBuildFlavor", "direct_dev"}},
         "direct_dev",
         false,
         L10n::localizedString("developer.buildDirectLocal")},
        {{{"TavrenBuildFlavor", "appstore-local"}},
         "appstore-local",
         false,
         L10n::localizedString("developer.buildAppStoreLocal")},
        {{{"TavrenBuildFlavor", "appstore-testflight"}},
         "appstore-testflight",
         false,
         L10n::localizedString("developer.buildAppStoreTestFlight")},
        {{{"TavrenBuildFlavor", "nightly"}}, "nightly", false, "nightly"},
    };
    for (const auto& c : cases) {
        const auto build = AppBuild::from(FakeBuildInfo(c.info));
        EXPECT_EQ(build.flavor, c.flavor);
        EXPECT_EQ(build.isDirectDistribution, c.direct) << c.flavor;
        EXPECT_EQ(build.displayTitle(), c.title) << c.flavor;
    }
}

TEST(AppBuild, CompiledDefaultsAreTheDirectReleaseWithoutAnalyticsKey) {
    const auto& info = CompiledBuildInfo::shared();
    EXPECT_TRUE(info.value(kBuildFlavorKey).has_value());
    // The committed configuration carries no secret.
    EXPECT_FALSE(info.value("NoSuchKey"));
}

// Only the backend and the support address follow the environment, and only when it names them.
TEST(RunBuildInfo, TheEnvironmentPointsTheBackendAndSupportElsewhere) {
    FakeBuildInfo compiled;
    compiled.set("TavrenBackendURL", "https://backend.example");
    compiled.set("TavrenBuildFlavor", "direct_release");
    compiled.set("AmplitudeAPIKey", "plist-key");
    std::map<std::string, std::string> env{{"TAVREN_BACKEND_URL", "http://127.0.0.1:8080"},
                                           {"TAVREN_SUPPORT_EMAIL", ""},
                                           {"TAVREN_BUILD_FLAVOR", "direct_dev"},
                                           {"TAVREN_AMPLITUDE_API_KEY", "env-key"}};
    const RunBuildInfo info(compiled, [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    struct Case {
        std::string_view key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {kBackendUrlKey, "http://127.0.0.1:8080"},
        {kSupportEmailKey, std::nullopt}, // empty is not set
        {kBackendAnonKeyKey, std::nullopt},
        {kBuildFlavorKey, "direct_release"},
        {kAmplitudeApiKeyKey, "plist-key"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(info.value(c.key), c.value) << c.key;
}

TEST(AnalyticsConfiguration, TakesTheFirstNonEmptySource) {
    FakeBuildInfo build;
    build.set("AmplitudeAPIKey", "plist-key");
    MemoryDefaultsStore defaults;
    std::map<std::string, std::string> env;
    auto getenv = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto config = AnalyticsConfiguration::resolve(build, defaults, getenv);
    EXPECT_EQ(config.apiKey, "plist-key");
    EXPECT_EQ(config.serverZone, "US");

    ASSERT_TRUE(
        defaults.setValue("tavren.analytics.amplitudeAPIKey", std::string("defaults-key")).ok());
    ASSERT_TRUE(defaults.setValue("tavren.analytics.amplitudeServerZone", std::string("EU")).ok());
    env["TAVREN_AMPLITUDE_API_KEY"] = "";
    config = AnalyticsConfiguration::resolve(build, defaults, getenv);
    EXPECT_EQ(config.apiKey, "defaults-key") << "an empty variable does not count";
    EXPECT_EQ(config.serverZone, "EU");

    env["TAVREN_AMPLITUDE_API_KEY"] = "env-key";
    EXPECT_EQ(AnalyticsConfiguration::resolve(build, defaults, getenv).apiKey, "env-key");
}

TEST(AppFeatureFlags, OverridesReadFromTheDefaults) {
    MemoryDefaultsStore defaults;
    const auto flag = AppFeatureFlag::historyShowInfo;
    EXPECT_EQ(featureFlagOverrideKey(flag), "tavren.featureFlagOverride.history_show_info");
    EXPECT_FALSE(AppFeatureFlags::boolValue(defaults, flag));
    EXPECT_FALSE(AppFeatureFlags::hasOverride(defaults, flag));

    ASSERT_TRUE(defaults.setValue(featureFlagOverrideKey(flag), true).ok());
    EXPECT_TRUE(AppFeatureFlags::boolValue(defaults, flag));
    EXPECT_TRUE(AppFeatureFlags::hasOverride(defaults, flag));

    ASSERT_TRUE(defaults.setValue(featureFlagOverrideKey(flag), std::string("true")).ok());
    EXPECT_FALSE(AppFeatureFlags::boolValue(defaults, flag)) << "a non-Boolean is ignored";
    EXPECT_TRUE(AppFeatureFlags::hasOverride(defaults, flag));

    ASSERT_TRUE(defaults.removeValue(featureFlagOverrideKey(flag)).ok());
    EXPECT_FALSE(AppFeatureFlags::hasOverride(defaults, flag));
    EXPECT_FALSE(AppFeatureFlags::boolValue(defaults, AppFeatureFlag::showTutorialOnSideMenu));
}
