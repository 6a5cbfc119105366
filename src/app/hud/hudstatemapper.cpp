#include "app/hud/hudstatemapper.h"

#include "core/l10n.h"

namespace tavren {

// By the failure's kind: its text is a translation, and another failure may read the same.
bool isPermissionPromptPhase(const DictationPhase& phase) {
    return phase.isFailed() && phase.failureKind() == DictationFailureKind::permissionsMissing;
}

HudFailurePresentation hudFailurePresentation(const DictationPhase& phase) {
    if (!phase.isFailed())
        return {};
    if (isPermissionPromptPhase(phase))
        return {L10n::localizedString("hud.permissionsRequiredTitle"),
                L10n::localizedString("button.openSettings"), HudFailureAction::openSettings};
    if (phase.failureKind() == DictationFailureKind::dictationModelMissing)
        return {L10n::localizedString("hud.modelRequiredTitle"),
                L10n::localizedString("button.showModels"), HudFailureAction::openDictationModels};
    // The documented late-key rule: the words are safe in History, nothing failed.
    if (phase.failureKind() == DictationFailureKind::insertionWithheld)
        return {L10n::localizedString("hud.keptInHistoryTitle"), std::nullopt,
                HudFailureAction::none};
    // The same rule in a password field: nothing was kept, so the title does not say it was.
    if (phase.failureKind() == DictationFailureKind::hiddenTextWithheld)
        return {L10n::localizedString("hud.notInsertedTitle"), std::nullopt,
                HudFailureAction::none};
    if (phase.failureKind() == DictationFailureKind::nothingHeard)
        return {L10n::localizedString("hud.nothingHeardTitle"), std::nullopt,
                HudFailureAction::none};
    if (phase.asksForSignIn())
        return {std::nullopt, L10n::localizedString("button.signIn"), HudFailureAction::signIn};
    return {};
}

} // namespace tavren
