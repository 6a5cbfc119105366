#include "app/appmodelharness.h"
#include "core/l10n.h"
#include "core/manualscheduler.h"
#include "ui/kit/settingssection.h"
#include "ui/window/mainwindow.h"
#include "ui/window/mainwindowstate.h"
#include "ui/window/pageregistry.h"
#include "ui/window/sidebar.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace tavren {
namespace {

using S = SettingsSection;

TEST(SidebarLogicTest, VisibleRows) {
    struct Case {
        bool developer;
        bool tutorialFlag;
        std::vector<S> rows;
    };
    const std::vector<S> base{S::general, S::keyboardControls, S::dictationModels, S::history,
                              S::contact};
    std::vector<S> withTutorial = base;
    withTutorial.push_back(S::onboarding);
    const Case cases[] = {
        {false, false, base},
        {false, true, base},
        {true, false, base},
        {true, true, withTutorial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.developer << c.tutorialFlag);
        EXPECT_EQ(visibleSidebarSections(c.developer, c.tutorialFlag), c.rows);
    }
}

TEST(SidebarLogicTest, SectionsRoundTripTheirRawValues) {
    for (S section : allSettingsSections())
        EXPECT_EQ(settingsSectionFromRaw(rawValue(section)), section);
    EXPECT_EQ(settingsSectionFromRaw("General"), std::nullopt);
}

TEST(SidebarLogicTest, AccountTitleAndSubtitle) {
    using Opt = std::optional<std::string>;
    struct TitleCase {
        Opt displayName;
        Opt email;
        Opt title;
    };
    const TitleCase titles[] = {
        {"  Ada Lovelace \n", "ada@example.com", "Ada Lovelace"},
        {" \n", "  ada@example.com ", "ada@example.com"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", " ", std::nullopt},
    };
    for (const TitleCase& c : titles)
        EXPECT_EQ(backendAccountTitle(c.displayName, c.email), c.title);

    EXPECT_EQ(backendAccountSubtitle(true, " ada@example.com"), " ada@example.com");
    EXPECT_EQ(backendAccountSubtitle(true, std::nullopt),
              L10n::localizedString("account.signedInSubtitle"));
    // Hints from an earlier run do not make a signed-out account look signed in.
    EXPECT_EQ(backendAccountSubtitle(false, "ada@example.com"),
              L10n::localizedString("account.sidebarSignedOut"));
}

TEST(SidebarLogicTest, AccountButtonContent) {
    struct Case {
        std::optional<std::string> title;
        bool signedIn;
        std::string shownTitle;
        std::string badge;
        bool opensAccountPage;
    };
    const Case cases[] = {
        {"Ada", true, "Ada", "person.fill", true},
        {std::nullopt, true, L10n::localizedString("account.signedIn"), "person.fill", true},
        {std::nullopt, false, L10n::localizedString("account.sidebarSignIn"),
         "person.crop.circle.badge.plus", false},
        {"Ada", false, "Ada", "person.crop.circle.badge.plus", false},
    };
    for (const Case& c : cases) {
        const auto content = sidebarAccountButtonContent(c.title, "", c.signedIn, false);
        EXPECT_EQ(content.title, c.shownTitle);
        EXPECT_EQ(content.badgeSymbol, c.badge);
        EXPECT_EQ(content.opensAccountPage, c.opensAccountPage);
        EXPECT_FALSE(content.showsSubtitle()); // an empty subtitle has no line
    }
}

struct StateFixture {
    explicit StateFixture(bool onboarding)
        : state(onboarding, queue,
                MainWindowState::Hooks{[this](S section) { viewed.push_back(section); }, {}}) {}
    ManualClock clock;
    ManualScheduler queue{clock};
    std::vector<S> viewed;
    MainWindowState state;
};

TEST(MainWindowStateTest, FirstAppearanceAndPageViews) {
    StateFixture due(true);
    due.state.appeared(true);
    EXPECT_EQ(due.viewed, std::vector<S>{S::onboarding});
    due.state.onboardingFinished();
    EXPECT_EQ(due.state.selectedSection(), S::general);
    EXPECT_EQ(due.viewed, (std::vector<S>{S::onboarding, S::general}));
    // Later showings keep the page and report it again.
    due.state.appeared(true);
    EXPECT_EQ(due.state.selectedSection(), S::general);
    EXPECT_EQ(due.viewed.back(), S::general);

    StateFixture done(false);
    done.state.appeared(false);
    done.state.select(S::history);
    done.state.select(S::history); // no change, no report
    EXPECT_EQ(done.viewed, (std::vector<S>{S::general, S::history}));
}

TEST(MainWindowStateTest, CloseNoticeOnceARunAndOnlyWithoutATrayIcon) {
    struct Case {
        const char* name;
        std::vector<bool> trayIconAtEachClose;
        std::vector<bool> due;
    };
    const Case cases[] = {
        {"no tray icon", {false, false, false}, {true, false, false}},
        {"a tray icon", {true, true}, {false, false}},
        {"the tray icon gone later", {true, false, false}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFixture fixture(false);
        std::vector<bool> due;
        for (bool trayIcon : c.trayIconAtEachClose)
            due.push_back(fixture.state.closeNoticeIsDue(trayIcon));
        EXPECT_EQ(due, c.due);
    }
}

TEST(MainWindowStateTest, OpenGeneralRequests) {
    struct Case {
        bool scroll;
        bool permissionsAtTop;
        bool makesRequest;
    };
    const Case cases[] = {
        {true, false, true}, {true, true, false}, {false, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        StateFixture fixture(false);
        fixture.state.select(S::history);
        fixture.state.openGeneralRequested(c.scroll, c.permissionsAtTop);
        EXPECT_EQ(fixture.state.selectedSection(), S::general);
        EXPECT_EQ(fixture.state.permissionsScrollRequest().has_value(), c.makesRequest);
    }
    // Each posting is a new request, also when the last one was never used.
    StateFixture fixture(false);
    fixture.state.openGeneralRequested(true, false);
    const auto first = fixture.state.permissionsScrollRequest();
    fixture.state.openGeneralRequested(true, false);
    EXPECT_NE(fixture.state.permissionsScrollRequest(), first);
}

TEST(MainWindowStateTest, ToastStaysItsFullTimeAfterTheLatestSignIn) {
    StateFixture fixture(false);
    fixture.state.authSuccessNotified(std::nullopt);
    fixture.state.authSuccessNotified(std::string());
    EXPECT_FALSE(fixture.state.authSuccessToastIsVisible());

    fixture.state.authSuccessNotified("A");
    EXPECT_EQ(fixture.state.selectedSection(), S::account);
    EXPECT_TRUE(fixture.state.authSuccessToastIsVisible());
    fixture.queue.advance(1.0);
    fixture.state.authSuccessNotified("B");
    fixture.queue.advance(1.6); // the first toast's time is up
    EXPECT_TRUE(fixture.state.authSuccessToastIsVisible());
    fixture.queue.advance(0.99);
    EXPECT_TRUE(fixture.state.authSuccessToastIsVisible());
    fixture.queue.advance(0.02);
    EXPECT_FALSE(fixture.state.authSuccessToastIsVisible());
}

struct WindowFixture {
    explicit WindowFixture(AppBuild build) : harness(std::move(build)) {
        AppModel& model = harness.makeModel();
        MainWindowEnvironment environment;
        environment.build = harness.build;
        environment.defaults = &harness.defaults;
        environment.mainQueue = &harness.mainQueue;
        environment.track = [this](AnalyticsEvent event) { events.push_back(std::move(event)); };
        environment.presentSignIn = [this] { ++signIns; };
        environment.quit = [this] { ++quits; };
        environment.trayIconIsShown = [this] { return trayIconIsShown; };
        environment.isQuitting = [this] { return quitting; };
        window = std::make_unique<MainWindow>(model, std::move(environment));
    }
    std::vector<std::string> viewedSections() const {
        std::vector<std::string> sections;
        for (const auto& event : events) {
            if (event.name == "settings_section_viewed")
                sections.push_back(std::get<std::string>(event.properties.at("section")));
        }
        return sections;
    }
    test::AppModelHarness harness;
    std::vector<AnalyticsEvent> events;
    int signIns = 0;
    int quits = 0;
    bool trayIconIsShown = false;
    bool quitting = false;
    std::unique_ptr<MainWindow> window;
};

TEST(MainWindowTest, StoreBuildHasFiveRowsAndNoAccountButton) {
    WindowFixture store(test::storeBuild());
    EXPECT_EQ(store.window->sidebar()->rows().size(), 5u);
    EXPECT_EQ(store.window->sidebar()->accountButton(), nullptr);

    WindowFixture direct(test::directBuild());
    ASSERT_NE(direct.window->sidebar()->accountButton(), nullptr);
    QTest::mouseClick(direct.window->sidebar()->accountButton(), Qt::LeftButton);
    EXPECT_EQ(direct.signIns, 1); // signed out: the button starts sign-in
}

TEST(MainWindowTest, TutorialRowFollowsTheDeveloperFlag) {
    WindowFixture fixture(test::directBuild()); // a developer flavour
    EXPECT_EQ(fixture.window->sidebar()->rows().size(), 5u);
    fixture.harness.model->settings().setBoolFeatureFlag(AppFeatureFlag::showTutorialOnSideMenu,
                                                         true);
    ASSERT_EQ(fixture.window->sidebar()->rows().size(), 6u);
    EXPECT_EQ(fixture.window->sidebar()->rows().back()->section(), S::onboarding);
}

TEST(MainWindowTest, OnboardingFaceThenPagesByClick) {
    WindowFixture fixture(test::directBuild());
    fixture.window->show();
    EXPECT_TRUE(fixture.window->showsOnboardingFace());
    EXPECT_EQ(fixture.viewedSections(), std::vector<std::string>{"onboarding"});

    auto* skip = fixture.window->findChild<QAbstractButton*>(QStringLiteral("onboardingSkip"));
    ASSERT_NE(skip, nullptr);
    QTest::mouseClick(skip, Qt::LeftButton);
    // Skipping asks first.
    QApplication::processEvents();
    EXPECT_FALSE(fixture.harness.model->settings().hasCompletedOnboarding());
    auto* confirm =
        fixture.window->findChild<QAbstractButton*>(QStringLiteral("onboardingSkipConfirm"));
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_TRUE(fixture.harness.model->settings().hasCompletedOnboarding());
    EXPECT_FALSE(fixture.window->showsOnboardingFace());

    SidebarRow* history = nullptr;
    for (SidebarRow* row : fixture.window->sidebar()->rows()) {
        if (row->section() == S::history)
            history = row;
    }
    ASSERT_NE(history, nullptr);
    QTest::mouseClick(history, Qt::LeftButton);
    EXPECT_TRUE(history->isSelected());
    auto* pages = fixture.window->findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentWidget(), fixture.window->pageWidget(S::history));
    EXPECT_EQ(fixture.viewedSections(),
              (std::vector<std::string>{"onboarding", "general", "history"}));
}

// The HUD's button for a missing dictation model.
TEST(MainWindowTest, TheHudsModelsActionOpensTheDictationModelsPage) {
    WindowFixture fixture(test::storeBuild());
    fixture.window->show();
    fixture.harness.model->dictation().presentDictationModelsFromHUD();
    fixture.harness.mainQueue.runPending();
    EXPECT_FALSE(fixture.window->showsOnboardingFace());
    auto* pages = fixture.window->findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentWidget(), fixture.window->pageWidget(S::dictationModels));
}

TEST(MainWindowTest, AppearanceFollowsTheSetting) {
    WindowFixture fixture(test::storeBuild());
    const QPalette desktop = QApplication::palette();
    for (AppAppearance appearance :
         {AppAppearance::dark, AppAppearance::light, AppAppearance::system}) {
        AppSettings settings = fixture.harness.model->settings().settings();
        settings.appearance = appearance;
        fixture.harness.model->settings().setSettings(settings);
        const bool dark = fixture.window->palette().color(QPalette::Window).lightness() < 128;
        const bool expected = appearance == AppAppearance::dark ||
                              (appearance == AppAppearance::system &&
                               desktop.color(QPalette::Window).lightness() < 128);
        EXPECT_EQ(dark, expected) << rawValue(appearance);
    }
}

TEST(MainWindowTest, CtrlQAndTheQuitButtonQuit) {
    WindowFixture fixture(test::storeBuild());
    fixture.window->show();
    QApplication::setActiveWindow(fixture.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.window.get()));
    QTest::keyClick(fixture.window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(fixture.quits, 1);

    // Beside the sidebar, where the pages show.
    fixture.window->state().onboardingFinished();
    QPushButton* quit = fixture.window->quitButton();
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(quit->isVisible());
    EXPECT_FALSE(quit->isFlat()) << "a flat button reads as a label";
    EXPECT_EQ(quit->accessibleName().toStdString(), L10n::localizedString("status.quitTavren"));
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(fixture.quits, 2);
}

TEST(MainWindowTest, ACloseWithoutATrayIconSaysOnceHowToQuitAndReopen) {
    WindowFixture fixture(test::storeBuild());
    fixture.window->show();
    fixture.window->close();
    EXPECT_FALSE(fixture.window->isVisible()) << "a close only hides the window";
    EXPECT_EQ(fixture.quits, 0);
    QMessageBox* notice = fixture.window->closeNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), L10n::localizedString("closeNotice.body"));
    for (QAbstractButton* button : notice->buttons())
        EXPECT_FALSE(button->accessibleName().isEmpty());
    QAbstractButton* quit = nullptr;
    for (QAbstractButton* button : notice->buttons()) {
        if (button->text().toStdString() == L10n::localizedString("status.quitTavren"))
            quit = button;
    }
    ASSERT_NE(quit, nullptr);
    quit->click();
    EXPECT_EQ(fixture.quits, 1);
    QApplication::processEvents();

