#include "app/settings/settingsanalytics.h"

#include <charconv>
#include <map>
#include <system_error>

namespace tavren {

std::string SettingsAnalytics::valueDescription(const AnalyticsValue& value) {
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag ? "true" : "false";
    if (const std::int64_t* integer = std::get_if<std::int64_t>(&value))
        return std::to_string(*integer);
    if (const double* number = std::get_if<double>(&value)) {
        char buffer[64];
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *number);
        return error == std::errc() ? std::string(buffer, end) : std::string();
    }
    return std::get<std::string>(value);
}

AnalyticsEvent SettingsAnalytics::settingChanged(const std::string& setting,
                                                 const AnalyticsValue& value) {
    return AnalyticsEvent("setting_changed", {{"setting", setting}, {"value", value}});
}

std::int64_t
SettingsAnalytics::aiActionCount(const std::vector<ShortcutConfiguration>& configurations) {
    std::int64_t count = 0;
    for (const ShortcutConfiguration& configuration : configurations) {
        if (configuration.action.kind() != ShortcutAction::Kind::dictate)
            ++count;
    }
    return count;
}

std::vector<AnalyticsEvent>
SettingsAnalytics::shortcutConfigurationChanges(const std::vector<ShortcutConfiguration>& previous,
                                                const std::vector<ShortcutConfiguration>& current) {
    const auto count = static_cast<std::int64_t>(current.size());
    std::vector<AnalyticsEvent> events;
    events.emplace_back("shortcut_configurations_changed",
                        AnalyticsInputs{{"configuration_count", count},
                                        {"ai_action_count", aiActionCount(current)}});

    // Ids are unique within a list; should one repeat, its first occurrence stands for it.
    std::map<std::string, const ShortcutConfiguration*> previousById;
    std::map<std::string, const ShortcutConfiguration*> currentById;
    for (const ShortcutConfiguration& configuration : previous)
        previousById.emplace(configuration.id, &configuration);
    for (const ShortcutConfiguration& configuration : current)
        currentById.emplace(configuration.id, &configuration);

    const AnalyticsProperties countProperty = {{"configuration_count", count}};
    for (const ShortcutConfiguration& configuration : current) {
        if (!previousById.contains(configuration.id))
            events.emplace_back("shortcut_configuration_added")
                .merge(mergedProperties({configuration.analyticsProperties(), countProperty}));
    }
    for (const ShortcutConfiguration& configuration : previous) {
        if (!currentById.contains(configuration.id))
            events.emplace_back("shortcut_configuration_removed")
                .merge(mergedProperties({configuration.analyticsProperties(), countProperty}));
    }
    for (const ShortcutConfiguration& configuration : current) {
        const auto found = previousById.find(configuration.id);
        if (found == previousById.end())
            continue;
        const ShortcutConfiguration& before = *found->second;
        if (!(before.shortcut == configuration.shortcut)) {
            events.emplace_back("shortcut_key_changed")
                .merge(mergedProperties(
                    {{{"trigger_mode", std::string(rawValue(configuration.triggerMode))}},
                     configuration.shortcut.analyticsProperties(),
                     configuration.action.analyticsProperties(),
                     {{"previous_shortcut", before.shortcut.localizedCompactDisplayName()}}}));
        }
        if (before.triggerMode != configuration.triggerMode) {
            events.emplace_back("shortcut_trigger_mode_changed")
                .merge(mergedProperties(
                    {configuration.analyticsProperties(),
                     {{"previous_trigger_mode", std::string(rawValue(before.triggerMode))}}}));
        }
        if (!(before.action == configuration.action)) {
            events.emplace_back("shortcut_action_changed")
                .merge(mergedProperties(
                    {configuration.analyticsProperties(),
                     {{"previous_action", std::string(rawValue(before.action.kind()))}}}));
        }
    }
    return events;
}

} // namespace tavren
