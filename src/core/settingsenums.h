#pragma once

#include "core/enumtable.h"
#include "core/l10n.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small enumerations the settings and other records store. Each has one table (its cases in
// picker order with raw value, title key and symbol); the functions below read it. In JSON each
// case is its raw value, which is the case name; an unknown raw value or a non-string is a
// decoding error (JsonDecodingError).

namespace tavren {

enum class DictationTriggerMode { automatic, toggle, hold, doubleTap };
enum class DictationModelKind { whisperTiny, parakeetV3 };
enum class AppAppearance { system, light, dark };
enum class SoundEffectChoice { sound1, sound2, sound3 };
// The service that performed a text action.
enum class TextActionProvider { openAI, groq };

struct SoundEffectCase : EnumCase<SoundEffectChoice> {
    std::string_view fileName; // the shipped sound file's base name
};

// The tables, found by argument-dependent lookup from a value of the enumeration.
const EnumTable<DictationTriggerMode>& enumTable(DictationTriggerMode);
const EnumTable<DictationModelKind>& enumTable(DictationModelKind);
const EnumTable<AppAppearance>& enumTable(AppAppearance);
const EnumTable<SoundEffectChoice, SoundEffectCase>& enumTable(SoundEffectChoice);
const EnumTable<TextActionProvider>& enumTable(TextActionProvider);

const std::vector<DictationTriggerMode>& allDictationTriggerModes();
std::string_view rawValue(DictationTriggerMode mode);
std::optional<DictationTriggerMode> dictationTriggerModeFromRaw(std::string_view raw);
std::string titleKey(DictationTriggerMode mode); // "triggerMode.<raw>"
std::string title(DictationTriggerMode mode);

const std::vector<DictationModelKind>& allDictationModelKinds();
std::string_view rawValue(DictationModelKind kind);
std::optional<DictationModelKind> dictationModelKindFromRaw(std::string_view raw);
std::string titleKey(DictationModelKind kind); // "dictationModel.<raw>.title"
std::string title(DictationModelKind kind);

const std::vector<AppAppearance>& allAppAppearances();
std::string_view rawValue(AppAppearance appearance);
std::optional<AppAppearance> appAppearanceFromRaw(std::string_view raw);
std::string titleKey(AppAppearance appearance); // "appearance.<raw>"
std::string title(AppAppearance appearance);

const std::vector<SoundEffectChoice>& allSoundEffectChoices();
std::string_view rawValue(SoundEffectChoice choice);
std::optional<SoundEffectChoice> soundEffectChoiceFromRaw(std::string_view raw);
std::string titleKey(SoundEffectChoice choice); // "sound.<raw>"
std::string title(SoundEffectChoice choice);
// The shipped sound file's base name: "Sound1" to "Sound3".
std::string_view soundFileName(SoundEffectChoice choice);

const std::vector<TextActionProvider>& allTextActionProviders();
std::string_view rawValue(TextActionProvider provider);
std::optional<TextActionProvider> textActionProviderFromRaw(std::string_view raw);
std::string titleKey(TextActionProvider provider); // "textActionProvider.<raw>"
std::string title(TextActionProvider provider);

void to_json(nlohmann::json& json, DictationTriggerMode value);
void from_json(const nlohmann::json& json, DictationTriggerMode& value);
void to_json(nlohmann::json& json, DictationModelKind value);
void from_json(const nlohmann::json& json, DictationModelKind& value);
void to_json(nlohmann::json& json, AppAppearance value);
void from_json(const nlohmann::json& json, AppAppearance& value);
void to_json(nlohmann::json& json, SoundEffectChoice value);
void from_json(const nlohmann::json& json, SoundEffectChoice& value);
void to_json(nlohmann::json& json, TextActionProvider value);
void from_json(const nlohmann::json& json, TextActionProvider& value);
// AppLanguage lives with L10n; its JSON form is its raw value like the others.
void to_json(nlohmann::json& json, AppLanguage value);
void from_json(const nlohmann::json& json, AppLanguage& value);

} // namespace tavren
