#include "core/appsettings.h"

#include "core/diagnosticlog.h"
#include "core/jsoncoding.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace tavren {
namespace {

// A present, non-null member decoded with nlohmann's ADL coders (strict ones for our types).
template <typename T>
void readIfPresent(const nlohmann::json& document, std::string_view key, T& field) {
    if (const auto* value = json_decode::member(document, key))
        field = value->get<T>();
}

void readBool(const nlohmann::json& document, std::string_view key, bool& field) {
    if (const auto* value = json_decode::member(document, key))
        field = json_decode::boolean(*value, key);
}

void readDouble(const nlohmann::json& document, std::string_view key, double& field) {
    if (const auto* value = json_decode::member(document, key))
        field = json_decode::number(*value, key);
}

// A non-empty array under `key`, else nothing. A present value of another type is an error.
const nlohmann::json* nonEmptyArray(const nlohmann::json& document, std::string_view key) {
    const auto* value = json_decode::member(document, key);
    if (!value)
        return nullptr;
    if (!value->is_array())
        throw JsonDecodingError("expected an array at \"" + std::string(key) + "\"");
    return value->empty() ? nullptr : value;
}

std::vector<ShortcutConfiguration> decodeConfigurations(const nlohmann::json& document,
                                                        const AppSettings& defaults) {
    DictationTriggerMode legacyMode = defaults.shortcutConfigurations.empty()
                                          ? DictationTriggerMode::automatic
                                          : defaults.shortcutConfigurations.front().triggerMode;
    readIfPresent(document, "triggerMode", legacyMode);

    const auto legacyConfiguration = [&](KeyboardShortcut shortcut) {
        return ShortcutConfiguration{makeUuid(), std::move(shortcut), legacyMode,
                                     ShortcutAction::dictate()};
    };

    std::vector<ShortcutConfiguration> configurations;
    if (const auto* list = nonEmptyArray(document, "shortcutConfigurations")) {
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
    return AppSettings::normalizedShortcutConfigurations(configurations);
}

std::string jsonErrorReason(const std::exception& error) {
    // Our own decoding errors name the key only. nlohmann's parse errors quote the input, so
    // they are reduced to their kind.
    if (dynamic_cast<const JsonDecodingError*>(&error))
        return error.what();
    if (dynamic_cast<const nlohmann::json::parse_error*>(&error))
        return "invalid JSON";
    if (const auto* jsonError = dynamic_cast<const nlohmann::json::exception*>(&error))
        return "JSON error " + std::to_string(jsonError->id);
    return "unreadable";
}

Error settingsError(std::string code, std::string reason) {
    return Error::make("AppSettingsError", std::move(code), std::move(reason));
}

} // namespace

std::vector<KeyboardShortcut> AppSettings::shortcuts() const {
    std::vector<KeyboardShortcut> out;
    out.reserve(shortcutConfigurations.size());
    for (const auto& configuration : shortcutConfigurations)
        out.push_back(configuration.shortcut);
    return out;
}

const std::vector<ShortcutConfiguration>& AppSettings::defaultShortcutConfigurations() {
    static const std::vector<ShortcutConfiguration> configurations = {
        {makeUuid(), KeyboardShortcut::rightCtrl(), DictationTriggerMode::automatic,
         ShortcutAction::dictate()},
        {makeUuid(), KeyboardShortcut::rightCtrl(), DictationTriggerMode::doubleTap,
         ShortcutAction::translate(TranslationLanguage::english())},
        {makeUuid(), KeyboardShortcut::rightAlt(), DictationTriggerMode::doubleTap,
         ShortcutAction::style(TextStyle::simplify)},
    };
    return configurations;
}

std::vector<ShortcutConfiguration> AppSettings::normalizedShortcutConfigurations(
    const std::vector<ShortcutConfiguration>& configurations) {
    std::vector<ShortcutConfiguration> result;
    std::set<std::string> seenIds;
    for (auto configuration : configurations) {
        if (!ShortcutConfigurationRules::isUsable(configuration.shortcut))
            continue;
        if (seenIds.contains(configuration.id))
            configuration.id = makeUuid();
        const bool conflicts = std::any_of(result.begin(), result.end(), [&](const auto& kept) {
            return kept.shortcut == configuration.shortcut &&
                   ShortcutConfigurationRules::triggerModesConflict(kept.triggerMode,
                                                                    configuration.triggerMode);
        });
        if (conflicts)
            continue;
        seenIds.insert(configuration.id);
        result.push_back(std::move(configuration));
    }
    if (result.empty())
        return defaultShortcutConfigurations();
    return result;
}

AppSettings AppSettings::makeDefaults(const AppBuild& build,
                                      std::optional<std::string> builtInInputDeviceUID) {
    AppSettings settings;
    settings.shortcutConfigurations =
        normalizedShortcutConfigurations(defaultShortcutConfigurations());
    settings.selectedInputDeviceUID = std::move(builtInInputDeviceUID);
    settings.launchAtLogin = build.isDirectDistribution;
    return settings;
}

AppSettings decodeAppSettings(const nlohmann::json& document, const AppSettings& defaults) {
    json_decode::requireObject(document, "the settings document");
    AppSettings settings = defaults;
    settings.shortcutConfigurations = decodeConfigurations(document, defaults);
    readIfPresent(document, "dictationModel", settings.dictationModel);
    readIfPresent(document, "appearance", settings.appearance);
    readIfPresent(document, "language", settings.language);
    // Absent: the built-in microphone. Null: the system default, which must survive a reload.
    if (auto it = document.find("selectedInputDeviceUID"); it != document.end()) {
        settings.selectedInputDeviceUID =
            it->is_null()
                ? std::nullopt
                : std::optional<std::string>(json_decode::string(*it, "selectedInputDeviceUID"));
    }
    readDouble(document, "autoStopAfterSilence", settings.autoStopAfterSilence);
    readDouble(document, "silenceThreshold", settings.silenceThreshold);
    readBool(document, "restoreClipboard", settings.restoreClipboard);
    readBool(document, "launchAtLogin", settings.launchAtLogin);
    readBool(document, "showInDock", settings.showInTaskbar);
    readBool(document, "showInStatusBar", settings.showInTray);
    readBool(document, "useEscapeToCancelRecording", settings.useEscapeToCancelRecording);
    readBool(document, "playSoundEffects", settings.playSoundEffects);
    readIfPresent(document, "soundEffectChoice", settings.soundEffectChoice);
    readBool(document, "muteWhileRecording", settings.muteWhileRecording);
    readBool(document, "pauseMediaWhileRecording", settings.pauseMediaWhileRecording);
    readBool(document, "trimAudioSilence", settings.trimAudioSilence);
    readBool(document, "copyDictatedTextToClipboard", settings.copyDictatedTextToClipboard);
    readBool(document, "addSpacingAroundDictatedText", settings.addSpacingAroundDictatedText);
    readBool(document, "automaticUpdateChecks", settings.automaticUpdateChecks);
    readBool(document, "localOnlyMode", settings.localOnlyMode);
    return settings;
}

nlohmann::json encodeAppSettings(const AppSettings& settings) {
    nlohmann::json document = nlohmann::json::object();
    document["shortcutConfigurations"] =
        AppSettings::normalizedShortcutConfigurations(settings.shortcutConfigurations);
    document["dictationModel"] = settings.dictationModel;
    document["appearance"] = settings.appearance;
    document["language"] = settings.language;
    document["selectedInputDeviceUID"] = settings.selectedInputDeviceUID
                                             ? nlohmann::json(*settings.selectedInputDeviceUID)
                                             : nlohmann::json(nullptr);
    document["autoStopAfterSilence"] = settings.autoStopAfterSilence;
    document["silenceThreshold"] = settings.silenceThreshold;
    document["restoreClipboard"] = settings.restoreClipboard;
    document["launchAtLogin"] = settings.launchAtLogin;
    document["showInDock"] = settings.showInTaskbar;
    document["showInStatusBar"] = settings.showInTray;
    document["useEscapeToCancelRecording"] = settings.useEscapeToCancelRecording;
    document["playSoundEffects"] = settings.playSoundEffects;
    document["soundEffectChoice"] = settings.soundEffectChoice;
    document["muteWhileRecording"] = settings.muteWhileRecording;
    document["pauseMediaWhileRecording"] = settings.pauseMediaWhileRecording;
    document["trimAudioSilence"] = settings.trimAudioSilence;
    document["copyDictatedTextToClipboard"] = settings.copyDictatedTextToClipboard;
    document["addSpacingAroundDictatedText"] = settings.addSpacingAroundDictatedText;
    document["automaticUpdateChecks"] = settings.automaticUpdateChecks;
    document["localOnlyMode"] = settings.localOnlyMode;
    return document;
}

AppSettingsStore::AppSettingsStore(DefaultsStore& defaultsStore,
                                   BuiltInInputDeviceProvider builtInInputDevice,
                                   const AppBuild& build, const Clock& clock)
    : m_store(defaultsStore), m_builtInInputDevice(std::move(builtInInputDevice)), m_build(build),
      m_clock(clock) {}

const AppSettings& AppSettingsStore::defaults() const {
    std::call_once(m_defaultsOnce, [this] {
        m_defaults = AppSettings::makeDefaults(
            m_build, m_builtInInputDevice ? m_builtInInputDevice() : std::nullopt);
    });
    return *m_defaults;
}

Result<AppSettings> AppSettingsStore::decode(std::string_view data, const AppSettings& defaults) {
    try {
        return decodeAppSettings(nlohmann::json::parse(data), defaults);
    } catch (const std::exception& error) {
        return settingsError("unreadable", jsonErrorReason(error));
    }
}

Result<std::string> AppSettingsStore::encode(const AppSettings& settings) {
    try {
        // Strict: text that is not valid UTF-8 fails here instead of being stored mangled.
        return encodeAppSettings(settings).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::strict);
    } catch (const std::exception& error) {
        return settingsError("encodingFailed", jsonErrorReason(error));
    }
}

