#include "app/permissions/permissionhelp.h"

#include "core/l10n.h"

namespace tavren {

PermissionHelp PermissionHelp::forKind(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::microphone:
        return {L10n::localizedString(l10nKey("permissionHelp.microphone.title")),
                L10n::localizedString(l10nKey("permissionHelp.microphone.body"))};
    case PermissionKind::keyboardAccess:
        return {L10n::localizedString(l10nKey("permissionHelp.inputMonitoring.title")),
                L10n::localizedString(l10nKey("permissionHelp.inputMonitoring.body"))};
    case PermissionKind::accessibility:
        break;
    }
    return {L10n::localizedString(l10nKey("permissionHelp.accessibility.title")),
            L10n::localizedString(l10nKey("permissionHelp.accessibility.body"))};
}

} // namespace tavren
