#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// The interface languages. Raw values are the case names.
enum class AppLanguage {
    system,
    english,
    german,
    spanish,
    french,
    portuguese,
    hindi,
    russian,
    chineseSimplified,
    chineseTraditional,
    japanese,
};

const std::vector<AppLanguage>& allAppLanguages();
std::string_view rawValue(AppLanguage language);
std::optional<AppLanguage> appLanguageFromRaw(std::string_view raw);
// "en", "de", ...; for `system` the resolved system language.
std::string localeIdentifier(AppLanguage language);
// The language's own name; for `system` the localised "language.system".
std::string title(AppLanguage language);
// The locale dates and times are written in: the system's regional form ("en_GB") when its
// language is the interface language, so a British user of English reads 15/12/2026; else the
// interface language's own default form, so a date never reads unlike the texts around it.
std::string formatLocaleIdentifier(AppLanguage language);

// Every user-visible text is looked up here by key: the chosen language's table, then English,
// then the key itself. Tables are JSON objects in <resources>/l10n/<locale>.json.
class L10n {
public:
    static std::string localizedString(std::string_view key);
    // The localised format of `key` with "%1", "%2", ... replaced by the arguments in a single
    // pass: text inside an argument is never substituted again. "%%" is a literal percent sign.
    static std::string formattedString(std::string_view key,
                                       std::initializer_list<std::string_view> args);
    static std::string formatPlaceholders(std::string_view format,
                                          const std::vector<std::string>& args);

    static AppLanguage language();
    // Main thread. Bumps revision() when the language changes.
    static void setLanguage(AppLanguage language);
    // Increases on every language change, so views know to re-read their texts.
    static std::uint64_t revision();

    // The system's preferred languages, most preferred first (BCP 47 or POSIX forms).
    // Defaults to the locale environment; tests replace it.
    static void setPreferredLanguagesProvider(std::function<std::vector<std::string>()> provider);
    static std::string resolveSystemLanguage(const std::vector<std::string>& preferred);
    // The system's locale for dates and times (POSIX form, e.g. "en_GB.UTF-8"). Defaults to the
    // environment (LC_ALL, LC_TIME, LANG); tests replace it.
    static void setSystemFormatLocaleProvider(std::function<std::string()> provider);
    // `systemLocale` without its codeset when it speaks `interfaceLocale`'s language (and, for
    // Chinese, its script), else `interfaceLocale`.
    static std::string resolveFormatLocale(const std::string& interfaceLocale,
                                           const std::string& systemLocale);

    // Where the tables are read from (default <resources>/l10n). Drops loaded tables.
    static void setTableDirectory(std::filesystem::path dir);
    // A loaded table (for tests and tools); empty when missing or unreadable.
    static nlohmann::json table(const std::string& localeIdentifier);

private:
    static std::optional<std::string> lookup(const std::string& locale, std::string_view key);
};

// A text kept as its key and arguments, so that it reads in the interface language of the
// moment it is shown, not of the moment it was made: a message still on screen when the user
// switches the language follows the switch. An argument is such a text itself, or a literal (a
// name, a path, another program's words), which is never translated.
class LocalizedText {
public:
    LocalizedText() = default;
    static LocalizedText key(std::string key, std::vector<LocalizedText> args = {});
    static LocalizedText literal(std::string text);

    // The text in the current interface language.
    std::string text() const;
    bool isEmpty() const { return m_key.empty() && m_literal.empty(); }
    bool operator==(const LocalizedText&) const = default;

private:
    std::string m_key; // empty for a literal
    std::string m_literal;
    std::vector<LocalizedText> m_args;
};

// Marks a key that is looked up later from a table or variable, so the key check finds it.
constexpr std::string_view l10nKey(std::string_view key) {
    return key;
}

} // namespace tavren
