#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "ui/focuschain.h"
#include "ui/keyboard/shortcutcapturedialog.h"
#include "ui/keyboard/shortcutconfigurationrow.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/settingssection.h"
#include "ui/kit/uianimation.h"
#include "ui/onboarding/onboardingstep.h"
#include "ui/onboarding/onboardingstepviews.h"
#include "ui/onboarding/onboardingview.h"
#include "ui/onboarding/onboardingwidgets.h"
#include "ui/window/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>

// The onboarding flow in the main window offscreen, over the application model on fakes: the
// window's switch between the flow and its pages, the footer and step pages over the model's
// state, and that every press reaches the model.

namespace tavren {
namespace {

using PS = PermissionStatus;

struct WindowFixture {
    explicit WindowFixture(AppBuild build = AppBuild{"direct_release", true}, bool x11 = true)
        : harness(build), hasX11Display(x11) {
        ui::setAnimationDurationScale(0);
    }
    ~WindowFixture() { ui::setAnimationDurationScale(1); }

    MainWindow& window() {
        if (!m_window) {
            AppModel& model = harness.model ? *harness.model : harness.makeModel();
            MainWindowEnvironment environment;
            environment.build = harness.build;
            environment.defaults = &harness.defaults;
            environment.onboardingProgress = &harness.defaults;
            environment.mainQueue = &harness.mainQueue;
            environment.hasX11Display = hasX11Display;
            environment.track = [this](AnalyticsEvent event) {
                events.push_back(std::move(event));
            };
            m_window = std::make_unique<MainWindow>(model, std::move(environment));
            m_window->show();
            QApplication::processEvents();
        }
        return *m_window;
    }
    OnboardingView* view() { return window().onboardingView(); }
    OnboardingFooter* footer() { return view()->footer(); }
    void permissions(PS microphone, PS keys, PS typing) {
        harness.probe.setMicrophone(microphone);
        harness.probe.setKeyboardAccess(keys);
        harness.probe.setAccessibility(typing);
        harness.model->permissions().refreshPermissions();
        QApplication::processEvents();
    }
    void settle() {
        harness.mainQueue.runPending();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& event : events)
            names.push_back(event.name);
        return names;
    }