    // Said once a run.
    fixture.window->show();
    fixture.window->close();
    EXPECT_EQ(fixture.window->closeNotice(), nullptr);
}

// The notice goes as windows go: by the title bar's close button or by Escape, and Tavren keeps
// running.
TEST(MainWindowTest, TheCloseNoticeClosesByTheTitleBarOrEscape) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "title bar");
        WindowFixture fixture(test::storeBuild());
        fixture.window->show();
        fixture.window->close();
        QPointer<QMessageBox> notice = fixture.window->closeNotice();
        ASSERT_TRUE(notice);
        ASSERT_TRUE(notice->isVisible());
        if (escape)
            QTest::keyClick(notice, Qt::Key_Escape);
        else
            notice->close(); // what the window manager's WM_DELETE_WINDOW asks for
        EXPECT_TRUE(!notice || !notice->isVisible());
        EXPECT_EQ(fixture.quits, 0);
    }
}

// Quitting closes every window: a notice shown then would be a new window, and Qt gives up a quit
// while a window is left open, so SIGTERM and Ctrl+Q would leave the app running.
TEST(MainWindowTest, TheClosesOfAQuitShowNoNoticeAndLetTheQuitEnd) {
    WindowFixture fixture(test::storeBuild());
    fixture.window->show();
    fixture.quitting = true;
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the quit did not end the event loop";
    EXPECT_EQ(fixture.window->closeNotice(), nullptr);
}

