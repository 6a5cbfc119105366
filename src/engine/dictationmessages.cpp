// The failure a run shows after its text action went wrong. The kind travels beside the text so
// that the sign-in offer and the analytics never compare translated messages.
#include "engine/dictationcoordinator.h"

#include "core/l10n.h"

namespace tavren {

namespace {

std::string actionTitle(const ShortcutAction& action) {
    switch (action.kind()) {
    case ShortcutAction::Kind::translate:
        return L10n::localizedString("action.translate");
    case ShortcutAction::Kind::style:
        return L10n::localizedString("action.style");
    case ShortcutAction::Kind::dictate:
        return L10n::localizedString("action.dictate");
    }
    return {};
}

std::string providerTitle(TextActionProvider provider) {
    return provider == TextActionProvider::groq
               ? L10n::localizedString("textActionProvider.groq")
               : L10n::localizedString("textActionProvider.openAI");
}

} // namespace

DictationPhase DictationCoordinator::fallbackFailure(const TextActionFailure& failure,
                                                     const ShortcutAction& action) {
    const auto title = actionTitle(action);
    using Kind = TextActionError::Kind;
    const auto kind =
        failure.actionError ? std::optional<Kind>(failure.actionError->kind) : std::nullopt;
    if (kind == Kind::missingAPIKey)
        return DictationPhase::failed(
            L10n::formattedString("error.aiKeyMissingInsertedOriginal",
                                  {providerTitle(failure.actionError->provider)}),
            DictationFailureKind::aiProviderKeyMissing, true);
    if (kind == Kind::networkUnavailable)
        return DictationPhase::failed(L10n::localizedString("error.noInternetInsertedOriginal"),
                                      DictationFailureKind::networkUnavailable, true);
    if (kind == Kind::authenticationRequired)
        return DictationPhase::failed(
            L10n::localizedString("error.authenticationRequiredInsertedOriginal"),
            DictationFailureKind::authenticationRequired, true);
    return DictationPhase::failed(
        L10n::formattedString("error.textActionFailedInsertedOriginal", {title}),
        DictationFailureKind::textActionFailed, true);
}

DictationPhase DictationCoordinator::noChangeFailure(const TextActionFailure& failure,
                                                     const ShortcutAction& action) {
    const auto title = actionTitle(action);
    using Kind = TextActionError::Kind;
    const auto kind =
        failure.actionError ? std::optional<Kind>(failure.actionError->kind) : std::nullopt;
    if (kind == Kind::missingAPIKey)
        return DictationPhase::failed(L10n::localizedString("error.aiActionUnavailableNoChange"),
                                      DictationFailureKind::aiProviderKeyMissing);
    if (kind == Kind::networkUnavailable)
        return DictationPhase::failed(L10n::localizedString("error.noInternetNoChange"),
                                      DictationFailureKind::networkUnavailable);
    if (kind == Kind::authenticationRequired)
        return DictationPhase::failed(L10n::localizedString("error.authenticationRequiredNoChange"),
                                      DictationFailureKind::authenticationRequired);
    return DictationPhase::failed(L10n::formattedString("error.textActionFailedNoChange", {title}),
                                  DictationFailureKind::textActionFailed);
}

DictationPhase DictationCoordinator::readyToPasteFailure() {
    return DictationPhase::failed(L10n::localizedString("error.pasteFailedTextOnClipboard"));
}

DictationPhase DictationCoordinator::keyboardHeldFailure() {
    return DictationPhase::failed(L10n::localizedString("error.pasteBlockedByTavrenWindow"));
}

DictationPhase DictationCoordinator::insertionWithheldFailure() {
    return DictationPhase::failed(L10n::localizedString("error.otherKeyPressedTextInHistory"));
}

} // namespace tavren
