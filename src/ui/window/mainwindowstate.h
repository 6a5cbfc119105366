#pragma once

#include "core/scheduler.h"
#include "ui/kit/settingssection.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

// What the main window decides without drawing anything: which face and page it shows, the
// one-shot scroll request for the General page, the sign-in toast's time on screen, and the
// page-view analytics. The window renders it and forwards its events here. Main thread.
class MainWindowState {
public:
    static constexpr double kToastDuration = 2.6;

    struct Hooks {
        // Tracks "settings_section_viewed" with the section's raw value.
        std::function<void(SettingsSection)> sectionViewed;
        // Any state the window shows changed.
        std::function<void()> changed;
    };

    // `mainQueue` runs the toast's timer.
    MainWindowState(bool shouldShowOnboarding, Scheduler& mainQueue, Hooks hooks);
    ~MainWindowState();
    MainWindowState(const MainWindowState&) = delete;
    MainWindowState& operator=(const MainWindowState&) = delete;

    SettingsSection selectedSection() const { return m_selectedSection; }
    bool showsOnboardingFace() const { return m_selectedSection == SettingsSection::onboarding; }
    const std::optional<std::string>& permissionsScrollRequest() const {
        return m_permissionsScrollRequest;
    }
    bool authSuccessToastIsVisible() const { return m_authSuccessToastIsVisible; }

    // Every change of the page goes through here and is reported once.
    void select(SettingsSection section);
    // The window came on screen: the first time, onboarding takes over when it is due.
    void appeared(bool shouldShowOnboarding);
    // The request to open General, scrolled to the permissions when asked and when they are
    // not already at the top of the page.
    void openGeneralRequested(bool scrollToPermissions, bool permissionsShownAtTop);
    // A change of the model's sign-in notification id (empty: nothing).
    void authSuccessNotified(const std::optional<std::string>& notificationId);
    void onboardingFinished();
    // The user closed the window, which only hides it: whether to say now that the app keeps
    // running and how to quit or reopen it. Said once a run, and only while no tray icon offers
    // both.
    bool closeNoticeIsDue(bool trayIconIsShown);
    // The window came on screen while the stored settings could not be read: whether to say so
    // now. Said once a run.
    bool settingsProblemNoticeIsDue();
    // A write of the settings failed while the window is on screen: whether to say so now.
    // Said once, and again only after a write has succeeded in between.
    bool settingsSaveNoticeIsDue();
    void settingsSaveRecovered() { m_didShowSettingsSaveNotice = false; }

private:
    void notify();

    Scheduler& m_mainQueue;
    Hooks m_hooks;
    SettingsSection m_selectedSection;
    std::optional<std::string> m_accountAuthSuccessToken;
    bool m_authSuccessToastIsVisible = false;
    std::optional<std::string> m_permissionsScrollRequest;
    bool m_didApplyInitialSection = false;
    bool m_didShowCloseNotice = false;
    bool m_didShowSettingsProblemNotice = false;
    bool m_didShowSettingsSaveNotice = false;
    // Timers hold this weakly, so none acts once the state is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
