#pragma once

#include "core/l10n.h"

#include <cstdlib>
#include <filesystem>

// Points L10n at the project's own English table for the life of a test.
struct EnglishTable {
    EnglishTable() {
        const char* source = std::getenv("TAVREN_SOURCE_DIR");
        tavren::L10n::setTableDirectory(std::filesystem::path(source ? source : ".") / "resources" /
                                        "l10n");
        tavren::L10n::setLanguage(tavren::AppLanguage::english);
    }
    ~EnglishTable() {
        tavren::L10n::setLanguage(tavren::AppLanguage::system);
        tavren::L10n::setTableDirectory({});
    }
};
