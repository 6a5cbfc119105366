#include "ui/general/permissionrows.h"

#include "core/l10n.h"

namespace tavren {

PermissionStatusLook permissionStatusLook(PermissionStatus status) {
    using C = PermissionStatusColor;
    using A = PermissionButtonAction;
    switch (status) {
    case PermissionStatus::allowed:
        return {"checkmark.circle.fill", C::green, l10nKey("button.open"), A::openSettings};
    case PermissionStatus::denied:
    case PermissionStatus::restricted:
        return {"exclamationmark.triangle.fill", C::orange, l10nKey("button.open"),
                A::openSettings};
    case PermissionStatus::notDetermined:
    case PermissionStatus::unknown:
        break;
    }
    return {"circle.dotted", C::orange, l10nKey("button.allow"), A::request};
}

PermissionKindLook permissionKindLook(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::microphone:
        return {"mic.fill", l10nKey("permission.microphone")};
    case PermissionKind::keyboardAccess:
        return {"keyboard", l10nKey("permission.inputMonitoring")};
    case PermissionKind::accessibility:
        break;
    }
    return {"keyboard.badge.eye", l10nKey("permission.accessibility")};
}

PermissionsCard permissionsCard(const std::vector<PermissionKind>& requiredKinds,
                                const PermissionSnapshot& snapshot) {
    PermissionsCard card;
    for (PermissionKind kind : requiredKinds) {
        const PermissionStatus status = snapshot.status(kind);
        if (status != PermissionStatus::allowed)
            card.showsWarning = true;
        card.rows.push_back({kind, status, kind != requiredKinds.back()});
    }
    return card;
}

} // namespace tavren
