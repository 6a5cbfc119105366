#pragma once

#include "core/permission.h"

#include <string>
#include <string_view>
#include <vector>

// The permission rows' logic, shared by the General page and onboarding: how a status looks and
// what its button does, and which rows the permissions card holds.

namespace tavren {

enum class PermissionStatusColor { green, orange };

// What a permission button does: ask for the permission, or show how to grant it.
enum class PermissionButtonAction { request, openSettings };

struct PermissionStatusLook {
    std::string_view symbol;
    PermissionStatusColor color;
    std::string_view buttonTitleKey;
    PermissionButtonAction action;
    bool operator==(const PermissionStatusLook&) const = default;
};

PermissionStatusLook permissionStatusLook(PermissionStatus status);

struct PermissionKindLook {
    std::string_view symbol;
    std::string_view titleKey;
    bool operator==(const PermissionKindLook&) const = default;
};

PermissionKindLook permissionKindLook(PermissionKind kind);

struct PermissionRow {
    PermissionKind kind;
    PermissionStatus status;
    bool showDivider = true; // every row but the card's last
    bool operator==(const PermissionRow&) const = default;
};

struct PermissionsCard {
    bool showsWarning = false; // a required kind is not allowed
    std::vector<PermissionRow> rows;
    bool operator==(const PermissionsCard&) const = default;
};

// One row per required kind, in that list's order, with the snapshot's status.
PermissionsCard permissionsCard(const std::vector<PermissionKind>& requiredKinds,
                                const PermissionSnapshot& snapshot);

} // namespace tavren
