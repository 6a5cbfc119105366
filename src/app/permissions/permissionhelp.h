#pragma once

#include "core/permission.h"

#include <string>

namespace tavren {

// What the user can do on this desktop when a permission is missing: shown where the system's
// privacy settings would open. Texts in the current interface language.
struct PermissionHelp {
    std::string title;
    std::string body;

    static PermissionHelp forKind(PermissionKind kind);
};

} // namespace tavren
