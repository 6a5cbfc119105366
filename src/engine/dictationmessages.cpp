// The failure a run shows after its text action went wrong. The kind travels beside the text so
// that the sign-in offer and the analytics never compare translated messages; the text travels
// as its key, so that a message still shown (a sign-in request stays) follows a language switch.
#include "engine/dictationcoordinator.h"

#include "core/l10n.h"

namespace tavren {

namespace {

LocalizedText actionTitle(const ShortcutAction& action) {
    switch (action.kind()) {
    case ShortcutAction::Kind::translate:
        return LocalizedText::key("action.translate");
    case ShortcutAction::Kind::style:
        return LocalizedText::key("action.style");
    case ShortcutAction::Kind::dictate:
        return LocalizedText::key("action.dictate");
    }
    return {};
}

LocalizedText providerTitle(TextActionProvider provider) {
    return provider == TextActionProvider::groq ? LocalizedText::key("textActionProvider.groq")
                                                : LocalizedText::key("textActionProvider.openAI");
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
            LocalizedText::key("error.aiKeyMissingInsertedOriginal",
                               {providerTitle(failure.actionError->provider)}),
            DictationFailureKind::aiProviderKeyMissing, true);
    if (kind == Kind::networkUnavailable)
        return DictationPhase::failed(LocalizedText::key("error.noInternetInsertedOriginal"),
                                      DictationFailureKind::networkUnavailable, true);
    if (kind == Kind::authenticationRequired)
        return DictationPhase::failed(
            LocalizedText::key("error.authenticationRequiredInsertedOriginal"),
            DictationFailureKind::authenticationRequired, true);
    return DictationPhase::failed(
        LocalizedText::key("error.textActionFailedInsertedOriginal", {title}),
        DictationFailureKind::textActionFailed, true);
}

DictationPhase DictationCoordinator::noChangeFailure(const TextActionFailure& failure,
                                                     const ShortcutAction& action) {
    const auto title = actionTitle(action);
    using Kind = TextActionError::Kind;
    const auto kind =
        failure.actionError ? std::optional<Kind>(failure.actionError->kind) : std::nullopt;
    if (kind == Kind::missingAPIKey)
        return DictationPhase::failed(LocalizedText::key("error.aiActionUnavailableNoChange"),
                                      DictationFailureKind::aiProviderKeyMissing);
    if (kind == Kind::networkUnavailable)
        return DictationPhase::failed(LocalizedText::key("error.noInternetNoChange"),
                                      DictationFailureKind::networkUnavailable);
    if (kind == Kind::authenticationRequired)
        return DictationPhase::failed(LocalizedText::key("error.authenticationRequiredNoChange"),
                                      DictationFailureKind::authenticationRequired);
    return DictationPhase::failed(LocalizedText::key("error.textActionFailedNoChange", {title}),
                                  DictationFailureKind::textActionFailed);
}

DictationPhase DictationCoordinator::readyToPasteFailure() {
    return DictationPhase::failed(LocalizedText::key("error.pasteFailedTextOnClipboard"));
}

DictationPhase DictationCoordinator::keyboardHeldFailure(bool byTavren, bool inHistory) {
    if (byTavren)
        return DictationPhase::failed(
            LocalizedText::key(inHistory ? "error.pasteBlockedByTavrenWindow"
                                         : "error.pasteBlockedByTavrenWindowClipboardOnly"),
            DictationFailureKind::pasteNotInserted);
    return DictationPhase::failed(
        LocalizedText::key(inHistory ? "error.pasteBlockedKeyboardHeld"
                                     : "error.pasteBlockedKeyboardHeldClipboardOnly"),
        DictationFailureKind::pasteNotInserted);
}

DictationPhase DictationCoordinator::pasteNotReadFailure(bool inHistory) {
    return DictationPhase::failed(
        LocalizedText::key(inHistory ? "error.pasteNotRead" : "error.pasteNotReadClipboardOnly"),
        DictationFailureKind::pasteNotInserted);
}

DictationPhase DictationCoordinator::clipboardRefusedFailure() {
    return DictationPhase::failed(LocalizedText::key("error.pasteFailedClipboardRefused"));
}

DictationPhase DictationCoordinator::clipboardTakenOverFailure(bool inHistory) {
    return DictationPhase::failed(
        LocalizedText::key(inHistory ? "error.pasteClipboardTakenOver"
                                     : "error.pasteClipboardTakenOverNotInHistory"),
        DictationFailureKind::pasteNotInserted);
}

DictationPhase DictationCoordinator::insertionWithheldFailure() {
    return DictationPhase::failed(LocalizedText::key("error.otherKeyPressedTextInHistory"),
                                  DictationFailureKind::insertionWithheld);
}

DictationPhase DictationCoordinator::hiddenTextWithheldFailure() {
    return DictationPhase::failed(LocalizedText::key("error.otherKeyPressedHiddenTextNotKept"),
                                  DictationFailureKind::hiddenTextWithheld);
}

// Under the neutral title that does not say "Kept in History", with the message that speaks of
// the text only.
DictationPhase DictationCoordinator::unknownFieldWithheldFailure() {
    return DictationPhase::failed(LocalizedText::key("error.otherKeyPressedTextInHistory"),
                                  DictationFailureKind::hiddenTextWithheld);
}

DictationPhase DictationCoordinator::screenLockedWithheldFailure() {
    return DictationPhase::failed(LocalizedText::key("error.screenLockedTextInHistory"),
                                  DictationFailureKind::insertionWithheld);
}

DictationPhase DictationCoordinator::screenLockedHiddenTextWithheldFailure() {
    return DictationPhase::failed(LocalizedText::key("error.screenLockedHiddenTextNotKept"),
                                  DictationFailureKind::hiddenTextWithheld);
}

DictationPhase DictationCoordinator::screenLockedUnknownFieldWithheldFailure() {
    return DictationPhase::failed(LocalizedText::key("error.screenLockedTextInHistory"),
                                  DictationFailureKind::hiddenTextWithheld);
}

DictationPhase DictationCoordinator::microphoneStoppedEnd(const DictationPhase& end) {
    if (end.isFailed())
        return end.withMessage(
            LocalizedText::key("error.microphoneStoppedThen", {end.localizedMessage()}));
    return DictationPhase::failed(LocalizedText::key("dictationError.microphoneStopped"),
                                  DictationFailureKind::microphoneStopped);
}

} // namespace tavren
