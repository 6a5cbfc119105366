#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "ui/gallerysupport.h"
#include "ui/general/featureflagsdialog.h"
#include "ui/general/generalsettingspage.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/settingssection.h"
#include "ui/window/mainwindow.h"
#include "ui/window/sidebar.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

// Pictures of the main window for people to look at (no pixel comparisons): each face and a
// few pages, light and dark, written as PNG files into the build folder.

namespace tavren {
namespace {

TEST(MainWindowGalleryTest, WritesLightAndDarkPictures) {
    const QDir folder(QStringLiteral(TAVREN_GALLERY_DIR));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    EnglishTable tables;
    struct Shot {
        const char* name;
        std::optional<SettingsSection> section; // none: the onboarding face
    };
    const Shot shots[] = {
        {"onboarding", std::nullopt},
        {"general", SettingsSection::general},
        {"history", SettingsSection::history},
        {"account", SettingsSection::account},
    };
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        test::AppModelHarness harness;
        AppModel& model = harness.makeModel();
        const auto shown = test::showWindow(harness, model, appearance, std::nullopt);
        MainWindow& window = *shown;
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            if (shot.section) {
                window.state().onboardingFinished();
                window.state().select(*shot.section);
            }
            QCoreApplication::processEvents();
            const QImage image = window.grab().toImage();
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), window.width() * image.devicePixelRatio());
            const QString file = folder.filePath(
                QStringLiteral("mainwindow-%1-%2.png")
                    .arg(QString::fromLatin1(rawValue(appearance).data(),
                                             qsizetype(rawValue(appearance).size())))
                    .arg(QLatin1String(shot.name)));
            ASSERT_TRUE(image.save(file, "PNG"));
            EXPECT_GT(QFileInfo(file).size(), 0);
        }
    }
}

// The General page and the developer feature-flag dialog, light and dark, in English and German.
TEST(MainWindowGalleryTest, WritesTheGeneralPageAndTheFeatureFlagDialog) {
    EnglishTable tables;
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        for (AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
            const std::string name = test::galleryVariant(appearance, language);
            SCOPED_TRACE(name);
            test::AppModelHarness harness; // a developer build: the developer block shows
            harness.audio.setSources(
                {{"alsa_input.builtin", "Built-in Microphone", 1, 1, 48000, true}});
            harness.audio.setDefaultSource("alsa_input.builtin");
            harness.audio.addSink("speakers", "Speakers", false, true);
            AppModel& model = harness.makeModel();
            const auto shown = test::showWindow(harness, model, appearance, language);
            MainWindow& window = *shown;
            window.state().onboardingFinished();
            window.state().select(SettingsSection::general);
            QCoreApplication::processEvents();
            const auto save = [&](const QImage& image, const char* what) {
                test::saveGalleryImage(image, what, name);
            };
            save(window.grab().toImage(), "general");
            // The lower half of the page: audio feedback, developer, permissions.
            GeneralSettingsPage* page = window.generalPage();
            page->scrollView()->verticalScrollBar()->setValue(
                page->scrollView()->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
            save(window.grab().toImage(), "general-bottom");

            page->presentFeatureFlags();
            FeatureFlagsDialog* dialog = page->featureFlagsDialog();
            ASSERT_NE(dialog, nullptr);
            model.settings().setBoolFeatureFlag(AppFeatureFlag::showTutorialOnSideMenu, true);
            QCoreApplication::processEvents();
            dialog->adjustSize();
            save(dialog->grab().toImage(), "featureflags");
            dialog->close();
        }
    }
}

// The notices about the settings file: settings that cannot be saved, and settings that cannot
// be read, light and dark, in English and German.
TEST(MainWindowGalleryTest, WritesTheSettingsNotices) {
    EnglishTable tables;
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        for (AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
            const std::string name = test::galleryVariant(appearance, language);
            SCOPED_TRACE(name);
            test::AppModelHarness harness;
            harness.defaults.simulateReadProblem(
                DefaultsReadProblem{DefaultsReadProblem::Kind::unreadable,
                                    "/home/ada/.config/Tavren/defaults.json"},
                true);
            AppModel& model = harness.makeModel();
            const auto shown = test::showWindow(harness, model, appearance, language);
            MainWindow& window = *shown;
            QMessageBox* unreadable = window.settingsProblemNotice();
            ASSERT_NE(unreadable, nullptr);
            QCoreApplication::processEvents();
            test::saveGalleryImage(unreadable->grab().toImage(), "settingsunreadable", name);
            unreadable->close();

            harness.defaults.simulateReadProblem(std::nullopt, false);
            harness.defaults.simulateWriteFailure("No space left on device",
                                                  "/home/ada/.config/Tavren/defaults.json");
            AppSettings changed = model.settings().settings();
            changed.playSoundEffects = !changed.playSoundEffects;
            model.settings().setSettings(changed);
            harness.mainQueue.runPending();
            QMessageBox* unsaved = window.settingsSaveNotice();
            ASSERT_NE(unsaved, nullptr);
            QCoreApplication::processEvents();
            test::saveGalleryImage(unsaved->grab().toImage(), "settingssave", name);
            unsaved->close();
        }
    }
}

} // namespace
} // namespace tavren
