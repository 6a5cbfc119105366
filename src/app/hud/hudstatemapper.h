#pragma once

#include "core/appinfo.h"
#include "core/settingsenums.h"
#include "engine/dictationphase.h"

#include <functional>
#include <optional>
#include <string>

namespace tavren {

// What the button of a failure shown in the HUD does.
enum class HudFailureAction { none, openSettings, signIn, openDictationModels };

struct HudFailurePresentation {
    std::optional<std::string> title;
    std::optional<std::string> actionTitle;
    HudFailureAction action = HudFailureAction::none;

    bool operator==(const HudFailurePresentation&) const = default;
};

// The failure title and button for a phase: the permission prompt offers the settings, a
// failure that asks for sign-in offers signing in, a missing dictation model offers the
// Dictation models page, text kept in History or on the clipboard instead of inserted has a
// neutral title, a microphone that stopped during the recording and a dictation History could
// not keep have titles that say so; every other phase and failure shows neither (its message is
// the phase's own text).
HudFailurePresentation hudFailurePresentation(const DictationPhase& phase);

// How long a failure stays on the HUD before it goes back to rest: long enough to read its
// message (reading speed with a moment to notice the HUD), never less than kFailureShownAtLeast
// and at most kFailureShownAtMost.
double failureShownSeconds(const std::string& message);
inline constexpr double kFailureShownAtLeast = 2.5;
inline constexpr double kFailureShownAtMost = 12.0;

// Whether the phase is the permission prompt the model raises for a refused start.
bool isPermissionPromptPhase(const DictationPhase& phase);

// One state of the HUD as the model hands it to the panel's controller.
struct HudState {
    DictationPhase phase;
    AppInfo targetApp;
    double audioLevel = 0;
    std::string transcript;
    std::optional<std::string> actionStatusText;
    std::optional<std::string> failureTitle;
    std::optional<std::string> failureActionTitle;
    bool isDismissible = true;
    AppAppearance appearance = AppAppearance::system;
    std::function<void()> failureAction;
    std::function<void()> dismissAction;
};

} // namespace tavren