    EnglishTable english;
    test::AppModelHarness harness;
    bool hasX11Display;
    std::vector<AnalyticsEvent> events;

private:
    std::unique_ptr<MainWindow> m_window;
};

TEST(OnboardingViewTest, FirstStartShowsTheFlowAndFinishingShowsTheGeneralPage) {
    WindowFixture f;
    ASSERT_TRUE(f.window().showsOnboardingFace());
    ASSERT_NE(f.view(), nullptr);
    EXPECT_EQ(f.view()->flow().step(), OnboardingStep::microphone);
    EXPECT_EQ(f.eventNames().front(), "onboarding_step_viewed");

    f.view()->flow().setStep(OnboardingStep::tryShortcut);
    f.footer()->primaryButton()->click();
    f.settle();
    EXPECT_FALSE(f.window().showsOnboardingFace());
    EXPECT_EQ(f.window().state().selectedSection(), SettingsSection::general);
    EXPECT_EQ(f.window().onboardingView(), nullptr);
    EXPECT_EQ(f.harness.defaults.boolValue(SettingsModel::kOnboardingCompletedKey), true);
    EXPECT_FALSE(f.harness.defaults.contains(OnboardingProgress::kStepKey));
    EXPECT_FALSE(f.harness.model->settings().shouldShowOnboarding());
}

TEST(OnboardingViewTest, TheSidebarEntryShowsAFreshFlowAtTheSavedStep) {
    WindowFixture f;
    f.harness.makeModel().settings().completeOnboarding();
    ASSERT_FALSE(f.window().showsOnboardingFace());
    static_cast<void>(f.harness.defaults.setValue(OnboardingProgress::kStepKey, std::int64_t{3}));
    f.window().state().select(SettingsSection::onboarding);
    f.settle();
    ASSERT_NE(f.view(), nullptr);
    EXPECT_EQ(f.view()->flow().step(), OnboardingStep::model);
    EXPECT_NE(qobject_cast<OnboardingModelStepView*>(f.view()->stepView()), nullptr);

    // Skipping through the dialog returns to the pages.
    f.view()->skipButton()->click();
    f.settle();
    QMessageBox* confirmation = f.view()->skipConfirmation();
    ASSERT_NE(confirmation, nullptr);
    auto* skip = confirmation->findChild<QPushButton*>(QStringLiteral("onboardingSkipConfirm"));
    ASSERT_NE(skip, nullptr);
    skip->click();
    f.settle();
    EXPECT_EQ(f.window().state().selectedSection(), SettingsSection::general);
    EXPECT_EQ(f.window().onboardingView(), nullptr);
    EXPECT_EQ(std::ranges::count_if(
                  f.events,
                  [](const AnalyticsEvent& event) { return event.name == "onboarding_finished"; }),
              1);
}

TEST(OnboardingViewTest, FooterFollowsThePermissionAndTheRestartOffer) {
    struct Case {
        const char* name;
        AppBuild build;
        bool x11;
        PS typing;
        bool pressPermission;
        bool nextEnabled;
        std::string primaryKey;
        bool showsPermissionButton;
        bool showsRestartButton;
        bool showsHelp;
    };
    const Case cases[] = {
        {"allowed", AppBuild{"direct_release", true}, true, PS::allowed, false, true, "button.next",
         false, false, false},
        {"missing", AppBuild{"direct_release", true}, true, PS::notDetermined, false, false,
         "button.next", true, true, false},
        {"pressed, release build", AppBuild{"direct_release", true}, true, PS::notDetermined, true,
         true, "button.restartTavren", true, true, false},
        {"pressed, other flavour", AppBuild{"direct_dev", true}, true, PS::notDetermined, true,
         false, "button.next", true, false, false},
        {"no X display", AppBuild{"direct_release", true}, false, PS::notDetermined, false, false,
         "button.next", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f(c.build, c.x11);
        f.harness.makeModel();
        static_cast<void>(
            f.harness.defaults.setValue(OnboardingProgress::kStepKey, std::int64_t{2}));
        f.window();
        f.permissions(PS::allowed, PS::allowed, c.typing);
        auto* step = qobject_cast<OnboardingPermissionStepView*>(f.view()->stepView());
        ASSERT_NE(step, nullptr);
        if (c.pressPermission) {
            step->permissionButton()->click();
            f.settle();
        }
        QPushButton* primary = f.footer()->primaryButton();
        EXPECT_EQ(primary->isEnabled(), c.nextEnabled);
        EXPECT_EQ(primary->text().toStdString(), L10n::localizedString(c.primaryKey));
        EXPECT_EQ(primary->accessibleName(), primary->text());
        EXPECT_EQ(step->permissionButton()->isVisibleTo(step), c.showsPermissionButton);
        EXPECT_EQ(step->restartButton()->isVisibleTo(step), c.showsRestartButton);
        auto* help = step->findChild<QWidget*>(QStringLiteral("onboardingDesktopHelp"));
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->isVisibleTo(step), c.showsHelp);
        if (c.primaryKey == "button.restartTavren") {
            primary->click();
            EXPECT_EQ(f.harness.relauncher.requests(), 1);
        }
    }
}

TEST(OnboardingViewTest, NextIntoTheModelStepStartsTheDownloadAndAFailureOffersARetry) {
    WindowFixture f;
    f.harness.makeModel();
    static_cast<void>(f.harness.defaults.setValue(OnboardingProgress::kStepKey, std::int64_t{2}));
    f.window();
    f.permissions(PS::allowed, PS::allowed, PS::allowed);
    f.footer()->primaryButton()->click();
    f.settle();
    ASSERT_EQ(f.view()->flow().step(), OnboardingStep::model);
    // No downloader in this harness: the automatic request fails at once.
    const auto clicked = std::ranges::count_if(f.events, [](const AnalyticsEvent& event) {
        return event.name == "onboarding_model_download_clicked";
    });
    EXPECT_EQ(clicked, 1);
    auto* retry =
        f.view()->stepView()->findChild<QPushButton*>(QStringLiteral("onboardingModelRetry"));
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(retry->isVisibleTo(f.view()->stepView()));
    retry->click();
    EXPECT_EQ(f.events.back().name, "onboarding_model_download_clicked");
    EXPECT_EQ(std::get<std::string>(f.events.back().properties.at("trigger")), "manual");
}

TEST(OnboardingViewTest, TryStepKeepsItsTextAndNamesEveryControl) {
    WindowFixture f;
    f.harness.makeModel();
    static_cast<void>(f.harness.defaults.setValue(OnboardingProgress::kStepKey, std::int64_t{4}));
    f.window();
    auto* step = qobject_cast<OnboardingTryStepView*>(f.view()->stepView());
    ASSERT_NE(step, nullptr);
    EXPECT_TRUE(step->testField()->placeholderIsShown());
    step->testField()->editor()->setPlainText(QStringLiteral("hello"));
    f.view()->footer()->backButton()->click();
    f.settle();
    f.view()->flow().advance();
    f.settle();
    step = qobject_cast<OnboardingTryStepView*>(f.view()->stepView());
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->testField()->text(), QStringLiteral("hello"));

