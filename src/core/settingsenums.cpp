#include "core/settingsenums.h"

#include "core/jsoncoding.h"
#include "core/l10n.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace tavren {
namespace {

template <typename E, std::size_t N> using RawTable = std::array<std::pair<E, std::string_view>, N>;

constexpr RawTable<DictationTriggerMode, 4> kTriggerModes = {{
    {DictationTriggerMode::automatic, "automatic"},
    {DictationTriggerMode::toggle, "toggle"},
    {DictationTriggerMode::hold, "hold"},
    {DictationTriggerMode::doubleTap, "doubleTap"},
}};
constexpr RawTable<DictationModelKind, 2> kModelKinds = {{
    {DictationModelKind::whisperTiny, "whisperTiny"},
    {DictationModelKind::parakeetV3, "parakeetV3"},
}};
constexpr RawTable<AppAppearance, 3> kAppearances = {{
    {AppAppearance::system, "system"},
    {AppAppearance::light, "light"},
    {AppAppearance::dark, "dark"},
}};
constexpr RawTable<SoundEffectChoice, 3> kSounds = {{
    {SoundEffectChoice::sound1, "sound1"},
    {SoundEffectChoice::sound2, "sound2"},
    {SoundEffectChoice::sound3, "sound3"},
}};
constexpr RawTable<TextActionProvider, 2> kProviders = {{
    {TextActionProvider::openAI, "openAI"},
    {TextActionProvider::groq, "groq"},
}};

template <typename E, std::size_t N> std::vector<E> casesOf(const RawTable<E, N>& table) {
    std::vector<E> out;
    for (const auto& [value, raw] : table)
        out.push_back(value);
    return out;
}

template <typename E, std::size_t N> std::string_view rawOf(const RawTable<E, N>& table, E value) {
    for (const auto& [candidate, raw] : table)
        if (candidate == value)
            return raw;
    return table.front().second;
}

template <typename E, std::size_t N>
std::optional<E> fromRawOf(const RawTable<E, N>& table, std::string_view raw) {
    for (const auto& [value, candidate] : table)
        if (candidate == raw)
            return value;
    return std::nullopt;
}

template <typename E, typename FromRaw>
E decodeRaw(const nlohmann::json& json, std::string_view typeName, FromRaw fromRaw) {
    if (!json.is_string())
        throw JsonDecodingError("expected a string for " + std::string(typeName));
    if (auto value = fromRaw(json.template get_ref<const std::string&>()))
        return *value;
    throw JsonDecodingError("unknown " + std::string(typeName) + " raw value");
}

std::string key(std::string_view prefix, std::string_view raw, std::string_view suffix = {}) {
    std::string out(prefix);
    out.append(raw);
    out.append(suffix);
    return out;
}

} // namespace

const std::vector<DictationTriggerMode>& allDictationTriggerModes() {
    static const auto all = casesOf(kTriggerModes);
    return all;
}
std::string_view rawValue(DictationTriggerMode mode) {
    return rawOf(kTriggerModes, mode);
}
std::optional<DictationTriggerMode> dictationTriggerModeFromRaw(std::string_view raw) {
    return fromRawOf(kTriggerModes, raw);
}
std::string titleKey(DictationTriggerMode mode) {
    return key("triggerMode.", rawValue(mode));
}
std::string title(DictationTriggerMode mode) {
    return L10n::localizedString(titleKey(mode));
}

const std::vector<DictationModelKind>& allDictationModelKinds() {
    static const auto all = casesOf(kModelKinds);
    return all;
}
std::string_view rawValue(DictationModelKind kind) {
    return rawOf(kModelKinds, kind);
}
std::optional<DictationModelKind> dictationModelKindFromRaw(std::string_view raw) {
    return fromRawOf(kModelKinds, raw);
}
std::string titleKey(DictationModelKind kind) {
    return key("dictationModel.", rawValue(kind), ".title");
}
std::string subtitleKey(DictationModelKind kind) {
    return key("dictationModel.", rawValue(kind), ".subtitle");
}
std::string detailKey(DictationModelKind kind) {
    return key("dictationModel.", rawValue(kind), ".detail");
}
std::string title(DictationModelKind kind) {
    return L10n::localizedString(titleKey(kind));
}

const std::vector<AppAppearance>& allAppAppearances() {
    static const auto all = casesOf(kAppearances);
    return all;
}
std::string_view rawValue(AppAppearance appearance) {
    return rawOf(kAppearances, appearance);
}
std::optional<AppAppearance> appAppearanceFromRaw(std::string_view raw) {
    return fromRawOf(kAppearances, raw);
}
std::string titleKey(AppAppearance appearance) {
    return key("appearance.", rawValue(appearance));
}
std::string title(AppAppearance appearance) {
    return L10n::localizedString(titleKey(appearance));
}

const std::vector<SoundEffectChoice>& allSoundEffectChoices() {
    static const auto all = casesOf(kSounds);
    return all;
}
std::string_view rawValue(SoundEffectChoice choice) {
    return rawOf(kSounds, choice);
}
std::optional<SoundEffectChoice> soundEffectChoiceFromRaw(std::string_view raw) {
    return fromRawOf(kSounds, raw);
}
std::string titleKey(SoundEffectChoice choice) {
    return key("sound.", rawValue(choice));
}
std::string title(SoundEffectChoice choice) {
    return L10n::localizedString(titleKey(choice));
}
std::string_view soundFileName(SoundEffectChoice choice) {
    switch (choice) {
    case SoundEffectChoice::sound1:
        return "Sound1";
    case SoundEffectChoice::sound2:
        return "Sound2";
    case SoundEffectChoice::sound3:
        return "Sound3";
    }
    return "Sound1";
}

const std::vector<TextActionProvider>& allTextActionProviders() {
    static const auto all = casesOf(kProviders);
    return all;
}
std::string_view rawValue(TextActionProvider provider) {
    return rawOf(kProviders, provider);
}
std::optional<TextActionProvider> textActionProviderFromRaw(std::string_view raw) {
    return fromRawOf(kProviders, raw);
}
std::string titleKey(TextActionProvider provider) {
    return key("textActionProvider.", rawValue(provider));
}
std::string title(TextActionProvider provider) {
    return L10n::localizedString(titleKey(provider));
}

void to_json(nlohmann::json& json, DictationTriggerMode value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DictationTriggerMode& value) {
    value =
        decodeRaw<DictationTriggerMode>(json, "DictationTriggerMode", dictationTriggerModeFromRaw);
}
void to_json(nlohmann::json& json, DictationModelKind value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DictationModelKind& value) {
    value = decodeRaw<DictationModelKind>(json, "DictationModelKind", dictationModelKindFromRaw);
}
void to_json(nlohmann::json& json, AppAppearance value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, AppAppearance& value) {
    value = decodeRaw<AppAppearance>(json, "AppAppearance", appAppearanceFromRaw);
}
void to_json(nlohmann::json& json, SoundEffectChoice value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, SoundEffectChoice& value) {
    value = decodeRaw<SoundEffectChoice>(json, "SoundEffectChoice", soundEffectChoiceFromRaw);
}
void to_json(nlohmann::json& json, TextActionProvider value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, TextActionProvider& value) {
    value = decodeRaw<TextActionProvider>(json, "TextActionProvider", textActionProviderFromRaw);
}
void to_json(nlohmann::json& json, AppLanguage value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, AppLanguage& value) {
    value = decodeRaw<AppLanguage>(json, "AppLanguage", appLanguageFromRaw);
}

} // namespace tavren
