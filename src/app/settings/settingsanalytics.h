#pragma once

#include "core/analyticsevent.h"
#include "core/shortcutconfiguration.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavren {

// The analytics of settings changes, built without sending anything.
struct SettingsAnalytics {
    // "true"/"false", the shortest decimal that reads back as the same double, or the text.
    static std::string valueDescription(const AnalyticsValue& value);

    // "setting_changed" {"setting", "value"}.
    static AnalyticsEvent settingChanged(const std::string& setting, const AnalyticsValue& value);

    // Configurations whose action is a translation or a style.
    static std::int64_t aiActionCount(const std::vector<ShortcutConfiguration>& configurations);

    // "shortcut_configurations_changed", then, by id, one "shortcut_configuration_added" per new
    // configuration (in the new order), one "shortcut_configuration_removed" per vanished one
    // (in the old order), and for each kept one "shortcut_key_changed",
    // "shortcut_trigger_mode_changed" and "shortcut_action_changed" for the parts that differ.
    static std::vector<AnalyticsEvent>
    shortcutConfigurationChanges(const std::vector<ShortcutConfiguration>& previous,
                                 const std::vector<ShortcutConfiguration>& current);
};

} // namespace tavren
