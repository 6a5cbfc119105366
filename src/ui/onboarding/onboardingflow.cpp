#include "ui/onboarding/onboardingflow.h"

#include "app/models/modellibrary.h"
#include "core/defaultsstore.h"

#include <algorithm>

namespace tavren {

namespace {

std::string permissionSource(PermissionKind kind) {
    return "onboarding_" + std::string(rawValue(kind));
}

bool asksTheSystem(PermissionStatus status) {
    return status == PermissionStatus::notDetermined || status == PermissionStatus::unknown;
}

} // namespace

OnboardingFlow::OnboardingFlow(OnboardingFlowHost& host, DefaultsStore& defaults, AppBuild build)
    : m_host(host), m_defaults(defaults), m_build(std::move(build)),
      m_steps(OnboardingProgress::steps(m_build)),
      m_step(OnboardingProgress::initialStep(m_steps, m_build, m_defaults)) {}

int OnboardingFlow::stepNumber() const {
    const auto it = std::ranges::find(m_steps, m_step);
    return static_cast<int>(it - m_steps.begin()) + 1;
}

void OnboardingFlow::shown() {
    trackStep("onboarding_step_viewed");
    m_host.refreshPermissions();
    m_host.refreshDictationModels();
    if (m_host.isOfferedModelInstalled())
        m_host.useOfferedModel();
    if (m_host.shortcutConfigurationCount() == 0)
        m_host.restoreDefaultShortcutConfigurations();
}

// --- Moving -------------------------------------------------------------------------------------

void OnboardingFlow::setStep(OnboardingStep step) {
    m_step = step;
    OnboardingProgress::storeStep(m_defaults, step);
    trackStep("onboarding_step_viewed");
    notify();
}

void OnboardingFlow::advance() {
    if (m_hasEnded)
        return;
    trackStep("onboarding_next_clicked");
    const int position = stepNumber() - 1;
    if (position + 1 < stepCount()) {
        if (m_step == OnboardingStep::keyboardAccess &&
            m_host.permissions().keyboardAccess == PermissionStatus::allowed)
            OnboardingProgress::clearRestartPending(m_defaults);
        setStep(m_steps[static_cast<std::size_t>(position + 1)]);
        return;
    }
    finish(false);
}

void OnboardingFlow::goBack() {
    const int position = stepNumber() - 1;
    if (position <= 0 || m_hasEnded)
        return;
    trackStep("onboarding_back_clicked");
    setStep(m_steps[static_cast<std::size_t>(position - 1)]);
}

bool OnboardingFlow::shouldUseRestartPrimaryAction() const {
    if (m_step != OnboardingStep::keyboardAccess && m_step != OnboardingStep::accessibility)
        return false;
    const PermissionKind kind = *permissionKind(m_step);
    return m_restartPrimaryPermissionKinds.contains(kind) &&
           m_host.permissions().status(kind) != PermissionStatus::allowed && offersRestart();
}

OnboardingPrimaryButton OnboardingFlow::primaryButton() const {
    if (shouldUseRestartPrimaryAction())
        return {"button.restartTavren", "arrow.clockwise", false};
    if (const auto kind = permissionKind(m_step))
        return {"button.next", "chevron.right",
                m_host.permissions().status(*kind) != PermissionStatus::allowed};
    if (m_step == OnboardingStep::model)
        return {"button.next", "chevron.right", false};
    return {"onboarding.finishSetup", "checkmark", false};
}

void OnboardingFlow::handlePrimaryAction() {
    if (shouldUseRestartPrimaryAction()) {
        m_host.restartApplication(permissionSource(*permissionKind(m_step)) + "_primary");
        return;
    }
    // A disabled button cannot be pressed; a press that arrives anyway (keyboard, a stale
    // accessibility action) must not skip a missing permission.
    if (primaryButton().isDisabled)
        return;
    advance();
}

// --- Skipping and the end -------------------------------------------------------------------

void OnboardingFlow::skipPressed() {
    if (!showsSkipButton() || m_hasEnded)
        return;
    trackStep("onboarding_skip_clicked");
    m_isShowingSkipConfirmation = true;
    notify();
}

void OnboardingFlow::skipCancelled() {
    if (!m_isShowingSkipConfirmation)
        return;
    trackStep("onboarding_skip_cancelled");
    m_isShowingSkipConfirmation = false;
    notify();
}

void OnboardingFlow::skipConfirmed() {
    if (!m_isShowingSkipConfirmation)
        return;
    trackStep("onboarding_skip_confirmed");
    m_isShowingSkipConfirmation = false;
    finish(true);
}

void OnboardingFlow::finish(bool skipped) {
    // The host tears the flow down; a second end (a double click) must not mark it twice.
    if (m_hasEnded)
        return;
    m_hasEnded = true;
    track("onboarding_finished", {{"skipped", skipped}, {"step", analyticsName(m_step)}});
    OnboardingProgress::clearProgress(m_defaults);
    m_host.onboardingEnded();
}

// --- Permission steps -------------------------------------------------------------------------

void OnboardingFlow::markRestartPrimaryRequested(PermissionKind kind) {
    if (kind == PermissionKind::microphone)
        return;
    m_restartPrimaryPermissionKinds.insert(kind);
    notify();
}

void OnboardingFlow::pressPermissionButton(PermissionKind kind) {
    markRestartPrimaryRequested(kind);
    const std::string source = permissionSource(kind);
    if (asksTheSystem(m_host.permissions().status(kind))) {
        if (kind == PermissionKind::keyboardAccess)
            OnboardingProgress::markKeyboardAccessRestartPending(m_build, m_defaults);
        m_host.requestPermission(kind, source);
    } else {
        m_host.openSettings(kind, source);
    }
}

void OnboardingFlow::pressRestartButton(PermissionKind kind) {
    m_host.restartApplication(permissionSource(kind));
}

// --- Model --------------------------------------------------------------------------------------

void OnboardingFlow::startModelDownloadIfNeeded(OnboardingModelDownloadTrigger trigger) {
    std::string_view state = "started";
    const auto download = m_host.offeredModelDownloadState();
    if (m_host.isOfferedModelInstalled())
        state = "installed";
    else if (download && download->kind == DictationModelDownloadState::Kind::downloading)
        state = "downloading";
    track("onboarding_model_download_clicked", {{"model", rawValue(offeredSpeechModel().id)},
                                                {"state", state},
                                                {"trigger", rawValue(trigger)}});
    if (state == "started") {
        m_modelDownloadStopped = false;
        m_host.downloadOfferedModel();
    }
}

void OnboardingFlow::modelStepShown() {
    m_host.refreshDictationModels();
    m_host.resumeOfferedModelDownloadIfNeeded();
    if (m_host.isOfferedModelInstalled())
        return;
    const auto download = m_host.offeredModelDownloadState();
    if (m_modelDownloadStopped)
        return;
    if (!download || download->kind == DictationModelDownloadState::Kind::idle)
        startModelDownloadIfNeeded(OnboardingModelDownloadTrigger::automatic);
}

void OnboardingFlow::modelBannerShown() {
    m_host.refreshDictationModels();
    m_host.resumeOfferedModelDownloadIfNeeded();
}

void OnboardingFlow::modelBannerDownloadPressed() {
    m_modelDownloadStopped = false;
    m_host.downloadOfferedModel();
}

void OnboardingFlow::cancelModelDownload() {
    const auto download = m_host.offeredModelDownloadState();
    if (!download || download->kind != DictationModelDownloadState::Kind::downloading)
        return;
    m_modelDownloadStopped = true;
    m_host.cancelOfferedModelDownload();
    notify();
}

// --- Try step -----------------------------------------------------------------------------------

void OnboardingFlow::recordShortcutPressed(const std::string& configurationId) {
    trackStep("onboarding_shortcut_record_clicked");
    m_shortcutRecorderTarget = configurationId;
    notify();
}

void OnboardingFlow::shortcutCaptureEnded(const std::optional<KeyboardShortcut>& shortcut) {
    if (!m_shortcutRecorderTarget)
        return;
    if (shortcut)
        m_host.updateShortcutConfiguration(*m_shortcutRecorderTarget, *shortcut);
    m_shortcutRecorderTarget.reset();
    notify();
}

void OnboardingFlow::addShortcutPressed() {
    track(
        "onboarding_shortcut_add_clicked",
        {{"configuration_count", static_cast<std::int64_t>(m_host.shortcutConfigurationCount())}});
    m_host.addShortcutConfiguration();
}

// --- Helpers ------------------------------------------------------------------------------------

void OnboardingFlow::track(std::string name, AnalyticsInputs properties) {
    m_host.track(AnalyticsEvent(std::move(name), properties));
}

void OnboardingFlow::trackStep(std::string name) {
    track(std::move(name), {{"step", analyticsName(m_step)}});
}

void OnboardingFlow::notify() {
    if (m_changed)
        m_changed();
}

} // namespace tavren