TEST(MainWindowTest, ACloseWithATrayIconSaysNothing) {
    WindowFixture fixture(test::storeBuild());
    fixture.trayIconIsShown = true;
    fixture.window->show();
    fixture.window->close();
    EXPECT_EQ(fixture.window->closeNotice(), nullptr);
}

// Settings that could not be read are told once, with where the file is (or, for settings that
// parse but do not decode, where in it they were kept); onboarding does not start over a flow
// that may be finished in the file that cannot be read.
TEST(MainWindowTest, SettingsThatCouldNotBeReadAreToldOnce) {
    using Kind = DefaultsReadProblem::Kind;
    const std::string file = "/home/user/.config/Tavren/defaults.json";
    for (Kind kind : {Kind::unreadable, Kind::movedAside, Kind::undecodable}) {
        SCOPED_TRACE(static_cast<int>(kind));
        test::AppModelHarness harness(test::directBuild());
        if (kind == Kind::undecodable)
            ASSERT_TRUE(harness.defaults
                            .setValue(AppSettingsStore::kDefaultsKey, Bytes{R"({"language": 7})"})
                            .ok());
        else
            harness.defaults.simulateReadProblem(
                DefaultsReadProblem{kind, kind == Kind::unreadable ? file : file + ".corrupt-1"},
                kind == Kind::unreadable);
        AppModel& model = harness.makeModel();
        MainWindowEnvironment environment;
        environment.build = harness.build;
        environment.defaults = &harness.defaults;
        environment.mainQueue = &harness.mainQueue;
        MainWindow window(model, std::move(environment));
        window.show();
        QMessageBox* notice = window.settingsProblemNotice();
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_TRUE(notice->text().contains(
            kind == Kind::undecodable
                ? QString::fromStdString(std::string(AppSettingsStore::kUnreadableCopyKeyPrefix))
                : QString::fromStdString(file)))
            << notice->text().toStdString();
        EXPECT_EQ(window.showsOnboardingFace(), kind != Kind::unreadable);
        for (QAbstractButton* button : notice->buttons())
            EXPECT_FALSE(button->accessibleName().isEmpty());
        notice->close();
        QApplication::processEvents();
        window.hide();
        window.show();
        EXPECT_EQ(window.settingsProblemNotice(), nullptr) << "told once a run";
    }
}

