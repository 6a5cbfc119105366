#pragma once

#include "app/models/dictationmodeldownloadstate.h"
#include "core/analyticsevent.h"
#include "core/appbuild.h"
#include "core/keyboardshortcut.h"
#include "core/permission.h"
#include "ui/onboarding/onboardingstep.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

class DefaultsStore;

// What the flow asks of the application. The widgets give it the application model; the tests a
// recording fake.
class OnboardingFlowHost {
public:
    virtual ~OnboardingFlowHost() = default;

    virtual PermissionSnapshot permissions() const = 0;
    virtual void refreshPermissions() = 0;
    virtual void requestPermission(PermissionKind kind, const std::string& source) = 0;
    virtual void openSettings(PermissionKind kind, const std::string& source) = 0;
    virtual void restartApplication(const std::string& source) = 0;

    // The model first-run setup offers for download (the catalog's offered model): installed
    // on disk, and its download state (none: at rest).
    virtual void refreshDictationModels() = 0;
    virtual bool isOfferedModelInstalled() const = 0;
    virtual std::optional<DictationModelDownloadState> offeredModelDownloadState() const = 0;
    // Publishes `downloading` before it returns.
    virtual void downloadOfferedModel() = 0;
    // Stops the running download at once, keeping what arrived for a later one.
    virtual void cancelOfferedModelDownload() = 0;
    virtual void resumeOfferedModelDownloadIfNeeded() = 0;
    virtual void useOfferedModel() = 0;

    virtual std::size_t shortcutConfigurationCount() const = 0;
    virtual void restoreDefaultShortcutConfigurations() = 0;
    virtual void addShortcutConfiguration() = 0;
    virtual void updateShortcutConfiguration(const std::string& id,
                                             const KeyboardShortcut& shortcut) = 0;

    virtual void track(AnalyticsEvent event) = 0;
    // The flow ended, finished or skipped, with its progress already cleared.
    virtual void onboardingEnded() = 0;
};

// The footer's primary button.
struct OnboardingPrimaryButton {
    std::string_view titleKey;
    std::string_view symbol;
    bool isDisabled = false;
    bool operator==(const OnboardingPrimaryButton&) const = default;
};

// The first-run flow without widgets: the step list of the build, the current step and its saved
// progress, the footer's buttons, skipping, the relaunch offered after a permission button, the
// model-download trigger, the try step's shortcut recording, the end of the flow and every
// onboarding analytics event ("step" is always the step shown before the action changes it).
// State lives as long as the flow is shown; only the saved progress outlives it. Main thread.
class OnboardingFlow {
public:
    OnboardingFlow(OnboardingFlowHost& host, DefaultsStore& defaults, AppBuild build);

    // Runs after every change of what the widgets show (step, skip dialog, recording target).
    void setChangedCallback(std::function<void()> changed) { m_changed = std::move(changed); }

    const AppBuild& build() const { return m_build; }
    const std::vector<OnboardingStep>& steps() const { return m_steps; }
    OnboardingStep step() const { return m_step; }
    int stepNumber() const; // counted from 1
    int stepCount() const { return static_cast<int>(m_steps.size()); }
    bool canGoBack() const { return stepNumber() > 1; }
    bool showsSkipButton() const { return m_step != OnboardingStep::tryShortcut; }
    bool isCompact() const { return m_step == OnboardingStep::tryShortcut; }
    bool offersRestart() const { return OnboardingProgress::offersRestart(m_build); }

    // The flow came on screen: the step view, fresh permissions and models, the offered model
    // selected when it is on disk, and at least the default shortcut configurations.
    void shown();

    // --- Moving ---------------------------------------------------------------------------
    void setStep(OnboardingStep step);
    void advance();
    void goBack();
    bool shouldUseRestartPrimaryAction() const;
    OnboardingPrimaryButton primaryButton() const;
    void handlePrimaryAction();

    // --- Skipping and the end ---------------------------------------------------------------
    bool isShowingSkipConfirmation() const { return m_isShowingSkipConfirmation; }
    void skipPressed();
    void skipCancelled();
    void skipConfirmed();
    void finish(bool skipped);
    bool hasEnded() const { return m_hasEnded; }

    // --- Permission steps --------------------------------------------------------------------
    const std::set<PermissionKind>& restartPrimaryPermissionKinds() const {
        return m_restartPrimaryPermissionKinds;
    }
    void markRestartPrimaryRequested(PermissionKind kind);
    // A permission step's button: notes the press (keyboard access, Accessibility), then asks
    // for the permission or shows how to grant it; a request for keyboard access first marks
    // the relaunch pending.
    void pressPermissionButton(PermissionKind kind);
    // A permission step's own restart button.
    void pressRestartButton(PermissionKind kind);

    // --- Model --------------------------------------------------------------------------------
    void startModelDownloadIfNeeded(OnboardingModelDownloadTrigger trigger);
    // The model step came on screen: resumes an interrupted download, else starts one while
    // none is known.
    void modelStepShown();
    // The try step's banner came on screen: it resumes but never starts a download itself.
    void modelBannerShown();
    // The banner's own start and retry buttons, which bypass the trigger and its event.
    void modelBannerDownloadPressed();
    // The model step's Cancel: the download stops and the step offers Download until the user
    // presses it; showing the step again does not start it by itself.
    void cancelModelDownload();
    bool modelDownloadStopped() const { return m_modelDownloadStopped; }

    // --- Try step -------------------------------------------------------------------------------
    const std::string& testText() const { return m_testText; }
    void setTestText(std::string text) { m_testText = std::move(text); }
    const std::optional<std::string>& shortcutRecorderTarget() const {
        return m_shortcutRecorderTarget;
    }
    void recordShortcutPressed(const std::string& configurationId);
    // The capture dialog closed: with a saved chord, or without (nothing changes).
    void shortcutCaptureEnded(const std::optional<KeyboardShortcut>& shortcut);
    void addShortcutPressed();

private:
    void track(std::string name, AnalyticsInputs properties = {});
    void trackStep(std::string name);
    void notify();

    OnboardingFlowHost& m_host;
    DefaultsStore& m_defaults;
    const AppBuild m_build;
    const std::vector<OnboardingStep> m_steps;
    OnboardingStep m_step;
    std::string m_testText;
    std::optional<std::string> m_shortcutRecorderTarget;
    bool m_isShowingSkipConfirmation = false;
    bool m_hasEnded = false;
    bool m_modelDownloadStopped = false;
    std::set<PermissionKind> m_restartPrimaryPermissionKinds;
    std::function<void()> m_changed;
};

} // namespace tavren
