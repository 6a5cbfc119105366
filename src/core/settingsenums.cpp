#include "core/settingsenums.h"

#include "core/jsoncoding.h"
#include "core/l10n.h"

#include <nlohmann/json.hpp>

#include <array>

namespace tavren {
namespace {

using TriggerModes = EnumTable<DictationTriggerMode>;
using ModelKinds = EnumTable<DictationModelKind>;
using Appearances = EnumTable<AppAppearance>;
using Sounds = EnumTable<SoundEffectChoice, SoundEffectCase>;
using Providers = EnumTable<TextActionProvider>;

constexpr std::array<EnumCase<DictationTriggerMode>, 4> kTriggerModes = {{
    {DictationTriggerMode::automatic, "automatic", l10nKey("triggerMode.automatic")},
    {DictationTriggerMode::toggle, "toggle", l10nKey("triggerMode.toggle")},
    {DictationTriggerMode::hold, "hold", l10nKey("triggerMode.hold")},
    {DictationTriggerMode::doubleTap, "doubleTap", l10nKey("triggerMode.doubleTap")},
}};
constexpr std::array<EnumCase<DictationModelKind>, 2> kModelKinds = {{
    {DictationModelKind::whisperTiny, "whisperTiny", l10nKey("dictationModel.whisperTiny.title")},
    {DictationModelKind::parakeetV3, "parakeetV3", l10nKey("dictationModel.parakeetV3.title")},
}};
constexpr std::array<EnumCase<AppAppearance>, 3> kAppearances = {{
    {AppAppearance::system, "system", l10nKey("appearance.system")},
    {AppAppearance::light, "light", l10nKey("appearance.light")},
    {AppAppearance::dark, "dark", l10nKey("appearance.dark")},
}};
constexpr std::array<SoundEffectCase, 3> kSounds = {{
    {{SoundEffectChoice::sound1, "sound1", l10nKey("sound.sound1")}, "Sound1"},
    {{SoundEffectChoice::sound2, "sound2", l10nKey("sound.sound2")}, "Sound2"},
    {{SoundEffectChoice::sound3, "sound3", l10nKey("sound.sound3")}, "Sound3"},
}};
constexpr std::array<EnumCase<TextActionProvider>, 2> kProviders = {{
    {TextActionProvider::openAI, "openAI", l10nKey("textActionProvider.openAI")},
    {TextActionProvider::groq, "groq", l10nKey("textActionProvider.groq")},
}};

constexpr TriggerModes kTriggerModeTable(kTriggerModes);
constexpr ModelKinds kModelKindTable(kModelKinds);
constexpr Appearances kAppearanceTable(kAppearances);
constexpr Sounds kSoundTable(kSounds);
constexpr Providers kProviderTable(kProviders);

} // namespace

const TriggerModes& enumTable(DictationTriggerMode) {
    return kTriggerModeTable;
}
const ModelKinds& enumTable(DictationModelKind) {
    return kModelKindTable;
}
const Appearances& enumTable(AppAppearance) {
    return kAppearanceTable;
}
const Sounds& enumTable(SoundEffectChoice) {
    return kSoundTable;
}
const Providers& enumTable(TextActionProvider) {
    return kProviderTable;
}

const std::vector<DictationTriggerMode>& allDictationTriggerModes() {
    static const auto all = kTriggerModeTable.values();
    return all;
}
std::string_view rawValue(DictationTriggerMode mode) {
    return kTriggerModeTable.raw(mode);
}
std::optional<DictationTriggerMode> dictationTriggerModeFromRaw(std::string_view raw) {
    return kTriggerModeTable.byRaw(raw);
}
std::string titleKey(DictationTriggerMode mode) {
    return std::string(kTriggerModeTable.titleKey(mode));
}
std::string title(DictationTriggerMode mode) {
    return L10n::localizedString(kTriggerModeTable.titleKey(mode));
}

const std::vector<DictationModelKind>& allDictationModelKinds() {
    static const auto all = kModelKindTable.values();
    return all;
}
std::string_view rawValue(DictationModelKind kind) {
    return kModelKindTable.raw(kind);
}
std::optional<DictationModelKind> dictationModelKindFromRaw(std::string_view raw) {
    return kModelKindTable.byRaw(raw);
}
std::string titleKey(DictationModelKind kind) {
    return std::string(kModelKindTable.titleKey(kind));
}
std::string title(DictationModelKind kind) {
    return L10n::localizedString(kModelKindTable.titleKey(kind));
}

const std::vector<AppAppearance>& allAppAppearances() {
    static const auto all = kAppearanceTable.values();
    return all;
}
std::string_view rawValue(AppAppearance appearance) {
    return kAppearanceTable.raw(appearance);
}
std::optional<AppAppearance> appAppearanceFromRaw(std::string_view raw) {
    return kAppearanceTable.byRaw(raw);
}
std::string titleKey(AppAppearance appearance) {
    return std::string(kAppearanceTable.titleKey(appearance));
}
std::string title(AppAppearance appearance) {
    return L10n::localizedString(kAppearanceTable.titleKey(appearance));
}

const std::vector<SoundEffectChoice>& allSoundEffectChoices() {
    static const auto all = kSoundTable.values();
    return all;
}
std::string_view rawValue(SoundEffectChoice choice) {
    return kSoundTable.raw(choice);
}
std::optional<SoundEffectChoice> soundEffectChoiceFromRaw(std::string_view raw) {
    return kSoundTable.byRaw(raw);
}
std::string titleKey(SoundEffectChoice choice) {
    return std::string(kSoundTable.titleKey(choice));
}
std::string title(SoundEffectChoice choice) {
    return L10n::localizedString(kSoundTable.titleKey(choice));
}
std::string_view soundFileName(SoundEffectChoice choice) {
    return kSoundTable.row(choice).fileName;
}

const std::vector<TextActionProvider>& allTextActionProviders() {
    static const auto all = kProviderTable.values();
    return all;
}
std::string_view rawValue(TextActionProvider provider) {
    return kProviderTable.raw(provider);
}
std::optional<TextActionProvider> textActionProviderFromRaw(std::string_view raw) {
    return kProviderTable.byRaw(raw);
}
std::string titleKey(TextActionProvider provider) {
    return std::string(kProviderTable.titleKey(provider));
}
std::string title(TextActionProvider provider) {
    return L10n::localizedString(kProviderTable.titleKey(provider));
}

void to_json(nlohmann::json& json, DictationTriggerMode value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DictationTriggerMode& value) {
    value = kTriggerModeTable.fromJson(json, "DictationTriggerMode");
}
void to_json(nlohmann::json& json, DictationModelKind value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, DictationModelKind& value) {
    value = kModelKindTable.fromJson(json, "DictationModelKind");
}
void to_json(nlohmann::json& json, AppAppearance value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, AppAppearance& value) {
    value = kAppearanceTable.fromJson(json, "AppAppearance");
}
void to_json(nlohmann::json& json, SoundEffectChoice value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, SoundEffectChoice& value) {
    value = kSoundTable.fromJson(json, "SoundEffectChoice");
}
void to_json(nlohmann::json& json, TextActionProvider value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, TextActionProvider& value) {
    value = kProviderTable.fromJson(json, "TextActionProvider");
}
void to_json(nlohmann::json& json, AppLanguage value) {
    json = rawValue(value);
}
void from_json(const nlohmann::json& json, AppLanguage& value) {
    if (!json.is_string())
        throw JsonDecodingError("expected a string for AppLanguage");
    const auto language = appLanguageFromRaw(json.get_ref<const std::string&>());
    if (!language)
        throw JsonDecodingError("unknown AppLanguage raw value");
    value = *language;
}

} // namespace tavren
