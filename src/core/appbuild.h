#pragma once

#include "core/defaultsstore.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// Build-time values (flavour, channel, analytics key and zone, backend, support address),
// compiled in from CMake cache variables. A key is absent when its variable was left empty,
// except flavour and channel, which always carry their configured text.
class BuildInfoSource {
public:
    virtual ~BuildInfoSource() = default;
    virtual std::optional<std::string> value(std::string_view key) const = 0;
};

class CompiledBuildInfo final : public BuildInfoSource {
public:
    std::optional<std::string> value(std::string_view key) const override;
    static const CompiledBuildInfo& shared();
};

// The compiled values, where the backend and the support address may be pointed elsewhere for
// one run by the environment variables named like their CMake options (TAVREN_BACKEND_URL,
// TAVREN_BACKEND_ANON_KEY, TAVREN_SUPPORT_EMAIL): test servers and staging. Flavour, channel
// and analytics always come from the build.
class RunBuildInfo final : public BuildInfoSource {
public:
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    RunBuildInfo(const BuildInfoSource& compiled, Environment environment);
    std::optional<std::string> value(std::string_view key) const override;
    // The compiled values over this process's environment.
    static const RunBuildInfo& shared();

private:
    const BuildInfoSource& m_compiled;
    Environment m_environment;
};

// Keys of the build information, named as the rest of the system knows them.
inline constexpr std::string_view kBuildFlavorKey = "TavrenBuildFlavor";
inline constexpr std::string_view kDistributionChannelKey = "TavrenDistributionChannel";
inline constexpr std::string_view kAmplitudeApiKeyKey = "AmplitudeAPIKey";
inline constexpr std::string_view kAmplitudeServerZoneKey = "AmplitudeServerZone";
inline constexpr std::string_view kBackendUrlKey = "TavrenBackendURL";
inline constexpr std::string_view kBackendAnonKeyKey = "TavrenBackendAnonKey";
inline constexpr std::string_view kSupportEmailKey = "TavrenSupportEmail";

struct AppBuild {
    std::string flavor = "unknown";
    bool isDirectDistribution = false;

    // Read once from the compiled build information and fixed for the process.
    static const AppBuild& current();
    static AppBuild from(const BuildInfoSource& source);

    // The developer section's name for the flavour.
    std::string displayTitle() const;
};

// The analytics key and zone: the first non-empty of the environment variable, the defaults
// entry and the build information; the zone falls back to "US".
struct AnalyticsConfiguration {
    std::string apiKey;
    std::string serverZone;
    static AnalyticsConfiguration
    resolve(const BuildInfoSource& build, const DefaultsStore& defaults,
            const std::function<std::optional<std::string>(const char*)>& env);
};

enum class AppFeatureFlag { showTutorialOnSideMenu, historyShowInfo };

const std::vector<AppFeatureFlag>& allFeatureFlags();
std::string_view rawValue(AppFeatureFlag flag);
std::string featureFlagOverrideKey(AppFeatureFlag flag);
std::string_view titleKey(AppFeatureFlag flag);
std::string_view detailKey(AppFeatureFlag flag);

// Developer flags: a Boolean override in the defaults wins over the flag's default (false).
struct AppFeatureFlags {
    static bool boolValue(const DefaultsStore& defaults, AppFeatureFlag flag);
    // True when anything is stored under the override key, even a non-Boolean.
    static bool hasOverride(const DefaultsStore& defaults, AppFeatureFlag flag);
};

} // namespace tavren
