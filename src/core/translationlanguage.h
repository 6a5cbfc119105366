#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// The target language of a translate action, by code ("de", "pt-BR", "zh-Hans"). Every way of
// making one normalises the code: a supported code in any letter case becomes the table's
// spelling, an English language name of the older settings format ("german") becomes its code,
// and anything else stays as given, trimmed. Codes compare exactly.
class TranslationLanguage {
public:
    explicit TranslationLanguage(std::string_view code);

    const std::string& code() const { return m_code; }
    const std::string& id() const { return m_code; }

    // "en".
    static const TranslationLanguage& english();
    // The 197 supported languages in picker order.
    static const std::vector<TranslationLanguage>& allCases();

    // The language's name in the locale `localeIdentifier` ("en", "de", "zh-Hans"), from ICU's
    // locale data; then a built-in English name for the script and region variants; then the
    // code itself. Never empty.
    std::string localizedName(std::string_view localeIdentifier) const;

    bool operator==(const TranslationLanguage&) const = default;

private:
    std::string m_code;
};

} // namespace tavren

// JSON form: a bare string holding the code. Decoding normalises it; a non-string throws
// JsonDecodingError.
template <> struct nlohmann::adl_serializer<tavren::TranslationLanguage> {
    static void to_json(nlohmann::json& json, const tavren::TranslationLanguage& language);
    static tavren::TranslationLanguage from_json(const nlohmann::json& json);
};

template <> struct std::hash<tavren::TranslationLanguage> {
    std::size_t operator()(const tavren::TranslationLanguage& language) const noexcept {
        return std::hash<std::string>{}(language.code());
    }
};
