#include "app/appmodelharness.h"
#include "core/l10n.h"
#include "ui/window/mainwindow.h"
#include "ui/window/settingscommand.h"

#include <QAction>
#include <QApplication>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace tavren {
namespace {

struct SettingsCommandFixture {
    SettingsCommandFixture() {
        EXPECT_TRUE(harness.defaults.setValue(SettingsModel::kOnboardingCompletedKey, true).ok());
        AppModel& model = harness.makeModel();
        MainWindowEnvironment environment;
        environment.build = harness.build;
        environment.defaults = &harness.defaults;
        environment.mainQueue = &harness.mainQueue;
        window = std::make_unique<MainWindow>(model, std::move(environment));
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    QWidget* shownPage() const { return window->findChild<QStackedWidget*>()->currentWidget(); }

    test::AppModelHarness harness{test::storeBuild()};
    std::unique_ptr<MainWindow> window;
};

TEST(SettingsCommandTest, CtrlCommaOpensTheGeneralPageWithoutScrolling) {
    SettingsCommandFixture fixture;
    ASSERT_TRUE(QTest::qWaitForWindowActive(fixture.window.get()));
    fixture.window->state().select(SettingsSection::history);
    ASSERT_EQ(fixture.shownPage(), fixture.window->pageWidget(SettingsSection::history));
    // Every permission is allowed, so a request to scroll to them would be kept.
    ASSERT_FALSE(
        fixture.harness.model->permissions().permissionsShouldBeShownAtTopInGeneralSettings());
    const int frontsBefore = fixture.harness.shell.fronts;

    QTest::keyClick(fixture.window.get(), Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(fixture.harness.shell.fronts, frontsBefore + 1); // the window comes forward
    fixture.harness.mainQueue.runPending();

    EXPECT_EQ(fixture.window->state().selectedSection(), SettingsSection::general);
    EXPECT_EQ(fixture.shownPage(), fixture.window->pageWidget(SettingsSection::general));
    EXPECT_FALSE(fixture.window->state().permissionsScrollRequest().has_value());
}

TEST(SettingsCommandTest, TitleFollowsTheInterfaceLanguage) {
    SettingsCommandFixture fixture;
    auto* command = fixture.window->findChild<QAction*>(QStringLiteral("settingsCommand"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    const auto retitledFor = [&](AppLanguage language) {
        AppSettings settings = fixture.harness.model->settings().settings();
        settings.language = language;
        fixture.harness.model->settings().setSettings(settings);
        return command->text();
    };
    const QString english = retitledFor(AppLanguage::english);
    EXPECT_EQ(english.toStdString(), L10n::localizedString("menu.tavrenSettings"));
    const QString german = retitledFor(AppLanguage::german);
    EXPECT_EQ(german.toStdString(), L10n::localizedString("menu.tavrenSettings"));
    EXPECT_NE(german, english);
    retitledFor(AppLanguage::english);
}

} // namespace
} // namespace tavren
