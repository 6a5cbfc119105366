#pragma once

#include "core/analyticsevent.h"
#include "core/appbuild.h"
#include "core/settingsenums.h"
#include "ui/account/signindialog.h"
#include "ui/window/mainwindowstate.h"

#include <QDialog>
#include <QMessageBox>
#include <QPalette>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QPushButton;
class QStackedLayout;
class QStackedWidget;

namespace tavren {

class AccountModel;
class AccountSettingsPage;
class AppModel;
class AuthSuccessToast;
class ContactSupportPage;
class DefaultsStore;
struct DefaultsReadProblem;
struct DefaultsWriteProblem;
class DictationModelsPage;
class GeneralSettingsPage;
class KeyboardControlsPage;
class OnboardingView;
class HistoryPage;
class PermissionsModel;
class Scheduler;
class SettingsModel;
class SidebarView;

// What the window needs besides its models.
struct MainWindowEnvironment {
    AppBuild build;
    const DefaultsStore* defaults = nullptr;     // the developer flags; none: all off
    DefaultsStore* onboardingProgress = nullptr; // none: the flow's progress is not kept
    // Whether the session has an X display (onboarding explains what to do without one).
    bool hasX11Display = true;
    Scheduler* mainQueue = nullptr;
    std::function<void(AnalyticsEvent)> track;
    // Opens the sign-in dialog (the sidebar's account button while signed out).
    std::function<void()> presentSignIn;
    // Plays a sound at once (the General page's sound preview); none: silent.
    std::function<void(SoundEffectChoice)> previewSound;
    // Ends the application through its ordinary quit path (Ctrl+Q, the Quit button, the close
    // notice); none: they do nothing.
    std::function<void()> quit;
    // Whether a tray icon offers the way back to the window and the way out now; none: never.
    std::function<bool()> trayIconIsShown;
    // True once the app is quitting: the closes that quitting makes are not the user's.
    std::function<bool()> isQuitting;
};

// Where the main window opens: the frame's top-left corner and the window's own size.
struct MainWindowPlacement {
    QPoint framePosition;
    QSize size;
    bool operator==(const MainWindowPlacement&) const = default;
};

// The one main window: the onboarding face, or the floating sidebar beside the selected page.
// It also hosts the sign-in dialog and the "signed in" toast, follows the appearance setting and
// reports each page shown. Closing it only hides it. Main thread.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDefaultWidth = 1120;
    static constexpr int kDefaultHeight = 760;
    static constexpr int kMinimumWidth = 980;
    static constexpr int kMinimumHeight = 680;

    // The pages are the page registry's rows, each built from the area models it shows.
    MainWindow(AppModel& model, MainWindowEnvironment environment, QWidget* parent = nullptr);
    ~MainWindow() override;

    MainWindowState& state() { return *m_state; }
    SidebarView* sidebar() const { return m_sidebar; }
    // The page widget shown for a section (onboarding: the onboarding face).
    QWidget* pageWidget(SettingsSection section) const;
    bool showsOnboardingFace() const;
    // The first-run flow while the onboarding face shows; a new one each time it is selected.
    OnboardingView* onboardingView() const;
    SignInDialog* signInDialog() const { return m_signInDialog; }
    // The pages as their own types; none when the registry built another type.
    GeneralSettingsPage* generalPage() const;
    KeyboardControlsPage* keyboardPage() const;
    DictationModelsPage* dictationModelsPage() const;
    HistoryPage* historyPage() const;
    AccountSettingsPage* accountPage() const;
    ContactSupportPage* contactPage() const;
    AuthSuccessToast* authSuccessToast() const { return m_toast; }
    // The palette the window uses for an appearance; `system` is the desktop's own.
    static QPalette paletteFor(AppAppearance appearance, const QPalette& desktopPalette);

    // Room kept for the title bar, which the window manager adds only once the window shows.
    static constexpr int kTitleBarAllowance = 40;
    // The preferred size made to fit `available` (a screen without its panels) with the title
    // bar above it, centred there.
    static MainWindowPlacement placement(QSize preferred, const QRect& available);
    // Places the window inside its screen's available area before it first shows: a window
    // larger than that area would open partly under a panel.
    void placeOnScreen();

    QPushButton* quitButton() const { return m_quitButton; }
    // The notice shown after a close while no tray icon offers the way back; none when not shown.
    QMessageBox* closeNotice() const { return m_closeNotice; }
    // The notice that the stored settings could not be read; none when not shown.
    QMessageBox* settingsProblemNotice() const { return m_settingsProblemNotice; }
    // What that notice says for a problem.
    static QString settingsProblemText(const DefaultsReadProblem& problem);
    // The notice that settings cannot be saved; none when not shown.
    QMessageBox* settingsSaveNotice() const { return m_settingsSaveNotice; }
    static QString settingsSaveProblemText(const DefaultsWriteProblem& problem);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void render();
    void applyAppearance();
    void retranslate();
    void updateSections();
    void updateAccountButton();
    void updateSignInDialog();
    void updateSignInDialogStatus();
    void placeToast();
    void updateOnboardingView();
    void installQuitCommand();
    void quit();
    void showCloseNotice();
    QMessageBox* openSettingsNotice(const char* titleKey, const QString& text,
                                    const QString& objectName);
    void showSettingsProblemNotice(const DefaultsReadProblem& problem);
    void updateSettingsSaveNotice();
    void showSettingsSaveNotice(const DefaultsWriteProblem& problem);

    AppModel& m_model;
    SettingsModel& m_settings;
    PermissionsModel& m_permissions;
    AccountModel& m_account;
    MainWindowEnvironment m_environment;
    std::unique_ptr<MainWindowState> m_state;
    QPalette m_desktopPalette;
    std::optional<AppAppearance> m_appliedAppearance;

    QStackedLayout* m_faces = nullptr;
    QWidget* m_onboardingFace = nullptr;
    QPointer<OnboardingView> m_onboardingView;
    QWidget* m_shell = nullptr;
    SidebarView* m_sidebar = nullptr;
    QStackedWidget* m_pages = nullptr;
    // One a row of the page registry; onboarding: the onboarding face.
    std::map<SettingsSection, QWidget*> m_pageWidgets;
    AuthSuccessToast* m_toast = nullptr;
    QPointer<SignInDialog> m_signInDialog;
    QPushButton* m_quitButton = nullptr;
    QAction* m_quitCommand = nullptr;
    QPointer<QMessageBox> m_closeNotice;
    QPointer<QMessageBox> m_settingsProblemNotice;
    QPointer<QMessageBox> m_settingsSaveNotice;
};

} // namespace tavren
