#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "ui/general/featureflagsdialog.h"
#include "ui/general/generalsettingspage.h"
#include "ui/general/generalsettingsrows.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/settingsswitch.h"
#include "ui/kit/uianimation.h"
#include "ui/window/mainwindow.h"
#include "ui/window/sidebar.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

// The General page offscreen on the settings and permissions models over fakes: what it shows for
// their state, and that every gesture reaches them.

namespace tavren {
namespace {

using B = GeneralSettingsBlock;

struct PageFixture {
    explicit PageFixture(AppBuild build = test::storeBuild()) : harness(build) {
        ui::setAnimationDurationScale(0);
        harness.audio.setSources({{"alsa_input.builtin", "Built-in Microphone", 1, 1, 48000, true},
                                  {"virtual_mic", "Virtual Microphone", 2, 1, 48000, false}});
        harness.audio.setDefaultSource("alsa_input.builtin");
        harness.audio.addSink("speakers", "Speakers", false, true);
    }
    ~PageFixture() { ui::setAnimationDurationScale(1); }

    GeneralSettingsPage& page() {
        if (!m_page) {
            AppModel& model = harness.model ? *harness.model : harness.makeModel();
            GeneralSettingsPageEnvironment environment;
            environment.build = harness.build;
            environment.defaults = &harness.defaults;
            environment.mainQueue = &harness.mainQueue;
            environment.previewSound = [this](SoundEffectChoice choice) {
                previews.push_back(choice);
            };
            m_page = std::make_unique<GeneralSettingsPage>(model.settings(), model.permissions(),
                                                           std::move(environment));
            m_page->resize(900, 700);
            m_page->show();
            QApplication::processEvents();
        }
        return *m_page;
    }
    AppModel& model() { return *harness.model; }

