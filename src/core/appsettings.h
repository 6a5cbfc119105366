#pragma once

#include "core/appbuild.h"
#include "core/clock.h"
#include "core/defaultsstore.h"
#include "core/keyboardshortcut.h"
#include "core/l10n.h"
#include "core/result.h"
#include "core/settingsenums.h"
#include "core/shortcutconfiguration.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// Every user preference in one value. The application model owns the live copy; everyone else
// gets copies. Each member is a row of the settings table (core/settingfields.cpp): its stored
// key, analytics name, default and effects live there, and a default-made value holds the
// table's defaults (the zero values below only keep a member without a row determinate).
struct AppSettings {
    AppSettings();

    std::vector<ShortcutConfiguration> shortcutConfigurations;
    DictationModelKind dictationModel{};
    AppAppearance appearance{};
    AppLanguage language{};
    // None means the system default microphone.
    std::optional<std::string> selectedInputDeviceUID;
    double autoStopAfterSilence{}; // seconds
    double silenceThreshold{};
    bool restoreClipboard{};
    bool launchAtLogin{};
    bool showInTaskbar{};
    bool showInTray{};
    bool useEscapeToCancelRecording{};
    bool playSoundEffects{};
    SoundEffectChoice soundEffectChoice{};
    bool muteWhileRecording{};
    bool pauseMediaWhileRecording{};
    bool trimAudioSilence{};
    bool copyDictatedTextToClipboard{};
    bool addSpacingAroundDictatedText{};
    bool automaticUpdateChecks{};
    bool localOnlyMode{};

    bool operator==(const AppSettings&) const = default;

    // The shortcut of every configuration, in order, repeats kept.
    std::vector<KeyboardShortcut> shortcuts() const;

    // Right Ctrl automatic dictate; Right Ctrl double tap translate to English; Right Alt
    // double tap simplify. Their ids are made once per process.
    static const std::vector<ShortcutConfiguration>& defaultShortcutConfigurations();
    // Drops unusable shortcuts and configurations whose mode conflicts with an earlier one on an
    // equal shortcut, renews repeated ids; the default configurations when nothing remains.
    // Idempotent.
    static std::vector<ShortcutConfiguration>
    normalizedShortcutConfigurations(const std::vector<ShortcutConfiguration>& configurations);

    // The defaults for a build and the built-in microphone's id (none when there is none).
    static AppSettings makeDefaults(const AppBuild& build,
                                    std::optional<std::string> builtInInputDeviceUID);
};

// The stored JSON document. Decoding is tolerant per key (absent or null: the default; a null
// "selectedInputDeviceUID" is none, an absent one the default) and strict per value (a wrong
// JSON type or unknown raw value throws JsonDecodingError). Older single-shortcut documents
// ("shortcuts", "shortcut", "triggerMode") are migrated; they are never written.
AppSettings decodeAppSettings(const nlohmann::json& document, const AppSettings& defaults);
nlohmann::json encodeAppSettings(const AppSettings& settings);

// Loads and saves the settings under "tavren.settings.v1" as the bytes of the JSON document.
class AppSettingsStore {
public:
    static constexpr std::string_view kDefaultsKey = "tavren.settings.v1";
    // Copies of stored data that could not be read go under this prefix plus the ISO 8601 time.
    static constexpr std::string_view kUnreadableCopyKeyPrefix = "tavren.settings.v1.unreadable.";

    // The built-in microphone's unique id, or none when the machine has none.
    using BuiltInInputDeviceProvider = std::function<std::optional<std::string>()>;

    AppSettingsStore(DefaultsStore& defaultsStore, BuiltInInputDeviceProvider builtInInputDevice,
                     const AppBuild& build = AppBuild::current(),
                     const Clock& clock = SystemClock::shared());

    // Computed once, on first use (the microphone is looked up then), and fixed afterwards.
    const AppSettings& defaults() const;

    // The stored settings, or the defaults when there are none or they cannot be read. Stored
    // data that cannot be read is copied aside (kUnreadableCopyKeyPrefix) and logged first, so
    // the next save does not destroy the user's only copy. Never fails.
    AppSettings load();
    // Set by the last load() when stored settings were there but could not be decoded, so that
    // the defaults stand in for the user's choices (an "undecodable" problem naming the key the
    // data was kept under); none when the last load read them or found none.
    const std::optional<DefaultsReadProblem>& lastLoadProblem() const { return m_loadProblem; }

    // Stores the settings (configurations normalised). A failure is logged and returned; the
    // previously stored document stays when encoding fails.
    Status save(const AppSettings& settings);

    static Result<AppSettings> decode(std::string_view data, const AppSettings& defaults);
    static Result<std::string> encode(const AppSettings& settings);

private:
    // The key the data is kept under: the copy's, or the settings' own when no copy could be
    // made (it stays there until the next save).
    std::string keepUnreadableCopy(const DefaultsValue& value, const std::string& reason);
    AppSettings defaultsInsteadOfUnreadable(std::string keptUnder);

    DefaultsStore& m_store;
    BuiltInInputDeviceProvider m_builtInInputDevice;
    AppBuild m_build;
    const Clock& m_clock;
    mutable std::once_flag m_defaultsOnce;
    mutable std::optional<AppSettings> m_defaults;
    std::optional<DefaultsValue> m_lastKeptCopy;
    std::string m_lastKeptCopyKey;
    std::optional<DefaultsReadProblem> m_loadProblem;
};

} // namespace tavren