AppSettings AppSettingsStore::load() {
    auto stored = m_store.value(kDefaultsKey);
    if (!stored) {
        if (m_store.contains(kDefaultsKey))
            DiagnosticLog::settings().error(
                concat("settings unreadable: stored value has an unknown shape; defaults in use "
                       "key=",
                       kDefaultsKey));
        return defaults();
    }
    const auto* bytes = std::get_if<Bytes>(&*stored);
    if (!bytes) {
        keepUnreadableCopy(*stored, "stored value is not data");
        return defaults();
    }
    auto decoded = decode(bytes->data, defaults());
    if (!decoded) {
        keepUnreadableCopy(*stored, decoded.error().localizedDescription);
        return defaults();
    }
    AppSettings settings = std::move(decoded).value();
    settings.shortcutConfigurations =
        AppSettings::normalizedShortcutConfigurations(settings.shortcutConfigurations);
    return settings;
}

Status AppSettingsStore::save(const AppSettings& settings) {
    auto encoded = encode(settings);
    if (!encoded) {
        DiagnosticLog::settings().error(
            concat("settings save failed: encoding error=", encoded.error().localizedDescription));
        return encoded.error();
    }
    auto status = m_store.setValue(kDefaultsKey, Bytes{std::move(encoded).value()});
    if (!status) {
        DiagnosticLog::settings().error(
            concat("settings save failed: ", status.error().localizedDescription));
        return status.error();
    }
    return Status::success();
}

void AppSettingsStore::keepUnreadableCopy(const DefaultsValue& value, const std::string& reason) {
    if (m_lastKeptCopy == value)
        return; // this store already kept this very data
    // An earlier start may have kept it: while the data stays unreadable, one copy is enough.
    for (const auto& existing : m_store.keys()) {
        if (existing.starts_with(kUnreadableCopyKeyPrefix) && m_store.value(existing) == value) {
            m_lastKeptCopy = value;
            DiagnosticLog::settings().error(
                concat("settings unreadable; defaults in use; copy already kept copyKey=", existing,
                       " reason=", reason));
            return;
        }
    }
    const std::string key =
        std::string(kUnreadableCopyKeyPrefix) + formatIso8601(m_clock.now(), true);
    auto status = m_store.setValue(key, value);
    m_lastKeptCopy = value;
    if (!status) {
        DiagnosticLog::settings().error(
            concat("settings unreadable; defaults in use; keeping a copy failed copyKey=", key,
                   " reason=", reason, " error=", status.error().localizedDescription));
        return;
    }
    DiagnosticLog::settings().error(concat(
        "settings unreadable; defaults in use; copy kept copyKey=", key, " reason=", reason));
}

} // namespace tavren
