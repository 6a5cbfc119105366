#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "ui/gallerysupport.h"
#include "ui/keyboard/keyboardcontrolspage.h"
#include "ui/keyboard/shortcutcapturedialog.h"
#include "ui/keyboard/shortcutconfigurationrow.h"
#include "ui/keyboard/stylepickerdialog.h"
#include "ui/keyboard/translationlanguagepickerdialog.h"
#include "ui/kit/largerapplicationfont.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/uianimation.h"
#include "ui/window/mainwindow.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include <gtest/gtest.h>

// Pictures of the Keyboard controls page, its menus, the capture dialog and the pickers, light
// and dark, in English and German, for people to look at (no pixel comparisons).

namespace tavren {
namespace {

void sendKey(QWidget* target, QEvent::Type type, std::uint32_t xKeycode) {
    QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, xKeycode, 0, 0);
    QApplication::sendEvent(target, &event);
}

QImage shot(QWidget* widget) {
    QApplication::processEvents();
    return widget->grab().toImage();
}

TEST(KeyboardGalleryTest, WritesPicturesOfThePageAndItsDialogs) {
    EnglishTable english;
    ui::setAnimationDurationScale(0);
    for (const auto& [appearance, language] : test::kGalleryVariants) {
        const std::string variant = test::galleryVariant(appearance, language);
        SCOPED_TRACE(variant);
        test::AppModelHarness harness;
        AppModel& model = harness.makeModel();
        const auto window = test::showWindow(harness, model, appearance, language);
        window->state().onboardingFinished();
        window->state().select(SettingsSection::keyboardControls);
        KeyboardControlsPage* page = window->keyboardPage();
        ASSERT_TRUE(page);
        test::saveGalleryImage(shot(window.get()), "keyboard-page-3", variant);

        ShortcutConfigurationRow* row = page->rows()[1];
        for (auto [menu, button, name] :
             {std::tuple{row->activationMenu(), static_cast<QWidget*>(row->activationButton()),
                         "activation"},
              std::tuple{row->triggerModeMenu(), static_cast<QWidget*>(row->triggerModeButton()),
                         "triggermode"},
              std::tuple{row->actionMenu(), static_cast<QWidget*>(row->actionButton()),
                         "action"}}) {
            static_cast<QAbstractButton*>(button)->click();
            test::saveGalleryImage(shot(menu), std::string("keyboard-menu-") + name, variant);
            menu->close();
        }

        page->recordShortcut(row->configurationId());
        ShortcutCaptureDialog* dialog = page->captureDialog();
        ASSERT_TRUE(dialog);
        test::saveGalleryImage(shot(dialog), "keyboard-capture-waiting", variant);
        sendKey(dialog, QEvent::KeyPress, 37); // Left Ctrl
        sendKey(dialog, QEvent::KeyPress, 50); // Left Shift
        sendKey(dialog, QEvent::KeyPress, 45); // K
        for (std::uint32_t key : {45u, 50u, 37u})
            sendKey(dialog, QEvent::KeyRelease, key);
        test::saveGalleryImage(shot(dialog), "keyboard-capture-recorded", variant);
        sendKey(dialog, QEvent::KeyPress, 37); // Left Ctrl
        sendKey(dialog, QEvent::KeyPress, 64); // Left Alt
        sendKey(dialog, QEvent::KeyPress, 50); // Left Shift
        sendKey(dialog, QEvent::KeyPress, 45); // K
        for (std::uint32_t key : {45u, 50u, 64u, 37u})
            sendKey(dialog, QEvent::KeyRelease, key);
        // Longer than the box in most languages: it wraps between the keys.
        test::saveGalleryImage(shot(dialog), "keyboard-capture-recorded-long", variant);
        sendKey(dialog, QEvent::KeyPress, 38); // A alone
        sendKey(dialog, QEvent::KeyRelease, 38);
        test::saveGalleryImage(shot(dialog), "keyboard-capture-invalid", variant);
        dialog->reject();
        QApplication::processEvents();

        row->presentStylePicker();
        test::saveGalleryImage(shot(row->stylePicker()), "keyboard-stylepicker", variant);
        row->stylePicker()->reject();
        row->presentLanguagePicker();
        TranslationLanguagePickerDialog* languages = row->languagePicker();
        test::saveGalleryImage(shot(languages), "keyboard-languagepicker", variant);
        languages->searchField()->setText(QStringLiteral("port"));
        test::saveGalleryImage(shot(languages), "keyboard-languagepicker-query", variant);
        languages->searchField()->setText(QStringLiteral("zzqq"));
        test::saveGalleryImage(shot(languages), "keyboard-languagepicker-empty", variant);
        languages->reject();
        QApplication::processEvents();

        const auto ids = model.settings().settings().shortcutConfigurations;
        model.settings().removeShortcutConfiguration(ids[1].id);
        model.settings().removeShortcutConfiguration(ids[2].id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        EXPECT_EQ(page->rows().size(), 1u);
        EXPECT_EQ(page->rowsCard()->height(), ShortcutConfigurationRow::kPageRowHeight);
        test::saveGalleryImage(shot(window.get()), "keyboard-page-1", variant);
    }
    ui::setAnimationDurationScale(1);
}

// The try area at the end of the page, at a larger desktop font: the hint above the field on as
// few lines as the page allows, at the default window size and at the smallest.
TEST(KeyboardGalleryTest, WritesPicturesOfTheTryAreaAtALargerFont) {
    EnglishTable english;
    const test::LargerApplicationFont larger(1.5);
    for (const auto& [appearance, language] : test::kGalleryVariants) {
        const std::string variant = test::galleryVariant(appearance, language);
        SCOPED_TRACE(variant);
        test::AppModelHarness harness;
        AppModel& model = harness.makeModel();
        const auto window = test::showWindow(harness, model, appearance, language);
        window->state().onboardingFinished();
        window->state().select(SettingsSection::keyboardControls);
        KeyboardControlsPage* page = window->keyboardPage();
        ASSERT_TRUE(page);
        for (const bool smallest : {false, true}) {
            if (smallest)
                window->resize(window->minimumSize());
            for (int pass = 0; pass < 4; ++pass)
                QApplication::processEvents();
            QScrollBar* bar = page->scrollView()->verticalScrollBar();
            bar->setValue(bar->maximum());
            test::saveGalleryImage(
                shot(window.get()),
                smallest ? "keyboard-try-largefont-smallest" : "keyboard-try-largefont", variant);
        }
    }
}

} // namespace
} // namespace tavren
