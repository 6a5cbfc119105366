#include "core/appbuild.h"

#include "core/l10n.h"

#include <cstdlib>

#ifndef TAVREN_BUILD_FLAVOR
#define TAVREN_BUILD_FLAVOR "direct_release"
#endif
#ifndef TAVREN_DISTRIBUTION_CHANNEL
#define TAVREN_DISTRIBUTION_CHANNEL "direct"
#endif
#ifndef TAVREN_AMPLITUDE_API_KEY
#define TAVREN_AMPLITUDE_API_KEY ""
#endif
#ifndef TAVREN_AMPLITUDE_SERVER_ZONE
#define TAVREN_AMPLITUDE_SERVER_ZONE ""
#endif
#ifndef TAVREN_BACKEND_URL
#define TAVREN_BACKEND_URL ""
#endif
#ifndef TAVREN_BACKEND_ANON_KEY
#define TAVREN_BACKEND_ANON_KEY ""
#endif
#ifndef TAVREN_SUPPORT_EMAIL
#define TAVREN_SUPPORT_EMAIL ""
#endif

namespace tavren {

std::optional<std::string> CompiledBuildInfo::value(std::string_view key) const {
    auto nonEmpty = [](std::string_view v) -> std::optional<std::string> {
        return v.empty() ? std::nullopt : std::optional<std::string>(v);
    };
    if (key == kBuildFlavorKey)
        return std::string(TAVREN_BUILD_FLAVOR);
    if (key == kDistributionChannelKey)
        return std::string(TAVREN_DISTRIBUTION_CHANNEL);
    if (key == kAmplitudeApiKeyKey)
        return nonEmpty(TAVREN_AMPLITUDE_API_KEY);
    if (key == kAmplitudeServerZoneKey)
        return nonEmpty(TAVREN_AMPLITUDE_SERVER_ZONE);
    if (key == kBackendUrlKey)
        return nonEmpty(TAVREN_BACKEND_URL);
    if (key == kBackendAnonKeyKey)
        return nonEmpty(TAVREN_BACKEND_ANON_KEY);
    if (key == kSupportEmailKey)
        return nonEmpty(TAVREN_SUPPORT_EMAIL);
    return std::nullopt;
}

const CompiledBuildInfo& CompiledBuildInfo::shared() {
    static const CompiledBuildInfo info;
    return info;
}

RunBuildInfo::RunBuildInfo(const BuildInfoSource& compiled, Environment environment)
    : m_compiled(compiled), m_environment(std::move(environment)) {}

std::optional<std::string> RunBuildInfo::value(std::string_view key) const {
    const char* variable = key == kBackendUrlKey       ? "TAVREN_BACKEND_URL"
                           : key == kBackendAnonKeyKey ? "TAVREN_BACKEND_ANON_KEY"
                           : key == kSupportEmailKey   ? "TAVREN_SUPPORT_EMAIL"
                                                       : nullptr;
    if (variable && m_environment) {
        if (auto configured = m_environment(variable); configured && !configured->empty())
            return configured;
    }
    return m_compiled.value(key);
}

const RunBuildInfo& RunBuildInfo::shared() {
    static const RunBuildInfo info(CompiledBuildInfo::shared(),
                                   [](const char* name) -> std::optional<std::string> {
                                       const char* value = std::getenv(name);
                                       if (!value)
                                           return std::nullopt;
                                       return std::string(value);
                                   });
    return info;
}

AppBuild AppBuild::from(const BuildInfoSource& source) {
    AppBuild build;
    build.flavor = source.value(kBuildFlavorKey).value_or("unknown");
    build.isDirectDistribution = source.value(kDistributionChannelKey).value_or("") == "direct";
    return build;
}

const AppBuild& AppBuild::current() {
    static const AppBuild build = from(CompiledBuildInfo::shared());
    return build;
}

std::string AppBuild::displayTitle() const {
    if (flavor == "appstore-local")
        return L10n::localizedString("developer.buildAppStoreLocal");
    if (flavor == "appstore-testflight")
        return L10n::localizedString("developer.buildAppStoreTestFlight");
    if (flavor == "direct_dev")
        return L10n::localizedString("developer.buildDirectLocal");
    if (flavor == "direct_release")
        return L10n::localizedString("developer.buildDirectRelease");
    if (flavor.empty())
        return L10n::localizedString("developer.buildUnknown");
    return flavor;
}

AnalyticsConfiguration
AnalyticsConfiguration::resolve(const BuildInfoSource& build, const DefaultsStore& defaults,
                                const std::function<std::optional<std::string>(const char*)>& env) {
    auto firstNonEmpty = [&](const char* envName, std::string_view defaultsKey,
                             std::string_view buildKey) -> std::string {
        // Each source is trimmed first: a value of blanks counts as missing.
        for (auto v : {env(envName), defaults.stringValue(defaultsKey), build.value(buildKey)}) {
            if (v && !trimmed(*v).empty())
                return trimmed(*v);
        }
        return {};
    };
    AnalyticsConfiguration config;
    config.apiKey = firstNonEmpty("TAVREN_AMPLITUDE_API_KEY", "tavren.analytics.amplitudeAPIKey",
                                  kAmplitudeApiKeyKey);
    config.serverZone =
        firstNonEmpty("TAVREN_AMPLITUDE_SERVER_ZONE", "tavren.analytics.amplitudeServerZone",
                      kAmplitudeServerZoneKey);
    if (config.serverZone.empty())
        config.serverZone = "US";
    return config;
}

const std::vector<AppFeatureFlag>& allFeatureFlags() {
    static const std::vector<AppFeatureFlag> all = {AppFeatureFlag::showTutorialOnSideMenu,
                                                    AppFeatureFlag::historyShowInfo};
    return all;
}

std::string_view rawValue(AppFeatureFlag flag) {
    switch (flag) {
    case AppFeatureFlag::showTutorialOnSideMenu:
        return "show_tutorial_on_side_menu";
    case AppFeatureFlag::historyShowInfo:
        return "history_show_info";
    }
    return {};
}

std::string featureFlagOverrideKey(AppFeatureFlag flag) {
    return "tavren.featureFlagOverride." + std::string(rawValue(flag));
}

std::string_view titleKey(AppFeatureFlag flag) {
    switch (flag) {
    case AppFeatureFlag::showTutorialOnSideMenu:
        return l10nKey("developer.featureFlag.showTutorialOnSideMenu");
    case AppFeatureFlag::historyShowInfo:
        return l10nKey("developer.featureFlag.historyShowInfo");
    }
    return {};
}

std::string_view detailKey(AppFeatureFlag flag) {
    switch (flag) {
    case AppFeatureFlag::showTutorialOnSideMenu:
        return l10nKey("developer.featureFlag.showTutorialOnSideMenuDetail");
    case AppFeatureFlag::historyShowInfo:
        return l10nKey("developer.featureFlag.historyShowInfoDetail");
    }
    return {};
}

bool AppFeatureFlags::boolValue(const DefaultsStore& defaults, AppFeatureFlag flag) {
    return defaults.boolValue(featureFlagOverrideKey(flag)).value_or(false);
}

bool AppFeatureFlags::hasOverride(const DefaultsStore& defaults, AppFeatureFlag flag) {
    return defaults.contains(featureFlagOverrideKey(flag));
}

} // namespace tavren
