#include "core/l10n.h"

#include "core/paths.h"

#include <QLocale>

namespace tavren {
namespace {

struct State {
    std::mutex mutex;
    AppLanguage language = AppLanguage::system;
    std::uint64_t revision = 0;
    std::filesystem::path directory;
    std::map<std::string, nlohmann::json> tables;
    std::function<std::vector<std::string>()> preferred;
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
    static const std::vector<AppLanguage> all = {AppLanguage::system,
                                                 AppLanguage::english,
                                                 AppLanguage::german,
                                                 AppLanguage::spanish,
                                                 AppLanguage::french,
                                                 AppLanguage::portuguese,
                                                 AppLanguage::hindi,
                                                 AppLanguage::russian,
                                                 AppLanguage::chineseSimplified,
                                                 AppLanguage::chineseTraditional,
                                                 AppLanguage::japanese};
    return all;
}

std::string_view rawValue(AppLanguage language) {
    switch (language) {
    case AppLanguage::system:
        return "system";
    case AppLanguage::english:
        return "english";
    case AppLanguage::german:
        return "german";
    case AppLanguage::spanish:
        return "spanish";
    case AppLanguage::french:
        return "french";
    case AppLanguage::portuguese:
        return "portuguese";
    case AppLanguage::hindi:
        return "hindi";
    case AppLanguage::russian:
        return "russian";
    case AppLanguage::chineseSimplified:
        return "chineseSimplified";
    case AppLanguage::chineseTraditional:
        return "chineseTraditional";
    case AppLanguage::japanese:
        return "japanese";
    }
    return "system";
}

std::optional<AppLanguage> appLanguageFromRaw(std::string_view raw) {
    for (auto language : allAppLanguages())
        if (rawValue(language) == raw)
            return language;
    return std::nullopt;
}

std::string localeIdentifier(AppLanguage language) {
    switch (language) {
    case AppLanguage::system: {
        std::function<std::vector<std::string>()> provider;
        {
            std::lock_guard lock(state().mutex);
            provider = state().preferred;
        }
        return L10n::resolveSystemLanguage(provider ? provider() : environmentPreferredLanguages());
    }
    case AppLanguage::english:
        return "en";
    case AppLanguage::german:
        return "de";
    case AppLanguage::spanish:
        return "es";
    case AppLanguage::french:
        return "fr";
    case AppLanguage::portuguese:
        return "pt";
    case AppLanguage::hindi:
        return "hi";
    case AppLanguage::russian:
        return "ru";
    case AppLanguage::chineseSimplified:
        return "zh-Hans";
    case AppLanguage::chineseTraditional:
        return "zh-Hant";
    case AppLanguage::japanese:
        return "ja";
    }
    return "en";
}

std::string title(AppLanguage language) {
    switch (language) {
    case AppLanguage::system:
        return L10n::localizedString("language.system");
    case AppLanguage::english:
        return "English";
    case AppLanguage::german:
        return "Deutsch";
    case AppLanguage::spanish:
        return "Español";
    case AppLanguage::french:
        return "Français";
    case AppLanguage::portuguese:
        return "Português";
    case AppLanguage::hindi:
        return "हिंदी";
    case AppLanguage::russian:
        return "Русский";
    case AppLanguage::chineseSimplified:
        return "中文（简体）";
    case AppLanguage::chineseTraditional:
        return "中文（繁體）";
    case AppLanguage::japanese:
        return "日本語";
    }
    return {};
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
