#include "core/appsettings.h"

#include "core/diagnosticlog.h"
#include "core/jsoncoding.h"
#include "core/settingfields.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace tavren {
namespace {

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

AppSettings::AppSettings() {
    for (const SettingField& field : settingFields())
        field.setDefault(*this);
}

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
    for (const SettingField& field : settingFields())
        field.decode(document, defaults, settings);
    return settings;
}

nlohmann::json encodeAppSettings(const AppSettings& settings) {
    nlohmann::json document = nlohmann::json::object();
    for (const SettingField& field : settingFields())
        field.encode(document, settings);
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
    m_loadProblem.reset();
    auto stored = m_store.value(kDefaultsKey);
    if (!stored) {
        if (!m_store.contains(kDefaultsKey))
            return defaults();
        DiagnosticLog::settings().error(
            concat("settings unreadable: stored value has an unknown shape; defaults in use "
                   "key=",
                   kDefaultsKey));
        return defaultsInsteadOfUnreadable(std::string(kDefaultsKey));
    }
    const auto* bytes = std::get_if<Bytes>(&*stored);
    if (!bytes)
        return defaultsInsteadOfUnreadable(keepUnreadableCopy(*stored, "stored value is not data"));
    auto decoded = decode(bytes->data, defaults());
    if (!decoded)
        return defaultsInsteadOfUnreadable(
            keepUnreadableCopy(*stored, decoded.error().localizedDescription));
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

// The defaults stand in for settings that were there: the user is told, and nothing outside the
// store follows them (start at login).
AppSettings AppSettingsStore::defaultsInsteadOfUnreadable(std::string keptUnder) {
    m_loadProblem =
        DefaultsReadProblem{DefaultsReadProblem::Kind::undecodable, {}, std::move(keptUnder)};
    return defaults();
}

std::string AppSettingsStore::keepUnreadableCopy(const DefaultsValue& value,
                                                 const std::string& reason) {
    if (m_lastKeptCopy == value)
        return m_lastKeptCopyKey; // this store already kept this very data
    // An earlier start may have kept it: while the data stays unreadable, one copy is enough.
    for (const auto& existing : m_store.keys()) {
        if (existing.starts_with(kUnreadableCopyKeyPrefix) && m_store.value(existing) == value) {
            m_lastKeptCopy = value;
            m_lastKeptCopyKey = existing;
            DiagnosticLog::settings().error(
                concat("settings unreadable; defaults in use; copy already kept copyKey=", existing,
                       " reason=", reason));
            return existing;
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
        m_lastKeptCopyKey = kDefaultsKey;
        return m_lastKeptCopyKey;
    }
    m_lastKeptCopyKey = key;
    DiagnosticLog::settings().error(concat(
        "settings unreadable; defaults in use; copy kept copyKey=", key, " reason=", reason));
    return key;
}

} // namespace tavren
