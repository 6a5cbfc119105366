#include "ui/window/mainwindowstate.h"

#include "core/text.h"

namespace tavren {

MainWindowState::MainWindowState(bool shouldShowOnboarding, Scheduler& mainQueue, Hooks hooks)
    : m_mainQueue(mainQueue), m_hooks(std::move(hooks)),
      m_selectedSection(shouldShowOnboarding ? SettingsSection::onboarding
                                             : SettingsSection::general) {}

MainWindowState::~MainWindowState() = default;

void MainWindowState::select(SettingsSection section) {
    if (section == m_selectedSection)
        return;
    m_selectedSection = section;
    if (m_hooks.sectionViewed)
        m_hooks.sectionViewed(section);
    notify();
}

void MainWindowState::appeared(bool shouldShowOnboarding) {
    if (!m_didApplyInitialSection) {
        m_didApplyInitialSection = true;
        if (shouldShowOnboarding && m_selectedSection != SettingsSection::onboarding) {
            select(SettingsSection::onboarding);
            return; // the change has reported the page
        }
    }
    if (m_hooks.sectionViewed)
        m_hooks.sectionViewed(m_selectedSection);
}

void MainWindowState::openGeneralRequested(bool scrollToPermissions, bool permissionsShownAtTop) {
    select(SettingsSection::general);
    if (scrollToPermissions && !permissionsShownAtTop)
        m_permissionsScrollRequest = makeUuid();
    else
        m_permissionsScrollRequest.reset();
    notify();
}

void MainWindowState::authSuccessNotified(const std::optional<std::string>& notificationId) {
    if (!notificationId || notificationId->empty())
        return;
    const std::string token = *notificationId;
    select(SettingsSection::account);
    m_accountAuthSuccessToken = token;
    m_authSuccessToastIsVisible = true;
    notify();
    std::weak_ptr<int> alive = m_alive;
    m_mainQueue.postAfter(kToastDuration, [this, alive, token] {
        if (alive.expired() || m_accountAuthSuccessToken != token)
            return; // a newer sign-in keeps its own full time
        m_accountAuthSuccessToken.reset();
        m_authSuccessToastIsVisible = false;
        notify();
    });
}

void MainWindowState::onboardingFinished() {
    select(SettingsSection::general);
}

bool MainWindowState::closeNoticeIsDue(bool trayIconIsShown) {
    if (trayIconIsShown || m_didShowCloseNotice)
        return false;
    m_didShowCloseNotice = true;
    return true;
}

bool MainWindowState::settingsProblemNoticeIsDue() {
    if (m_didShowSettingsProblemNotice)
        return false;
    m_didShowSettingsProblemNotice = true;
    return true;
}

bool MainWindowState::settingsSaveNoticeIsDue() {
    if (m_didShowSettingsSaveNotice)
        return false;
    m_didShowSettingsSaveNotice = true;
    return true;
}

void MainWindowState::notify() {
    if (m_hooks.changed)
        m_hooks.changed();
}

} // namespace tavren
