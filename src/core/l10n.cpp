#include "core/l10n.h"

#include "core/enumtable.h"
#include "core/paths.h"

#include <QLocale>

#include <array>
#include <cstdlib>

namespace tavren {
namespace {

struct LanguageCase : EnumCase<AppLanguage> {
    std::string_view locale;  // the table's locale; `system` resolves its own at run time
    std::string_view ownName; // the title of a named language, never translated
};

// Each language under its own name, so a user lost in a foreign interface still finds theirs.
constexpr std::array<LanguageCase, 11> kLanguages = {{
    {{AppLanguage::system, "system", l10nKey("language.system")}, "en", {}},
    {{AppLanguage::english, "english"}, "en", "English"},
    {{AppLanguage::german, "german"}, "de", "Deutsch"},
    {{AppLanguage::spanish, "spanish"}, "es", "Español"},
    {{AppLanguage::french, "french"}, "fr", "Français"},
    {{AppLanguage::portuguese, "portuguese"}, "pt", "Português"},
    {{AppLanguage::hindi, "hindi"}, "hi", "हिंदी"},
    {{AppLanguage::russian, "russian"}, "ru", "Русский"},
    {{AppLanguage::chineseSimplified, "chineseSimplified"}, "zh-Hans", "中文（简体）"},
    {{AppLanguage::chineseTraditional, "chineseTraditional"}, "zh-Hant", "中文（繁體）"},
    {{AppLanguage::japanese, "japanese"}, "ja", "日本語"},
}};
constexpr EnumTable<AppLanguage, LanguageCase> kLanguageTable(kLanguages);

struct State {
    std::mutex mutex;
    AppLanguage language = AppLanguage::system;
    std::uint64_t revision = 0;
    std::filesystem::path directory;
    std::map<std::string, nlohmann::json> tables;
    std::function<std::vector<std::string>()> preferred;
    std::function<std::string()> formatLocale;
};

State& state() {
    static State s;
    return s;
}

std::vector<std::string> environmentPreferredLanguages() {
    std::vector<std::string> out;
    for (const auto& lang : QLocale::system().uiLanguages())
        out.push_back(lang.toStdString());
    return out;
}

// The locale POSIX applies to dates: the first of LC_ALL, LC_TIME and LANG that is set.
std::string environmentFormatLocale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

const nlohmann::json& tableLocked(State& s, const std::string& locale) {
    auto it = s.tables.find(locale);
    if (it != s.tables.end())
        return it->second;
    const auto dir = s.directory.empty() ? Paths::resourcesDir() / "l10n" : s.directory;
    nlohmann::json table = nlohmann::json::object();
    if (auto content = readWholeFile(dir / (locale + ".json"))) {
        auto parsed = nlohmann::json::parse(*content, nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object())
            table = std::move(parsed);
    }
    return s.tables.emplace(locale, std::move(table)).first->second;
}

} // namespace

const std::vector<AppLanguage>& allAppLanguages() {
    static const auto all = kLanguageTable.values();
    return all;
}

std::string_view rawValue(AppLanguage language) {
    return kLanguageTable.raw(language);
}

std::optional<AppLanguage> appLanguageFromRaw(std::string_view raw) {
    return kLanguageTable.byRaw(raw);
}

std::string localeIdentifier(AppLanguage language) {
    if (language == AppLanguage::system) {
        std::function<std::vector<std::string>()> provider;
        {
            std::lock_guard lock(state().mutex);
            provider = state().preferred;
        }
        return L10n::resolveSystemLanguage(provider ? provider() : environmentPreferredLanguages());
    }
    return std::string(kLanguageTable.row(language).locale);
}

std::string title(AppLanguage language) {
    const LanguageCase& row = kLanguageTable.row(language);
    return row.titleKey.empty() ? std::string(row.ownName) : L10n::localizedString(row.titleKey);
}

std::string formatLocaleIdentifier(AppLanguage language) {
    std::function<std::string()> provider;
    {
        std::lock_guard lock(state().mutex);
        provider = state().formatLocale;
    }
    return L10n::resolveFormatLocale(localeIdentifier(language),
                                     provider ? provider() : environmentFormatLocale());
}

std::string L10n::resolveFormatLocale(const std::string& interfaceLocale,
                                      const std::string& systemLocale) {
    const std::string cleaned = systemLocale.substr(0, systemLocale.find_first_of(".@"));
    if (cleaned.empty() || cleaned == "C" || cleaned == "POSIX")
        return interfaceLocale;
    const QLocale system(QString::fromStdString(cleaned));
    const QLocale shown(QString::fromStdString(interfaceLocale));
    if (system.language() == QLocale::C || system.language() != shown.language())
        return interfaceLocale;
    // Simplified and Traditional Chinese are different interface languages.
    if (system.language() == QLocale::Chinese && system.script() != shown.script())
        return interfaceLocale;
    return cleaned;
}

void L10n::setSystemFormatLocaleProvider(std::function<std::string()> provider) {
    std::lock_guard lock(state().mutex);
    state().formatLocale = std::move(provider);
}

std::string L10n::resolveSystemLanguage(const std::vector<std::string>& preferred) {
    for (const auto& identifier : preferred) {
        // POSIX forms ("pt_BR.UTF-8") and BCP 47 forms ("zh-Hant-TW") both parse.
        std::string cleaned = identifier.substr(0, identifier.find_first_of(".@"));
        if (cleaned.empty() || cleaned == "C" || cleaned == "POSIX")
            continue;
        const QLocale locale(QString::fromStdString(cleaned));
        if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
            continue;
        const QString code = QLocale::languageToCode(locale.language());
        if (code == "de" || code == "es" || code == "fr" || code == "pt" || code == "hi" ||
            code == "ru" || code == "ja")
            return code.toStdString();
        if (code == "zh") {
            // An explicit script wins; without one, QLocale infers it from the region
            // (zh-TW -> Hant), which matches what the user means.
            return locale.script() == QLocale::TraditionalHanScript ? "zh-Hant" : "zh-Hans";
        }
        if (code == "en")
            return "en";
    }
    return "en";
}

std::optional<std::string> L10n::lookup(const std::string& locale, std::string_view key) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const auto& table = tableLocked(s, locale);
    auto it = table.find(key);
    if (it == table.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string L10n::localizedString(std::string_view key) {
    const auto locale = localeIdentifier(language());
    if (auto text = lookup(locale, key))
        return *text;
    if (locale != "en")
        if (auto text = lookup("en", key))
            return *text;
    return std::string(key);
}

std::string L10n::formatPlaceholders(std::string_view format,
                                     const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size() + 16);
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        const char next = format[i + 1];
        if (next == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        if (next >= '1' && next <= '9') {
            std::size_t j = i + 1;
            std::size_t index = 0;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9')
                index = index * 10 + static_cast<std::size_t>(format[j++] - '0');
            if (index >= 1 && index <= args.size()) {
                out.append(args[index - 1]);
                i = j - 1;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::string L10n::formattedString(std::string_view key,
                                  std::initializer_list<std::string_view> args) {
    std::vector<std::string> values;
    values.reserve(args.size());
    for (auto a : args)
        values.emplace_back(a);
    return formatPlaceholders(localizedString(key), values);
}

LocalizedText LocalizedText::key(std::string key, std::vector<LocalizedText> args) {
    LocalizedText text;
    text.m_key = std::move(key);
    text.m_args = std::move(args);
    return text;
}

LocalizedText LocalizedText::literal(std::string text) {
    LocalizedText made;
    made.m_literal = std::move(text);
    return made;
}

std::string LocalizedText::text() const {
    if (m_key.empty())
        return m_literal;
    std::vector<std::string> args;
    args.reserve(m_args.size());
    for (const LocalizedText& arg : m_args)
        args.push_back(arg.text());
    return L10n::formatPlaceholders(L10n::localizedString(m_key), args);
}

AppLanguage L10n::language() {
    std::lock_guard lock(state().mutex);
    return state().language;
}

void L10n::setLanguage(AppLanguage language) {
    std::lock_guard lock(state().mutex);
    if (state().language == language)
        return;
    state().language = language;
    ++state().revision;
}

std::uint64_t L10n::revision() {
    std::lock_guard lock(state().mutex);
    return state().revision;
}

void L10n::setPreferredLanguagesProvider(std::function<std::vector<std::string>()> provider) {
    std::lock_guard lock(state().mutex);
    state().preferred = std::move(provider);
}

void L10n::setTableDirectory(std::filesystem::path dir) {
    std::lock_guard lock(state().mutex);
    state().directory = std::move(dir);
    state().tables.clear();
}

nlohmann::json L10n::table(const std::string& localeIdentifier) {
    std::lock_guard lock(state().mutex);
    return tableLocked(state(), localeIdentifier);
}

} // namespace tavren
