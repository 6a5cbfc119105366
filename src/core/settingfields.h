#pragma once

#include "core/analyticsproperties.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string_view>
#include <vector>

namespace tavren {

struct AppSettings;

// What a change of a setting sets in motion besides being saved. The settings model carries the
// effects out in this order when it applies a changed field; a setting without effects is read
// where it is used.
struct SettingEffects {
    bool autostart = false; // the autostart entry follows launchAtLogin; a refusal reverts it
    bool taskbar = false;   // the window's task bar presence follows showInTaskbar
    bool trayIcon = false;  // the tray icon is redrawn
    bool hud = false;       // the HUD is redrawn
    // Half-made gestures are dropped and the change is reported by events of its own.
    bool shortcutConfigurations = false;
};

// One stored setting as a row of the settings table: where it is stored, the name its changes
// are reported under, what a change sets in motion, and its operations on whole AppSettings
// values (made from the row's member, default and coding).
struct SettingField {
    std::string_view key; // in the stored JSON document
    // "setting" of "setting_changed"; empty for a setting reported by events of its own.
    std::string_view analyticsName;
    SettingEffects effects;

    std::function<void(AppSettings& settings)> setDefault;
    // Reads the field from the document into `settings` (which starts as `defaults`); an
    // absent key leaves it as it is. A wrong JSON type or raw value throws JsonDecodingError.
    std::function<void(const nlohmann::json& document, const AppSettings& defaults,
                       AppSettings& settings)>
        decode;
    std::function<void(nlohmann::json& document, const AppSettings& settings)> encode;
    std::function<bool(const AppSettings& a, const AppSettings& b)> equal;
    // The "value" of "setting_changed" for the field's value in `settings`; empty for a setting
    // without an analytics name.
    std::function<AnalyticsValue(const AppSettings& settings)> analyticsValue;
};

// Every setting, in the order its changes are applied and reported. A new setting is a member
// of AppSettings and a row here.
const std::vector<SettingField>& settingFields();
// The setting stored under `key`, or null.
const SettingField* settingFieldByKey(std::string_view key);

} // namespace tavren