    EnglishTable english;
    test::AppModelHarness harness;
    std::vector<SoundEffectChoice> previews;

private:
    std::unique_ptr<GeneralSettingsPage> m_page;
};

TEST(GeneralSettingsPageTest, StoreBuildWithEverythingAllowed) {
    PageFixture f(AppBuild{"appstore", false});
    GeneralSettingsPage& page = f.page();
    EXPECT_EQ(page.blockOrder(), (std::vector<B>{B::interface, B::behavior, B::microphone,
                                                 B::audioFeedback, B::permissions}));
    ASSERT_EQ(page.permissionRows().size(), 2u);
    EXPECT_EQ(page.permissionRows()[0]->kind(), PermissionKind::microphone);
    EXPECT_EQ(page.permissionRows()[1]->kind(), PermissionKind::accessibility);
    EXPECT_FALSE(page.permissionRows()[1]->showsDivider());
    EXPECT_FALSE(page.permissionsWarning()->isVisible());
    EXPECT_EQ(page.permissionRows()[0]->button()->text(), QStringLiteral("Details"));
    EXPECT_EQ(page.block(B::permissions)->appliedTopPadding(), 20);
}

TEST(GeneralSettingsPageTest, MissingPermissionPutsTheBlockFirstAndKeepsItThere) {
    PageFixture f(test::directBuild());
    f.harness.probe.setKeyboardAccess(PermissionStatus::notDetermined);
    f.harness.makeModel();
    GeneralSettingsPage& page = f.page();
    EXPECT_EQ(page.blockOrder().front(), B::permissions);
    EXPECT_EQ(page.block(B::permissions)->appliedTopPadding(), 18);
    EXPECT_TRUE(page.permissionsWarning()->isVisible());
    ASSERT_EQ(page.permissionRows().size(), 3u);
    PermissionSettingsRow* input = page.permissionRows()[1];
    EXPECT_EQ(input->button()->text(), QStringLiteral("Allow"));

    // The row asks; granting it removes the warning but the block stays on top.
    f.harness.probe.setKeyboardAccess(PermissionStatus::allowed);
    input->button()->click();
    f.harness.mainQueue.runPending();
    const auto requested = f.harness.analytics.named("permission_requested");
    ASSERT_EQ(requested.size(), 1u);
    f.harness.permissions().refreshPermissions();
    EXPECT_FALSE(page.permissionsWarning()->isVisible());
    EXPECT_EQ(page.blockOrder().front(), B::permissions);
    EXPECT_EQ(page.blockOrder().back(), B::developer);
}

TEST(GeneralSettingsPageTest, AllowedPermissionOpensTheHelp) {
    PageFixture f(test::directBuild());
    GeneralSettingsPage& page = f.page();
    page.permissionRows()[2]->button()->click();
    EXPECT_EQ(f.harness.helpShown, std::vector<PermissionKind>{PermissionKind::accessibility});
    ASSERT_EQ(f.harness.analytics.named("permission_settings_opened").size(), 1u);
}

TEST(GeneralSettingsPageTest, InterfaceAndBehaviorRowsWriteTheSettings) {
    PageFixture f;
    GeneralSettingsPage& page = f.page();
    emit page.appearanceRow()->picker()->activated(2);
    EXPECT_EQ(f.harness.settings().settings().appearance, AppAppearance::dark);
    EXPECT_EQ(f.harness.storedSettings().appearance, AppAppearance::dark);

    SettingsToggleRow* taskbar = page.toggleRow("setting.showInDock");
    ASSERT_NE(taskbar, nullptr);
    EXPECT_TRUE(taskbar->isOn());
    taskbar->toggle()->click();
    EXPECT_FALSE(f.harness.settings().settings().showInTaskbar);
    EXPECT_EQ(f.harness.shell.taskbar.back(), false) << "off the task bar";

    // A change made elsewhere shows at once.
    AppSettings settings = f.harness.settings().settings();
    settings.useEscapeToCancelRecording = false;
    f.harness.settings().setSettings(settings);
    EXPECT_FALSE(page.toggleRow("setting.useEscapeToCancel")->isOn());
}

TEST(GeneralSettingsPageTest, LanguageRetranslatesTheWholeWindowAtOnce) {
    PageFixture f;
    AppModel& model = f.harness.makeModel();
    MainWindowEnvironment environment;
    environment.build = f.harness.build;
    environment.defaults = &f.harness.defaults;
    environment.mainQueue = &f.harness.mainQueue;
    MainWindow window(model, std::move(environment));
    window.state().onboardingFinished();
    window.show();
    GeneralSettingsPage* page = window.generalPage();
    ASSERT_NE(page, nullptr);
    const int german = static_cast<int>(
        std::find(allAppLanguages().begin(), allAppLanguages().end(), AppLanguage::german) -
        allAppLanguages().begin());
    emit page->languageRow()->picker()->activated(german);
    EXPECT_EQ(model.settings().settings().language, AppLanguage::german);
    EXPECT_EQ(page->block(B::behavior)->titleLabel()->text(), QStringLiteral("Verhalten"));
    EXPECT_EQ(page->toggleRow("setting.showInDock")->toggle()->accessibleName(),
              QStringLiteral("In der Taskleiste zeigen"));
    EXPECT_EQ(page->languageRow()->picker()->currentText(), QStringLiteral("Deutsch"));
    EXPECT_EQ(window.sidebar()->rows().front()->accessibleName(), QStringLiteral("Allgemein"));
}

// The Language box shows every language's title whole, "System language" too, in either table.
TEST(GeneralSettingsPageTest, TheLanguageBoxIsWideEnoughForEveryTitle) {
    for (AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
        PageFixture f;
        AppModel& model = f.harness.makeModel();
        AppSettings settings = model.settings().settings();
        settings.language = language;
        model.settings().setSettings(settings);
        const SettingsPicker& box = *f.page().languageRow()->picker();
        for (int index = 0; index < box.count(); ++index)
            EXPECT_GE(box.titleWidth(), box.fontMetrics().horizontalAdvance(box.itemText(index)))
                << box.itemText(index).toStdString();
    }
}

TEST(GeneralSettingsPageTest, MicrophoneMenuChoosesAndShowsTheDevice) {
    PageFixture f;
    GeneralSettingsPage& page = f.page();
    MicrophoneSettingsRow* row = page.microphoneRow();
    EXPECT_EQ(row->pullDown()->shownText(), QStringLiteral("System default"));
    const QList<QAction*> actions = row->menu()->actions();
    ASSERT_EQ(actions.size(), 4); // default, separator, two devices
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Built-in Microphone (default)"));
    actions[3]->trigger();
    EXPECT_EQ(f.harness.settings().settings().selectedInputDeviceUID, "virtual_mic");
    EXPECT_EQ(f.harness.storedSettings().selectedInputDeviceUID, "virtual_mic");
    EXPECT_EQ(row->pullDown()->shownText(), QStringLiteral("Virtual Microphone"));
    EXPECT_EQ(row->pullDown()->accessibleDescription(), QStringLiteral("Virtual Microphone"));
}

TEST(GeneralSettingsPageTest, StaleMicrophoneShowsUnavailableUntilTheDevicesAreRead) {
    PageFixture f;
    AppSettings stored;
    stored.selectedInputDeviceUID = "usb_mic_gone";
    f.harness.storeSettings(stored);
    // The sound server offers nothing yet: the choice is kept and shown as unavailable.
    f.harness.audio.setSources({});
    GeneralSettingsPage& page = f.page();
    EXPECT_EQ(page.microphoneRow()->pullDown()->shownText(),
              QStringLiteral("Microphone unavailable"));
    EXPECT_EQ(f.harness.settings().settings().selectedInputDeviceUID, "usb_mic_gone");
    // Once devices are listed and the chosen one is not among them, the model falls back.
    f.harness.audio.setSources({{"alsa_input.builtin", "Built-in Microphone", 1, 1, 48000, true}});
    f.harness.permissions().refreshInputDevices();
    EXPECT_EQ(f.harness.settings().settings().selectedInputDeviceUID, std::nullopt);
    EXPECT_EQ(page.microphoneRow()->pullDown()->shownText(), QStringLiteral("System default"));
}

TEST(GeneralSettingsPageTest, SoundRowPreviewsAndHidesItsMenuWhileOff) {
    PageFixture f;
    GeneralSettingsPage& page = f.page();
    SoundEffectSettingsRow* row = page.soundRow();
    EXPECT_TRUE(row->pullDown()->isVisible());
    row->toggle()->click();
    EXPECT_FALSE(f.harness.settings().settings().playSoundEffects);
    EXPECT_FALSE(row->pullDown()->isVisible());
    EXPECT_TRUE(f.previews.empty());
    row->toggle()->click();
    EXPECT_EQ(f.previews, std::vector<SoundEffectChoice>{SoundEffectChoice::sound1});

    f.harness.analytics.clear();
    row->menu()->actions()[0]->trigger(); // the sound already chosen
    EXPECT_EQ(f.previews.size(), 2u);
    EXPECT_TRUE(f.harness.analytics.named("setting_changed").empty());
    row->menu()->actions()[2]->trigger();
    EXPECT_EQ(f.harness.settings().settings().soundEffectChoice, SoundEffectChoice::sound3);
    EXPECT_EQ(f.previews.back(), SoundEffectChoice::sound3);
    EXPECT_EQ(row->pullDown()->shownText(), QStringLiteral("Sound 3"));
}

TEST(GeneralSettingsPageTest, MuteRowFollowsTheOutputsMute) {
    PageFixture f;
    AppSettings stored;
    stored.muteWhileRecording = true;
    f.harness.storeSettings(stored);
    f.harness.audio.setDefaultSink("");
    GeneralSettingsPage& page = f.page();
    f.model().start();
    SettingsToggleRow* mute = page.muteRow();
    EXPECT_FALSE(mute->isOn());
    EXPECT_FALSE(mute->rowIsEnabled());
    EXPECT_FALSE(mute->line()->toolTip().isEmpty());
    EXPECT_TRUE(f.harness.settings().settings().muteWhileRecording) << "the stored value is kept";
    f.harness.audio.setDefaultSink("speakers");
    f.harness.mainQueue.runPending();
    EXPECT_TRUE(mute->isOn());
    EXPECT_TRUE(mute->rowIsEnabled());
    EXPECT_TRUE(mute->line()->toolTip().isEmpty());
    f.model().stop();
}

TEST(GeneralSettingsPageTest, ScrollRequestRunsAfterTheDelayAndShowsThePermissionsBottom) {
    PageFixture f;
    GeneralSettingsPage& page = f.page();
    page.resize(900, 300);
    QApplication::processEvents();
    QScrollBar* bar = page.scrollView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    page.setPermissionsScrollRequest("request-1");
    f.harness.mainQueue.advance(0.11);
    EXPECT_EQ(bar->value(), 0);
    f.harness.mainQueue.advance(0.01);
    const int expected = page.scrollView()->scrollValueShowingBottomOf(page.block(B::permissions));
    EXPECT_GT(expected, 0);
    EXPECT_EQ(bar->value(), expected);

    bar->setValue(0);
    page.setPermissionsScrollRequest("request-1");
    f.harness.mainQueue.advance(1);
    EXPECT_EQ(bar->value(), 0) << "the same request scrolls only once";
    page.setPermissionsScrollRequest(std::nullopt);
    f.harness.mainQueue.advance(1);
    EXPECT_EQ(bar->value(), 0) << "an empty request scrolls nowhere";
}

TEST(GeneralSettingsPageTest, FeatureFlagDialogOverridesAndResets) {
    PageFixture f(AppBuild{"direct_dev", true});
    GeneralSettingsPage& page = f.page();
    ASSERT_TRUE(page.featureFlagsRow()->isVisible());
    page.featureFlagsRow()->button()->click();
    FeatureFlagsDialog* dialog = page.featureFlagsDialog();
    ASSERT_NE(dialog, nullptr);
    const AppFeatureFlag flag = AppFeatureFlag::historyShowInfo;
    auto controls = [&] {
        for (const auto& c : dialog->flagControls())
            if (c.flag == flag)
                return c;
        return FeatureFlagsDialog::FlagControls{};
    };
    EXPECT_FALSE(controls().reset->isEnabled());
    EXPECT_EQ(controls().stateLine->text(), QStringLiteral("Default: Off"));
    controls().toggle->click();
    QApplication::processEvents();
    EXPECT_TRUE(AppFeatureFlags::boolValue(f.harness.defaults, flag));
    EXPECT_TRUE(controls().reset->isEnabled());
    EXPECT_EQ(controls().stateLine->text(), QStringLiteral("Override: On"));
    controls().reset->click();
    QApplication::processEvents();
    EXPECT_FALSE(AppFeatureFlags::hasOverride(f.harness.defaults, flag));
    EXPECT_EQ(controls().stateLine->text(), QStringLiteral("Default: Off"));

    QTest::keyClick(dialog, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(page.featureFlagsDialog(), nullptr) << "Escape closes the dialog";
}

TEST(GeneralSettingsPageTest, BuildsWithoutDeveloperSettingsHaveNoDeveloperBlock) {
    PageFixture f(AppBuild{"direct_release", true});
    GeneralSettingsPage& page = f.page();
    const auto order = page.blockOrder();
    EXPECT_EQ(std::count(order.begin(), order.end(), B::developer), 0);
    EXPECT_FALSE(page.block(B::developer)->isVisible());
}

TEST(GeneralSettingsPageTest, EveryControlHasAnAccessibleNameAndTabReachesIt) {
    PageFixture f(AppBuild{"direct_dev", true});
    GeneralSettingsPage& page = f.page();
    std::vector<QWidget*> focusable;
    for (QWidget* widget : page.findChildren<QWidget*>()) {
        if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus))
            focusable.push_back(widget);
    }
    ASSERT_GT(focusable.size(), 10u);
    for (QWidget* widget : focusable) {
        if (widget == page.scrollView() || widget->inherits("QScrollBar"))
            continue;
        EXPECT_FALSE(widget->accessibleName().isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    // Tab walks the blocks top to bottom: the appearance picker before the permission buttons.
    std::vector<QWidget*> chain;
    QWidget* walker = page.appearanceRow()->picker();
    for (int i = 0; i < 2000 && walker != page.permissionRows().back()->button(); ++i) {
        walker = walker->nextInFocusChain();
        if (walker->focusPolicy() & Qt::TabFocus)
            chain.push_back(walker);
    }
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), page.permissionRows().back()->button());
    const auto at = [&](QWidget* widget) {
        return std::find(chain.begin(), chain.end(), widget) - chain.begin();
    };
    EXPECT_LT(at(page.languageRow()->picker()), at(page.microphoneRow()->pullDown()));
    EXPECT_LT(at(page.microphoneRow()->pullDown()), at(page.muteRow()->toggle()));
    EXPECT_LT(at(page.muteRow()->toggle()), at(page.featureFlagsRow()->button()));
    EXPECT_LT(at(page.featureFlagsRow()->button()), at(page.permissionRows().front()->button()));
}

} // namespace
} // namespace tavren