// A change that cannot be saved is told with the file and the reason: at once while the window
// shows, else when it next shows; once, until a write succeeds, which closes the notice.
TEST(MainWindowTest, SettingsThatCannotBeSavedAreToldUntilAWriteSucceeds) {
    test::AppModelHarness harness(test::directBuild());
    AppModel& model = harness.makeModel();
    MainWindowEnvironment environment;
    environment.build = harness.build;
    environment.defaults = &harness.defaults;
    environment.mainQueue = &harness.mainQueue;
    MainWindow window(model, std::move(environment));
    SettingsModel& settings = model.settings();
    const auto toggleSound = [&] {
        AppSettings changed = settings.settings();
        changed.playSoundEffects = !changed.playSoundEffects;
        settings.setSettings(changed);
        harness.mainQueue.runPending();
    };

    harness.defaults.simulateWriteFailure("No space left on device");
    toggleSound();
    EXPECT_EQ(window.settingsSaveNotice(), nullptr) << "the window is not on screen";
    window.show();
    QPointer<QMessageBox> notice = window.settingsSaveNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text().contains(QStringLiteral("defaults.json")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("No space left on device")));
    for (QAbstractButton* button : notice->buttons())
        EXPECT_FALSE(button->accessibleName().isEmpty());
    notice->close();
    QApplication::processEvents();
    toggleSound();
    EXPECT_EQ(window.settingsSaveNotice(), nullptr) << "told once while writes keep failing";

    harness.defaults.simulateWriteFailure(std::nullopt);
    toggleSound();
    harness.defaults.simulateWriteFailure("Permission denied");
    toggleSound();
    notice = window.settingsSaveNotice();
    ASSERT_NE(notice, nullptr) << "a new failure after a saved change is told again";
    EXPECT_TRUE(notice->text().contains(QStringLiteral("Permission denied")));
    harness.defaults.simulateWriteFailure(std::nullopt);
    toggleSound();
    QApplication::processEvents();
    EXPECT_TRUE(notice.isNull() || !notice->isVisible()) << "a saved change closes the notice";
}

