#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// The three desktop permissions dictation needs. Raw values are the case names.
enum class PermissionKind { microphone, keyboardAccess, accessibility };

const std::vector<PermissionKind>& allPermissionKinds();
std::string_view rawValue(PermissionKind kind);

// The kinds a dictation needs in this build: the store build never asks for keyboard access.
const std::vector<PermissionKind>& requiredPermissionKinds();
std::vector<PermissionKind> requiredPermissionKinds(bool isDirectDistribution);

enum class PermissionStatus { allowed, denied, notDetermined, restricted, unknown };

std::string_view rawValue(PermissionStatus status);
// The localised name of the status.
std::string title(PermissionStatus status);

struct PermissionSnapshot {
    PermissionStatus microphone = PermissionStatus::unknown;
    PermissionStatus keyboardAccess = PermissionStatus::unknown;
    PermissionStatus accessibility = PermissionStatus::unknown;

    PermissionStatus status(PermissionKind kind) const;
    bool operator==(const PermissionSnapshot&) const = default;
};

} // namespace tavren
