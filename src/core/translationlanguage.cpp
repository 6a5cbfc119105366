#include "core/translationlanguage.h"

#include "core/error.h"
#include "core/jsoncoding.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>

namespace tavren {
namespace {

constexpr std::array<std::string_view, 197> kOrderedLanguageCodes = {
    "aa", "ab",      "ae",      "af",      "ak",      "am",      "an",      "ar",      "as", "av",
    "ay", "az",      "az-Arab", "az-Cyrl", "az-Latn", "ba",      "be",      "bg",      "bh", "bi",
    "bm", "bn",      "bo",      "br",      "bs",      "ca",      "ce",      "ch",      "co", "cr",
    "cs", "cu",      "cv",      "cy",      "da",      "de",      "dv",      "dz",      "ee", "el",
    "en", "eo",      "es",      "es-419",  "et",      "eu",      "fa",      "ff",      "fi", "fj",
    "fo", "fr",      "fy",      "ga",      "gd",      "gl",      "gn",      "gu",      "gv", "ha",
    "he", "hi",      "ho",      "hr",      "ht",      "hu",      "hy",      "hz",      "ia", "id",
    "ie", "ig",      "ii",      "ik",      "io",      "is",      "it",      "iu",      "ja", "jv",
    "ka", "kg",      "ki",      "kj",      "kk",      "kl",      "km",      "kn",      "ko", "kr",
    "ks", "ku",      "kv",      "kw",      "ky",      "la",      "lb",      "lg",      "li", "ln",
    "lo", "lt",      "lu",      "lv",      "mg",      "mh",      "mi",      "mk",      "ml", "mn",
    "mr", "ms",      "mt",      "my",      "na",      "nb",      "nd",      "ne",      "ng", "nl",
    "nn", "no",      "nr",      "nv",      "ny",      "oc",      "oj",      "om",      "or", "os",
    "pa", "pi",      "pl",      "ps",      "pt",      "pt-BR",   "pt-PT",   "qu",      "rm", "rn",
    "ro", "ru",      "rw",      "sa",      "sc",      "sd",      "se",      "sg",      "si", "sk",
    "sl", "sm",      "sn",      "so",      "sq",      "sr",      "sr-Cyrl", "sr-Latn", "ss", "st",
    "su", "sv",      "sw",      "ta",      "te",      "tg",      "th",      "ti",      "tk", "tl",
    "tn", "to",      "tr",      "ts",      "tt",      "tw",      "ty",      "ug",      "uk", "ur",
    "uz", "uz-Arab", "uz-Cyrl", "uz-Latn", "ve",      "vi",      "vo",      "wa",      "wo", "xh",
    "yi", "yo",      "za",      "zh",      "zh-Hans", "zh-Hant", "zu",
};

// English names an older settings format stored instead of codes.
constexpr std::array<std::pair<std::string_view, std::string_view>, 57> kLegacyRawValueCodes = {{
    {"afrikaans", "af"},  {"arabic", "ar"},    {"armenian", "hy"},  {"azerbaijani", "az"},
    {"belarusian", "be"}, {"bosnian", "bs"},   {"bulgarian", "bg"}, {"catalan", "ca"},
    {"chinese", "zh"},    {"croatian", "hr"},  {"czech", "cs"},     {"danish", "da"},
    {"dutch", "nl"},      {"english", "en"},   {"estonian", "et"},  {"finnish", "fi"},
    {"french", "fr"},     {"galician", "gl"},  {"german", "de"},    {"greek", "el"},
    {"hebrew", "he"},     {"hindi", "hi"},     {"hungarian", "hu"}, {"icelandic", "is"},
    {"indonesian", "id"}, {"italian", "it"},   {"japanese", "ja"},  {"kannada", "kn"},
    {"kazakh", "kk"},     {"korean", "ko"},    {"latvian", "lv"},   {"lithuanian", "lt"},
    {"macedonian", "mk"}, {"malay", "ms"},     {"marathi", "mr"},   {"maori", "mi"},
    {"nepali", "ne"},     {"norwegian", "no"}, {"persian", "fa"},   {"polish", "pl"},
    {"portuguese", "pt"}, {"romanian", "ro"},  {"russian", "ru"},   {"serbian", "sr"},
    {"slovak", "sk"},     {"slovenian", "sl"}, {"spanish", "es"},   {"swahili", "sw"},
    {"swedish", "sv"},    {"tagalog", "tl"},   {"tamil", "ta"},     {"thai", "th"},
    {"turkish", "tr"},    {"ukrainian", "uk"}, {"urdu", "ur"},      {"vietnamese", "vi"},
    {"welsh", "cy"},
}};

// Used only when the locale data has no name for a variant.
constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kFallbackEnglishNames = {{
    {"az-Arab", "Azerbaijani (Arabic)"},
    {"az-Cyrl", "Azerbaijani (Cyrillic)"},
    {"az-Latn", "Azerbaijani (Latin)"},
    {"es-419", "Spanish (Latin America)"},
    {"pt-BR", "Portuguese (Brazil)"},
    {"pt-PT", "Portuguese (Portugal)"},
    {"sr-Cyrl", "Serbian (Cyrillic)"},
    {"sr-Latn", "Serbian (Latin)"},
    {"uz-Arab", "Uzbek (Arabic)"},
    {"uz-Cyrl", "Uzbek (Cyrillic)"},
    {"uz-Latn", "Uzbek (Latin)"},
    {"zh-Hans", "Chinese (Simplified)"},
    {"zh-Hant", "Chinese (Traditional)"},
}};

std::string lowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

const std::map<std::string, std::string, std::less<>>& codeLookup() {
    // Legacy names and lower-cased codes never collide, so one map serves both steps.
    static const auto map = [] {
        std::map<std::string, std::string, std::less<>> out;
        for (auto code : kOrderedLanguageCodes)
            out.emplace(lowercased(code), std::string(code));
        for (const auto& [name, code] : kLegacyRawValueCodes)
            out[std::string(name)] = std::string(code);
        return out;
    }();
    return map;
}

std::string normalizedCode(std::string_view input) {
    std::string trimmedInput = trimmed(input);
    const auto& lookup = codeLookup();
    if (auto it = lookup.find(lowercased(trimmedInput)); it != lookup.end())
        return it->second;
    return trimmedInput;
}

std::string icuLocaleId(std::string_view bcp47) {
    UErrorCode status = U_ZERO_ERROR;
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    int32_t parsed = 0;
    const std::string tag(bcp47);
    uloc_forLanguageTag(tag.c_str(), buffer, sizeof buffer, &parsed, &status);
    if (U_FAILURE(status) || parsed != static_cast<int32_t>(tag.size()) || buffer[0] == '\0')
        return tag; // not a language tag: hand ICU the text as it is
    return buffer;
}

std::string toUtf8(const UChar* text, int32_t length) {
    std::string out(static_cast<std::size_t>(length) * 3 + 1, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t written = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// ICU reports U_USING_DEFAULT_WARNING when it has no name and answers with the code itself.
template <typename Fn> std::optional<std::string> icuName(Fn call) {
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = call(buffer, static_cast<int32_t>(std::size(buffer)), &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0)
        return std::nullopt;
    auto name = toUtf8(buffer, length);
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace

TranslationLanguage::TranslationLanguage(std::string_view code) : m_code(normalizedCode(code)) {}

const TranslationLanguage& TranslationLanguage::english() {
    static const TranslationLanguage language("en");
    return language;
}

const std::vector<TranslationLanguage>& TranslationLanguage::allCases() {
    static const std::vector<TranslationLanguage> all = [] {
        std::vector<TranslationLanguage> out;
        out.reserve(kOrderedLanguageCodes.size());
        for (auto code : kOrderedLanguageCodes)
            out.emplace_back(code);
        return out;
    }();
    return all;
}

std::string TranslationLanguage::localizedName(std::string_view localeIdentifier) const {
    const std::string displayLocale = icuLocaleId(localeIdentifier);
    const std::string locale = icuLocaleId(m_code);
    if (auto name = icuName([&](UChar* out, int32_t capacity, UErrorCode* status) {
            return uloc_getDisplayName(locale.c_str(), displayLocale.c_str(), out, capacity,
                                       status);
        }))
        return *name;
    if (auto name = icuName([&](UChar* out, int32_t capacity, UErrorCode* status) {
            return uloc_getDisplayLanguage(locale.c_str(), displayLocale.c_str(), out, capacity,
                                           status);
        }))
        return *name;
    for (const auto& [code, name] : kFallbackEnglishNames)
        if (code == m_code)
            return std::string(name);
    return m_code;
}

} // namespace tavren

void nlohmann::adl_serializer<tavren::TranslationLanguage>::to_json(
    nlohmann::json& json, const tavren::TranslationLanguage& language) {
    json = language.code();
}

tavren::TranslationLanguage
nlohmann::adl_serializer<tavren::TranslationLanguage>::from_json(const nlohmann::json& json) {
    if (!json.is_string())
        throw tavren::JsonDecodingError("expected a string for TranslationLanguage");
    return tavren::TranslationLanguage(json.get_ref<const std::string&>());
}