    // Three default configurations, each removable; adding one reports the count before it.
    ASSERT_EQ(step->rows().size(), 3u);
    EXPECT_GE(step->rows()[0]->sizeHint().height(), 42); // the try step's row height
    step->findChild<QPushButton*>(QStringLiteral("onboardingAddShortcut"))->click();
    f.settle();
    EXPECT_EQ(std::get<std::int64_t>(f.events.back().properties.at("configuration_count")), 3);

    QWidget* view = f.view();
    for (auto* button : view->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(view))
            continue;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
    }
    EXPECT_FALSE(step->testField()->editor()->accessibleName().isEmpty());

    // A row's record request opens the capture dialog; closing it unsaved changes nothing.
    const auto before = f.harness.model->settings().settings().shortcutConfigurations;
    emit step->rows()[1]->recordShortcutRequested(step->rows()[1]->configurationId());
    f.settle();
    ASSERT_NE(f.view()->captureDialog(), nullptr);
    EXPECT_EQ(f.view()->flow().shortcutRecorderTarget(), step->rows()[1]->configurationId());
    EXPECT_EQ(f.events.back().name, "onboarding_shortcut_record_clicked");
    f.view()->captureDialog()->reject();
    f.settle();
    EXPECT_FALSE(f.view()->flow().shortcutRecorderTarget());
    EXPECT_EQ(f.harness.model->settings().settings().shortcutConfigurations, before);
}

// The line between the try step's two modes is a faint hairline in either appearance, not a
// solid line in the text colour.
TEST(OnboardingViewTest, TheTryStepsModeDividerIsAHairline) {
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        SCOPED_TRACE(std::string(rawValue(appearance)));
        WindowFixture f;
        AppModel& model = f.harness.makeModel();
        AppSettings settings = model.settings().settings();
        settings.appearance = appearance;
        model.settings().setSettings(settings);
        f.view()->flow().setStep(OnboardingStep::tryShortcut);
        f.settle();
        auto* pitch =
            f.view()->stepView()->findChild<QWidget*>(QStringLiteral("onboardingTryPitch"));
        ASSERT_NE(pitch, nullptr);
        auto* divider = pitch->findChild<QWidget*>(QStringLiteral("onboardingTryPitchDivider"));
        ASSERT_NE(divider, nullptr);
        const QImage image = pitch->grab().toImage();
        const QPoint line = divider->mapTo(pitch, QPoint(0, divider->height() / 2));
        const int drawn = image.pixelColor(line).lightness();
        const int beside = image.pixelColor(line + QPoint(-5, 0)).lightness();
        EXPECT_LE(std::abs(drawn - beside), 40) << "faint";
        EXPECT_GE(std::abs(drawn - beside), 3) << "there";
    }
}

TEST(OnboardingViewTest, TabReadsThePageBeforeTheFooterAndRowsWhereTheyStand) {
    WindowFixture f;
    f.harness.makeModel();
    static_cast<void>(f.harness.defaults.setValue(OnboardingProgress::kStepKey, std::int64_t{4}));
    f.window();
    auto* step = qobject_cast<OnboardingTryStepView*>(f.view()->stepView());
    ASSERT_NE(step, nullptr);
    auto* add = step->findChild<QPushButton*>(QStringLiteral("onboardingAddShortcut"));
    ASSERT_NE(add, nullptr);
    const auto readingOrder = [&] {
        std::vector<QWidget*> widgets{f.view()->skipButton(), add};
        for (ShortcutConfigurationRow* row : step->rows()) {
            widgets.push_back(row->activationButton());
            widgets.push_back(row->actionButton());
        }
        widgets.push_back(step->testField()->editor());
        widgets.push_back(f.footer()->backButton());
        widgets.push_back(f.footer()->primaryButton());
        return widgets;
    };
    EXPECT_EQ(test::tabOrderOf(readingOrder()), readingOrder());

    // Rows made anew for an added configuration still stand before the field.
    add->click();
    f.settle();
    ASSERT_EQ(step->rows().size(), 4u);
    EXPECT_EQ(test::tabOrderOf(readingOrder()), readingOrder());
}

} // namespace
} // namespace tavren
