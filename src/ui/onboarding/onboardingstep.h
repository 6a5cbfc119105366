#pragma once

#include "core/appbuild.h"
#include "core/permission.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavren {

class DefaultsStore;

// The first-run steps. Raw values are what "tavren.onboardingStep.v1" stores.
enum class OnboardingStep {
    microphone = 0,
    keyboardAccess = 1,
    accessibility = 2,
    model = 3,
    tryShortcut = 4
};

const std::vector<OnboardingStep>& allOnboardingSteps();
int rawValue(OnboardingStep step);
// Only 0 to 4 name a step.
std::optional<OnboardingStep> onboardingStepFromRaw(std::int64_t raw);
// The "step" property of the onboarding events.
std::string_view analyticsName(OnboardingStep step);
// The permission a step asks for; none for the model and try steps.
std::optional<PermissionKind> permissionKind(OnboardingStep step);

// Why a model download was asked for ("trigger" of its event).
enum class OnboardingModelDownloadTrigger { automatic, manual };
std::string_view rawValue(OnboardingModelDownloadTrigger trigger);

// The flow's memory across launches and what the build decides about it. The step list and the
// restart-pending flag depend on the distribution channel alone; whether a relaunch is offered
// also on the flavour. Every write goes straight to the store, which persists it at once.
namespace OnboardingProgress {
inline constexpr std::string_view kStepKey = "tavren.onboardingStep.v1";
inline constexpr std::string_view kRestartPendingKey = "tavren.inputMonitoringRestartPending.v1";

// Direct builds: all five steps; any other: no keyboard access step.
std::vector<OnboardingStep> steps(const AppBuild& build);
// Any build but the direct one, and the direct one of flavour "direct_release".
bool offersRestart(const AppBuild& build);
// A pending keyboard access restart (direct builds), else a stored step the list has, else the
// list's first step.
OnboardingStep initialStep(const std::vector<OnboardingStep>& steps, const AppBuild& build,
                           const DefaultsStore& defaults);
void storeStep(DefaultsStore& defaults, OnboardingStep step);
// Direct builds only: the next flow starts on the keyboard access step, also after a relaunch.
void markKeyboardAccessRestartPending(const AppBuild& build, DefaultsStore& defaults);
void clearRestartPending(DefaultsStore& defaults);
// Removes both keys, whether set or not.
void clearProgress(DefaultsStore& defaults);
} // namespace OnboardingProgress

} // namespace tavren
