#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "ui/gallerysupport.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/largerapplicationfont.h"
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

} // namespace
} // namespace tavren
