#pragma once

#include "core/l10n.h"

#include <QString>

#include <string_view>

namespace tavren::ui {

// The text of a localisation key in the interface language, as Qt shows it.
inline QString localized(std::string_view key) {
    return QString::fromStdString(L10n::localizedString(key));
}

} // namespace tavren::ui
