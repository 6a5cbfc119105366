#include "ui/onboarding/onboardingsteplogic.h"

#include "ui/onboarding/onboardingstep.h"

namespace tavren {

namespace {

std::string key(PermissionKind kind, std::string_view suffix) {
    return "onboarding." + std::string(rawValue(kind)) + "." + std::string(suffix);
}

std::string_view symbolFor(PermissionKind kind) {
    switch (kind) {
    case PermissionKind::microphone:
        return "mic.fill";
    case PermissionKind::keyboardAccess:
        return "keyboard";
    case PermissionKind::accessibility:
        break;
    }
    return "keyboard.badge.eye";
}

} // namespace

bool desktopLacksFacility(PermissionKind kind, PermissionStatus status, bool hasX11Display) {
    if (kind == PermissionKind::microphone || status == PermissionStatus::allowed)
        return false;
    return !hasX11Display || status == PermissionStatus::restricted ||
           status == PermissionStatus::denied;
}

OnboardingPermissionPage onboardingPermissionPage(PermissionKind kind, PermissionStatus status,
                                                  const AppBuild& build, bool hasX11Display) {
    OnboardingPermissionPage page;
    page.symbol = symbolFor(kind);
    page.titleKey = key(kind, "title");
    page.subtitleKey = key(kind, "subtitle");
    page.enabledTitleKey = key(kind, "enabled");
    page.isAllowed = status == PermissionStatus::allowed;
    if (page.isAllowed)
        return page;
    const bool offersRestart = OnboardingProgress::offersRestart(build);
    if (desktopLacksFacility(kind, status, hasX11Display)) {
        page.showsDesktopHelp = true;
        return page;
    }
    if (kind != PermissionKind::microphone) {
        page.instructionKeys = {key(kind, "step1"), key(kind, "step2")};
        if (offersRestart)
            page.instructionKeys.push_back(key(kind, "step3"));
        page.showsRestartButton = offersRestart;
    }
    const bool asks =
        status == PermissionStatus::notDetermined || status == PermissionStatus::unknown;
    page.buttonTitleKey = asks ? key(kind, "button") : std::string("button.openSettings");
    if (kind == PermissionKind::microphone || !offersRestart)
        page.statusLine = status;
    return page;
}

OnboardingModelRow onboardingModelRow(bool installed,
                                      const std::optional<DictationModelDownloadState>& download,
                                      bool downloadStopped) {
    using Kind = DictationModelDownloadState::Kind;
    if (installed)
        return {OnboardingModelRow::Kind::ready, 0, {}};
    if (download && download->kind == Kind::downloading)
        return {OnboardingModelRow::Kind::downloading, download->progress, download->message};
    if (download && download->kind == Kind::failed)
        return {OnboardingModelRow::Kind::failed, 0, download->message};
    if (downloadStopped)
        return {OnboardingModelRow::Kind::stopped, 0, {}};
    return {OnboardingModelRow::Kind::preparing, 0, {}};
}

std::string_view onboardingModelNoteKey(bool builtInInstalled) {
    return builtInInstalled ? "onboarding.model.note" : "onboarding.model.noteWithoutBuiltIn";
}

OnboardingBanner onboardingBanner(bool installed,
                                  const std::optional<DictationModelDownloadState>& download,
                                  bool builtInInstalled) {
    using Kind = DictationModelDownloadState::Kind;
    if (download && download->kind == Kind::downloading)
        return {OnboardingBannerStatus::downloading,
                "arrow.down.circle.fill",
                OnboardingTint::accent,
                "onboarding.try.modelDownloading.title",
                builtInInstalled ? "onboarding.try.modelDownloading.message"
                                 : "onboarding.try.modelDownloading.messageWithoutBuiltIn",
                download->progress,
                download->message};
    if (download && download->kind == Kind::failed)
        return {OnboardingBannerStatus::failed,
                "exclamationmark.triangle.fill",
                OnboardingTint::orange,
                "onboarding.try.modelFailed.title",
                builtInInstalled ? "onboarding.try.modelFailed.message"
                                 : "onboarding.try.modelFailed.messageWithoutBuiltIn",
                0,
                download->message};
    if (installed)
        return {OnboardingBannerStatus::ready,
                "checkmark.circle.fill",
                OnboardingTint::green,
                "onboarding.try.modelReady.title",
                "onboarding.try.modelReady.message",
                0,
                {}};
    if (!builtInInstalled)
        return {OnboardingBannerStatus::starter,
                "exclamationmark.triangle.fill",
                OnboardingTint::orange,
                "onboarding.try.modelStarter.titleWithoutBuiltIn",
                "onboarding.try.modelStarter.messageWithoutBuiltIn",
                0,
                {}};
    return {OnboardingBannerStatus::starter,
            "waveform",
            OnboardingTint::secondary,
            "onboarding.try.modelStarter.title",
            "onboarding.try.modelStarter.message",
            0,
            {}};
}

std::vector<OnboardingDot> onboardingDots(int stepNumber, int stepCount) {
    std::vector<OnboardingDot> dots;
    for (int i = 1; i <= stepCount; ++i)
        dots.push_back(i < stepNumber    ? OnboardingDot::completed
                       : i == stepNumber ? OnboardingDot::current
                                         : OnboardingDot::pending);
    return dots;
}

} // namespace tavren
