#include "core/permission.h"

#include "core/appbuild.h"
#include "core/l10n.h"

namespace tavren {

const std::vector<PermissionKind>& allPermissionKinds() {
    static const std::vector<PermissionKind> kinds = {
        PermissionKind::microphone, PermissionKind::keyboardAccess, PermissionKind::accessibility};
    return kinds;
}

std::string_view rawValue(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::microphone:
        return "microphone";
    case PermissionKind::keyboardAccess:
        return "inputMonitoring";
    case PermissionKind::accessibility:
        return "accessibility";
    }
    return "microphone";
}

std::vector<PermissionKind> requiredPermissionKinds(bool isDirectDistribution) {
    if (isDirectDistribution)
        return allPermissionKinds();
    return {PermissionKind::microphone, PermissionKind::accessibility};
}

const std::vector<PermissionKind>& requiredPermissionKinds() {
    static const std::vector<PermissionKind> kinds =
        requiredPermissionKinds(AppBuild::current().isDirectDistribution);
    return kinds;
}

std::string_view rawValue(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::allowed:
        return "allowed";
    case PermissionStatus::denied:
        return "denied";
    case PermissionStatus::notDetermined:
        return "notDetermined";
    case PermissionStatus::restricted:
        return "restricted";
    case PermissionStatus::unknown:
        return "unknown";
    }
    return "unknown";
}

std::string title(PermissionStatus status) {
    switch (status) {
    case PermissionStatus::allowed:
        return L10n::localizedString("permissionStatus.allowed");
    case PermissionStatus::denied:
        return L10n::localizedString("permissionStatus.denied");
    case PermissionStatus::notDetermined:
        return L10n::localizedString("permissionStatus.notDetermined");
    case PermissionStatus::restricted:
        return L10n::localizedString("permissionStatus.restricted");
    case PermissionStatus::unknown:
        return L10n::localizedString("permissionStatus.unknown");
    }
    return L10n::localizedString("permissionStatus.unknown");
}

PermissionStatus PermissionSnapshot::status(PermissionKind kind) const {
    switch (kind) {
    case PermissionKind::microphone:
        return microphone;
    case PermissionKind::keyboardAccess:
        return keyboardAccess;
    case PermissionKind::accessibility:
        return accessibility;
    }
    return PermissionStatus::unknown;
}

} // namespace tavren