TEST(MainWindowTest, PlacementKeepsTheWindowInsideTheAvailableArea) {
    const QSize preferred(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
    const int title = MainWindow::kTitleBarAllowance;
    struct Case {
        const char* name;
        QRect available;
        MainWindowPlacement expected;
    };
    const Case cases[] = {
        {"room to spare, top panel",
         QRect(0, 32, 1920, 1048),
         {QPoint(400, 32 + (1048 - 760 - title) / 2), preferred}},
        {"a bottom panel takes the room",
         QRect(0, 0, 1280, 760),
         {QPoint(80, 0), QSize(1120, 760 - title)}},
        {"a small screen", QRect(0, 27, 1024, 573), {QPoint(0, 27), QSize(1024, 573 - title)}},
        {"the second screen",
         QRect(1920, 0, 1280, 1024),
         {QPoint(1920 + 80, (1024 - 760 - title) / 2), preferred}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MainWindowPlacement placement = MainWindow::placement(preferred, c.available);
        EXPECT_EQ(placement, c.expected);
        const QRect withTitleBar(placement.framePosition,
                                 placement.size + QSize(0, MainWindow::kTitleBarAllowance));
        EXPECT_TRUE(c.available.contains(withTitleBar));
    }
}

TEST(MainWindowTest, PlacedOnItsScreenItFitsTheAvailableArea) {
    WindowFixture fixture(test::storeBuild());
    fixture.window->placeOnScreen();
    const QRect available = fixture.window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(QRect(fixture.window->pos(), fixture.window->size())))
        << "available " << available.width() << "x" << available.height() << ", window "
        << fixture.window->width() << "x" << fixture.window->height();
}

} // namespace
} // namespace tavren
