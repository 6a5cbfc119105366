#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "ui/gallerysupport.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/largerapplicationfont.h"
#include "ui/kit/settingssection.h"
#include "ui/window/mainwindow.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

// Pictures for people to look at: a few pages with the desktop font half as large again as the
// kit's reference size, light and dark. Beside the default pictures they show the text, the rows
// and the controls holding text growing with the font.

namespace tavren {
namespace {

TEST(LargeFontGalleryTest, WritesPagesAtALargerDesktopFont) {
    EnglishTable tables;
    const test::LargerApplicationFont larger(1.5);
    ASSERT_DOUBLE_EQ(KitFont::scale(), 1.5);
    struct Shot {
        const char* name;
        SettingsSection section;
    };
    const Shot shots[] = {
        {"general", SettingsSection::general},
        {"keyboard", SettingsSection::keyboardControls},
        {"models", SettingsSection::dictationModels},
        {"support", SettingsSection::contact},
    };
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        test::AppModelHarness harness;
        AppModel& model = harness.makeModel();
        const auto window = test::showWindow(harness, model, appearance, AppLanguage::english);
        window->state().onboardingFinished();
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            window->state().select(shot.section);
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            test::saveGalleryImage(window->grab().toImage(), std::string("largefont-") + shot.name,
                                   test::galleryVariant(appearance, AppLanguage::english));
        }
    }
}

// Every page on a 1280 x 800 screen with the desktop's text at 1.4 times (a font resolution of
// 132 dots per inch): Qt draws the whole window 1.375 times as large, so the window has a screen
// of 931 x 582 of its own pixels. Drawn at that ratio, as the screen shows it.
TEST(LargeFontGalleryTest, WritesEveryPageOnASmallScreenAtALargerFont) {
    EnglishTable tables;
    constexpr double kRatio = 1.375;
    const QSize size =
        MainWindow::placement(QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight),
                              QRect(0, 0, qRound(1280 / kRatio), qRound(800 / kRatio)))
            .size;
    for (const auto& [appearance, language] : test::kGalleryVariants) {
        test::AppModelHarness harness;
        AppModel& model = harness.makeModel();
        const auto window = test::showWindow(harness, model, appearance, language);
        window->setMinimumSize(window->minimumSize().boundedTo(size));
        window->resize(size);
        window->state().onboardingFinished();
        for (SettingsSection section : allSettingsSections()) {
            if (section == SettingsSection::onboarding)
                continue; // not a page of the settings shell
            SCOPED_TRACE(rawValue(section));
            window->state().select(section);
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            QImage image((QSizeF(size) * kRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(kRatio);
            image.fill(Qt::transparent);
            window->QWidget::render(&image);
            test::saveGalleryImage(image,
                                   std::string("smallscreen-") + std::string(rawValue(section)),
                                   test::galleryVariant(appearance, language));
        }
    }
}

} // namespace
} // namespace tavren
