#include "ui/onboarding/onboardingstep.h"

#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

#include <algorithm>

namespace tavren {

namespace {

void logFailure(const Status& status, std::string_view what) {
    if (!status.ok())
        DiagnosticLog::app().error(concat("onboarding progress not stored key=", what,
                                          " reason=", status.error().analyticsReason()));
}

} // namespace

const std::vector<OnboardingStep>& allOnboardingSteps() {
    static const std::vector<OnboardingStep> steps{
        OnboardingStep::microphone, OnboardingStep::keyboardAccess, OnboardingStep::accessibility,
        OnboardingStep::model, OnboardingStep::tryShortcut};
    return steps;
}

int rawValue(OnboardingStep step) {
    return static_cast<int>(step);
}

std::optional<OnboardingStep> onboardingStepFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<OnboardingStep>(raw);
}

std::string_view analyticsName(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::microphone:
        return "microphone";
    case OnboardingStep::keyboardAccess:
        return "input_monitoring";
    case OnboardingStep::accessibility:
        return "accessibility";
    case OnboardingStep::model:
        return "model";
    case OnboardingStep::tryShortcut:
        break;
    }
    return "try_shortcut";
}

std::optional<PermissionKind> permissionKind(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::microphone:
        return PermissionKind::microphone;
    case OnboardingStep::keyboardAccess:
        return PermissionKind::keyboardAccess;
    case OnboardingStep::accessibility:
        return PermissionKind::accessibility;
    case OnboardingStep::model:
    case OnboardingStep::tryShortcut:
        break;
    }
    return std::nullopt;
}

std::string_view rawValue(OnboardingModelDownloadTrigger trigger) {
    return trigger == OnboardingModelDownloadTrigger::automatic ? "automatic" : "manual";
}

namespace OnboardingProgress {

std::vector<OnboardingStep> steps(const AppBuild& build) {
    if (build.isDirectDistribution)
        return allOnboardingSteps();
    return {OnboardingStep::microphone, OnboardingStep::accessibility, OnboardingStep::model,
            OnboardingStep::tryShortcut};
}

bool offersRestart(const AppBuild& build) {
    return !build.isDirectDistribution || build.flavor == "direct_release";
}

OnboardingStep initialStep(const std::vector<OnboardingStep>& steps, const AppBuild& build,
                           const DefaultsStore& defaults) {
    if (steps.empty())
        return OnboardingStep::microphone;
    if (build.isDirectDistribution && defaults.boolValue(kRestartPendingKey).value_or(false))
        return OnboardingStep::keyboardAccess;
    if (const auto raw = defaults.intValue(kStepKey)) {
        if (const auto stored = onboardingStepFromRaw(*raw);
            stored && std::ranges::find(steps, *stored) != steps.end())
            return *stored;
    }
    return steps.front();
}

void storeStep(DefaultsStore& defaults, OnboardingStep step) {
    logFailure(defaults.setValue(kStepKey, std::int64_t{rawValue(step)}), kStepKey);
}

void markKeyboardAccessRestartPending(const AppBuild& build, DefaultsStore& defaults) {
    if (!build.isDirectDistribution)
        return;
    logFailure(defaults.setValue(kRestartPendingKey, true), kRestartPendingKey);
    storeStep(defaults, OnboardingStep::keyboardAccess);
}

void clearRestartPending(DefaultsStore& defaults) {
    logFailure(defaults.removeValue(kRestartPendingKey), kRestartPendingKey);
}

void clearProgress(DefaultsStore& defaults) {
    logFailure(defaults.removeValue(kStepKey), kStepKey);
    clearRestartPending(defaults);
}

} // namespace OnboardingProgress

} // namespace tavren
