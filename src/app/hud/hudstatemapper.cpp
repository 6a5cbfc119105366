#include "app/hud/hudstatemapper.h"

#include "core/l10n.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace tavren {

namespace {

// Characters that take about twice as long to read as a Latin letter: the wide ones of Chinese,
// Japanese and Korean.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

double failureShownSeconds(const std::string& message) {
    // About 200 words a minute (0.06 s a Latin letter) and a second to find the HUD.
    constexpr double kNotice = 1.0;
    constexpr double kPerCharacter = 0.06;
    double units = 0;
    for (const char32_t c : QString::fromStdString(message).toUcs4())
        units += isWide(c) ? 2 : 1;
    return std::clamp(kNotice + kPerCharacter * units, kFailureShownAtLeast, kFailureShownAtMost);
}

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
    // The paste was kept from the target (another program held the keyboard, the target did
    // not take the text): handled; the message says where the text is.
    if (phase.failureKind() == DictationFailureKind::pasteNotInserted)
        return {L10n::localizedString("hud.notInsertedTitle"), std::nullopt,
                HudFailureAction::none};
    if (phase.failureKind() == DictationFailureKind::nothingHeard)
        return {L10n::localizedString("hud.nothingHeardTitle"), std::nullopt,
                HudFailureAction::none};
    if (phase.failureKind() == DictationFailureKind::microphoneStopped)
        return {L10n::localizedString("hud.microphoneStoppedTitle"), std::nullopt,
                HudFailureAction::none};
    if (phase.failureKind() == DictationFailureKind::historyNotKept)
        return {L10n::localizedString("hud.notKeptInHistoryTitle"), std::nullopt,
                HudFailureAction::none};
    if (phase.asksForSignIn())
        return {std::nullopt, L10n::localizedString("button.signIn"), HudFailureAction::signIn};
    return {};
}

} // namespace tavren
