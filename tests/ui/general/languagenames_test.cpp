#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "ui/general/generalsettingspage.h"
#include "ui/general/generalsettingsrows.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>

#include <gtest/gtest.h>

// Each language is listed under its own name, in its own script: the fonts the project installs
// must draw every letter of those names, or the user looking for Hindi, Japanese or Chinese sees
// empty boxes.

namespace tavren {
namespace {

TEST(LanguageNamesTest, EveryLetterOfEveryLanguageNameHasAGlyph) {
    EnglishTable english;
    test::AppModelHarness harness(test::storeBuild());
    AppModel& model = harness.makeModel();
    GeneralSettingsPageEnvironment environment;
    environment.build = harness.build;
    environment.defaults = &harness.defaults;
    environment.mainQueue = &harness.mainQueue;
    GeneralSettingsPage page(model.settings(), model.permissions(), std::move(environment));
    page.show();
    QApplication::processEvents();

    const QComboBox* picker = page.languageRow()->picker();
    ASSERT_EQ(picker->count(), static_cast<int>(allAppLanguages().size()));
    const QFontMetrics metrics(picker->font());
    for (int i = 0; i < picker->count(); ++i) {
        const QString name = picker->itemText(i);
        QString missing;
        for (const char32_t letter : name.toUcs4()) {
            if (!QChar::isSpace(letter) && !metrics.inFontUcs4(letter))
                missing += QString::fromUcs4(&letter, 1);
        }
        EXPECT_TRUE(missing.isEmpty())
            << name.toStdString() << ": no glyph for " << missing.toStdString();
    }
}

} // namespace
} // namespace tavren
