#pragma once

#include "app/models/dictationmodeldownloadstate.h"
#include "core/appbuild.h"
#include "core/permission.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the onboarding step views show, decided without widgets: the permission pages, the model
// row, the try step's model banner and the header's dots.

namespace tavren {

// --- Permission steps ---------------------------------------------------------------------------

struct OnboardingPermissionPage {
    std::string_view symbol;
    std::string titleKey, subtitleKey, enabledTitleKey;
    bool isAllowed = false;
    // While not allowed:
    std::vector<std::string> instructionKeys;
    // The permission button; absent where no button can grant the permission on this desktop.
    std::optional<std::string> buttonTitleKey;
    bool showsRestartButton = false;
    std::optional<PermissionStatus> statusLine;
    // What the user can do instead, where the desktop lacks the facility (help text key prefix:
    // "permissionHelp.<kind>").
    bool showsDesktopHelp = false;
    bool operator==(const OnboardingPermissionPage&) const = default;
};

// Keyboard access and Accessibility are the X server's XInput 2 and XTest: they are there or
// not, nothing the user could grant from a button. When the session has no X display, or the
// server reports the facility missing, the page explains what to do instead.
bool desktopLacksFacility(PermissionKind kind, PermissionStatus status, bool hasX11Display);

OnboardingPermissionPage onboardingPermissionPage(PermissionKind kind, PermissionStatus status,
                                                  const AppBuild& build, bool hasX11Display);

// --- Model step ---------------------------------------------------------------------------------

struct OnboardingModelRow {
    // stopped: the user cancelled the download; the row offers Download again.
    enum class Kind { ready, downloading, failed, preparing, stopped };
    Kind kind = Kind::preparing;
    double progress = 0;
    std::string message; // the download's own message; empty for ready and preparing
    bool operator==(const OnboardingModelRow&) const = default;
};

// An installed model wins over any download state (the banner orders the two the other way).
// Without a state, a download the user stopped shows as stopped.
OnboardingModelRow onboardingModelRow(bool installed,
                                      const std::optional<DictationModelDownloadState>& download,
                                      bool downloadStopped = false);
// The note under the model row: whether the built-in model carries dictation meanwhile.
std::string_view onboardingModelNoteKey(bool builtInInstalled);

// --- Try step banner ----------------------------------------------------------------------------

enum class OnboardingBannerStatus { starter, downloading, ready, failed };
enum class OnboardingTint { secondary, accent, green, orange };

struct OnboardingBanner {
    OnboardingBannerStatus status = OnboardingBannerStatus::starter;
    std::string_view symbol;
    OnboardingTint tint = OnboardingTint::secondary;
    std::string_view titleKey, messageKey;
    double progress = 0;
    std::string downloadMessage; // downloading: the progress text; failed: the failure
    bool operator==(const OnboardingBanner&) const = default;
};

// A running or failed download wins over an installed model. The texts that lean on the
// built-in model say otherwise when `builtInInstalled` is false.
OnboardingBanner onboardingBanner(bool installed,
                                  const std::optional<DictationModelDownloadState>& download,
                                  bool builtInInstalled = true);

// --- Header -------------------------------------------------------------------------------------

enum class OnboardingDot { completed, current, pending };
std::vector<OnboardingDot> onboardingDots(int stepNumber, int stepCount);

} // namespace tavren
