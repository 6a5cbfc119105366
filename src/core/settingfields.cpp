#include "core/settingfields.h"

#include "core/appsettings.h"
#include "core/jsoncoding.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <type_traits>

namespace tavren {
namespace {

// A value under its key: absent or null keeps the default; strict per value (nlohmann would
// quietly read a Boolean as a number). Enumerations are reported by their raw value.
template <typename T> struct ValueCoding {
    static void decode(const nlohmann::json& document, std::string_view key, const AppSettings&,
                       T& value) {
        const auto* present = json_decode::member(document, key);
        if (!present)
            return;
        if constexpr (std::is_same_v<T, bool>)
            value = json_decode::boolean(*present, key);
        else if constexpr (std::is_same_v<T, double>)
            value = json_decode::number(*present, key);
        else
            value = present->get<T>();
    }
    static nlohmann::json encode(const T& value) { return value; }
    static AnalyticsValue analytics(const T& value) {
        if constexpr (std::is_enum_v<T>)
            return std::string(rawValue(value));
        else
            return value;
    }
};

// Absent: the default (the built-in microphone). Null: the system default, which must survive
// a reload. Reported by kind, never by the device's id.
struct MicrophoneCoding {
    using Value = std::optional<std::string>;
    static void decode(const nlohmann::json& document, std::string_view key, const AppSettings&,
                       Value& value) {
        const auto it = document.find(key);
        if (it == document.end())
            return;
        value = it->is_null() ? std::nullopt : Value(json_decode::string(*it, key));
    }
    static nlohmann::json encode(const Value& value) {
        return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
    }
    static AnalyticsValue analytics(const Value& value) {
        return std::string(value ? "custom" : "system_default");
    }
};

// A non-empty array under `key`, else nothing. A present value of another type is an error.
const nlohmann::json* nonEmptyArray(const nlohmann::json& document, std::string_view key) {
    const auto* value = json_decode::member(document, key);
    if (!value)
        return nullptr;
    if (!value->is_array())
        throw JsonDecodingError("expected an array at \"" + std::string(key) + "\"");
    return value->empty() ? nullptr : value;
}

// Read from the first of the configurations, the older "shortcuts" list and the older single
// "shortcut" (both with the older "triggerMode", which is read and checked even when unused),
// normalised; written in the current shape only, normalised. No "setting_changed": a change is
// reported by the configurations' own events.
struct ShortcutConfigurationsCoding {
    using Value = std::vector<ShortcutConfiguration>;
    static void decode(const nlohmann::json& document, std::string_view key,
                       const AppSettings& defaults, Value& value) {
        DictationTriggerMode legacyMode = defaults.shortcutConfigurations.empty()
                                              ? DictationTriggerMode::automatic
                                              : defaults.shortcutConfigurations.front().triggerMode;
        if (const auto* mode = json_decode::member(document, "triggerMode"))
            legacyMode = mode->get<DictationTriggerMode>();

        const auto legacyConfiguration = [&](KeyboardShortcut shortcut) {
            return ShortcutConfiguration{makeUuid(), std::move(shortcut), legacyMode,
                                         ShortcutAction::dictate()};
        };

        Value configurations;
        if (const auto* list = nonEmptyArray(document, key)) {
            for (const auto& entry : *list)
                configurations.push_back(entry.get<ShortcutConfiguration>());
        } else if (const auto* shortcuts = nonEmptyArray(document, "shortcuts")) {
            for (const auto& entry : *shortcuts)
                configurations.push_back(legacyConfiguration(entry.get<KeyboardShortcut>()));
        } else if (const auto* shortcut = json_decode::member(document, "shortcut")) {
            configurations.push_back(legacyConfiguration(shortcut->get<KeyboardShortcut>()));
        } else {
            configurations = AppSettings::defaultShortcutConfigurations();
        }
        value = AppSettings::normalizedShortcutConfigurations(configurations);
    }
    static nlohmann::json encode(const Value& value) {
        return AppSettings::normalizedShortcutConfigurations(value);
    }
};

template <typename Coding, typename T>
concept ReportsValue = requires(const T& value) {
    { Coding::analytics(value) } -> std::convertible_to<AnalyticsValue>;
};

// One row: the member, its stored key, its analytics name, its default, its effects and how it
// is coded. The default is that of a default-made AppSettings; what depends on the build or the
// machine is set by AppSettings::makeDefaults.
template <typename T, typename Coding = ValueCoding<T>>
SettingField field(T AppSettings::*member, std::string_view key, std::string_view analyticsName,
                   std::type_identity_t<T> defaultValue, SettingEffects effects = {}, Coding = {}) {
    SettingField row{key, analyticsName, effects};
    row.setDefault = [member, defaultValue](AppSettings& settings) {
        settings.*member = defaultValue;
    };
    row.decode = [member, key](const nlohmann::json& document, const AppSettings& defaults,
                               AppSettings& settings) {
        Coding::decode(document, key, defaults, settings.*member);
    };
    row.encode = [member, key](nlohmann::json& document, const AppSettings& settings) {
        document[std::string(key)] = Coding::encode(settings.*member);
    };
    row.equal = [member](const AppSettings& a, const AppSettings& b) {
        return a.*member == b.*member;
    };
    if constexpr (ReportsValue<Coding, T>) {
        row.analyticsValue = [member](const AppSettings& settings) {
            return Coding::analytics(settings.*member);
        };
    }
    return row;
}

std::vector<SettingField> makeSettingFields() {
    using S = AppSettings;
    return {
        field(&S::launchAtLogin, "launchAtLogin", "launch_at_login", false, {.autostart = true}),
        field(&S::showInTaskbar, "showInDock", "show_in_dock", true,
              {.taskbar = true, .trayIcon = true}),
        field(&S::showInTray, "showInStatusBar", "show_in_status_bar", true, {.trayIcon = true}),
        field(&S::shortcutConfigurations, "shortcutConfigurations", {}, {},
              {.shortcutConfigurations = true}, ShortcutConfigurationsCoding{}),
        field(&S::language, "language", "language", AppLanguage::system,
              {.trayIcon = true, .hud = true}),
        field(&S::appearance, "appearance", "appearance", AppAppearance::system, {.hud = true}),
        field(&S::dictationModel, "dictationModel", "dictation_model",
              DictationModelKind::whisperTiny),
        field(&S::selectedInputDeviceUID, "selectedInputDeviceUID", "microphone_source",
              std::nullopt, {}, MicrophoneCoding{}),
        field(&S::autoStopAfterSilence, "autoStopAfterSilence", "auto_stop_after_silence", 1.1),
        field(&S::silenceThreshold, "silenceThreshold", "silence_threshold", 0.12),
        field(&S::restoreClipboard, "restoreClipboard", "restore_clipboard", true),
        field(&S::useEscapeToCancelRecording, "useEscapeToCancelRecording",
              "use_escape_to_cancel_recording", true),
        field(&S::playSoundEffects, "playSoundEffects", "play_sound_effects", true),
        field(&S::soundEffectChoice, "soundEffectChoice", "sound_effect_choice",
              SoundEffectChoice::sound1),
        field(&S::muteWhileRecording, "muteWhileRecording", "mute_while_recording", false),
        field(&S::pauseMediaWhileRecording, "pauseMediaWhileRecording",
              "pause_media_while_recording", false),
        field(&S::trimAudioSilence, "trimAudioSilence", "trim_audio_silence", true),
        field(&S::copyDictatedTextToClipboard, "copyDictatedTextToClipboard",
              "copy_dictated_text_to_clipboard", false),
        field(&S::addSpacingAroundDictatedText, "addSpacingAroundDictatedText",
              "add_spacing_around_dictated_text", true),
        field(&S::automaticUpdateChecks, "automaticUpdateChecks", "automatic_update_checks", true),
        field(&S::localOnlyMode, "localOnlyMode", "local_only_mode", false),
    };
}

} // namespace

const std::vector<SettingField>& settingFields() {
    static const std::vector<SettingField> fields = makeSettingFields();
    return fields;
}

const SettingField* settingFieldByKey(std::string_view key) {
    for (const SettingField& field : settingFields())
        if (field.key == key)
            return &field;
    return nullptr;
}

} // namespace tavren
