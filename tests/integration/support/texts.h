#pragma once

// The texts the running application shows, looked up by their keys in the build's tables, so
// that a test finds a control by the name a user sees.

#include "core/l10n.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavren::test {

// The text of `key` in the current language.
inline std::string text(std::string_view key) {
    return L10n::localizedString(key);
}

// The text of `key` in `language`; the current language stays.
inline std::string textIn(AppLanguage language, std::string_view key) {
    const AppLanguage previous = L10n::language();
    L10n::setLanguage(language);
    std::string found = L10n::localizedString(key);
    L10n::setLanguage(previous);
    return found;
}

// While it lives, texts come from the build's tables (TAVREN_RESOURCE_DIR, which the desktop
// session sets) in `language` when one is given; after it, from the default tables in the
// system's language.
class TextTables {
public:
    explicit TextTables(std::optional<AppLanguage> language = std::nullopt)
        : m_setsLanguage(language.has_value()) {
        const char* resources = std::getenv("TAVREN_RESOURCE_DIR");
        L10n::setTableDirectory(std::filesystem::path(resources ? resources : "") / "l10n");
        if (language)
            L10n::setLanguage(*language);
    }
    ~TextTables() {
        if (m_setsLanguage)
            L10n::setLanguage(AppLanguage::system);
        L10n::setTableDirectory({});
    }
    TextTables(const TextTables&) = delete;
    TextTables& operator=(const TextTables&) = delete;

private:
    bool m_setsLanguage;
};

} // namespace tavren::test
