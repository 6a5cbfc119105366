#include "app/appmodelharness.h"
#include "app/dictation/dictationcontrol.h"
#include "app/settings/settingsmodel.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "ui/focuschain.h"
#include "ui/keyboard/keyboardcontrolslogic.h"
#include "ui/keyboard/keyboardcontrolspage.h"
#include "ui/keyboard/pickerrow.h"
#include "ui/keyboard/shortcutcapturedialog.h"
#include "ui/keyboard/shortcutconfigurationrow.h"
#include "ui/keyboard/stylepickerdialog.h"
#include "ui/keyboard/translationlanguagepickerdialog.h"
#include "ui/kit/largerapplicationfont.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/settingsswitch.h"
#include "ui/kit/uianimation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// The Keyboard controls page offscreen on the settings model over fakes: rows kept by id and
// updated in place, the capture dialog's key handling and capture calls, and the pickers.

namespace tavren {
namespace {

constexpr std::uint32_t xLeftCtrl = 37, xK = 45, xLeftShift = 50, xLeftAlt = 64, xEsc = 9;

struct PageFixture {
    PageFixture() { ui::setAnimationDurationScale(0); }
    ~PageFixture() { ui::setAnimationDurationScale(1); }

    KeyboardControlsPage& page() {
        if (!m_page) {
            AppModel& model = harness.model ? *harness.model : harness.makeModel();
            m_page = std::make_unique<KeyboardControlsPage>(model.settings(), model.dictation());
            m_page->resize(900, 700);
            m_page->show();
            QApplication::processEvents();
        }
        return *m_page;
    }
    SettingsModel& settings() { return harness.model->settings(); }
    DictationControl& dictation() { return harness.model->dictation(); }
    const std::vector<ShortcutConfiguration>& configurations() {
        return settings().settings().shortcutConfigurations;
    }

    EnglishTable english;
    test::AppModelHarness harness;

private:
    std::unique_ptr<KeyboardControlsPage> m_page;
};

void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

void sendKey(QWidget* target, QEvent::Type type, std::uint32_t xKeycode, bool repeat = false) {
    QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, xKeycode, 0, 0, {}, repeat);
    QApplication::sendEvent(target, &event);
}

void tap(QWidget* target, std::initializer_list<std::uint32_t> chord) {
    for (std::uint32_t key : chord)
        sendKey(target, QEvent::KeyPress, key);
    for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
        sendKey(target, QEvent::KeyRelease, *it);
}

TEST(KeyboardControlsPageTest, ThreeDefaultRowsWithDividersAndRemoveButtons) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    const auto rows = page.rows();
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->configurationId(), f.configurations()[i].id);
        EXPECT_EQ(rows[i]->showsDivider(), i < 2);
        EXPECT_TRUE(rows[i]->removeButton()->isVisible());
        EXPECT_FALSE(rows[i]->removeButton()->accessibleName().isEmpty());
        EXPECT_FALSE(rows[i]->activationButton()->accessibleName().isEmpty());
    }
    EXPECT_EQ(rows[0]->activationButton()->shownText(), QStringLiteral("Right Ctrl"));
    EXPECT_EQ(rows[2]->actionButton()->shownText(), QStringLiteral("Rewrite as Simplify"));
    EXPECT_TRUE(page.addButton()->isEnabled());
    EXPECT_FALSE(page.addButton()->accessibleName().isEmpty());
}

TEST(KeyboardControlsPageTest, RowsAreKeptByIdThroughRemovalsAndAdditions) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    const auto before = page.rows();
    f.settings().removeShortcutConfiguration(f.configurations()[1].id);
    flushDeletes();
    auto rows = page.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], before[0]);
    EXPECT_EQ(rows[1], before[2]);
    EXPECT_TRUE(rows[0]->showsDivider());
    EXPECT_FALSE(rows[1]->showsDivider());

    f.settings().removeShortcutConfiguration(f.configurations()[0].id);
    flushDeletes();
    rows = page.rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], before[2]);
    EXPECT_FALSE(rows[0]->showsDivider());
    EXPECT_FALSE(rows[0]->removeButton()->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(page.rowsCard()->height(), ShortcutConfigurationRow::kPageRowHeight);

    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    rows = page.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], before[2]);
    EXPECT_TRUE(rows[0]->removeButton()->isVisible());
    EXPECT_TRUE(rows[0]->showsDivider());
}

TEST(KeyboardControlsPageTest, TabVisitsTheRowsWhereTheyStandAlsoAfterAnAddition) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    const auto readingOrder = [&page] {
        std::vector<QWidget*> widgets{page.addButton()};
        for (ShortcutConfigurationRow* row : page.rows()) {
            for (QWidget* widget : {static_cast<QWidget*>(row->activationButton()),
                                    static_cast<QWidget*>(row->triggerModeButton()),
                                    static_cast<QWidget*>(row->actionButton()),
                                    static_cast<QWidget*>(row->removeButton())})
                widgets.push_back(widget);
        }
        widgets.push_back(page.escapeRow()->toggle());
        widgets.push_back(page.tryEditor()->editor());
        return widgets;
    };
    EXPECT_EQ(test::tabOrderOf(readingOrder()), readingOrder());

    // A row made after the page is built still comes before the Escape switch.
    QTest::mouseClick(page.addButton(), Qt::LeftButton);
    ASSERT_EQ(page.rows().size(), 4u);
    EXPECT_EQ(test::tabOrderOf(readingOrder()), readingOrder());
}

TEST(KeyboardControlsPageTest, LanguagePickerTabReadsSearchListThenCancelAfterEverySearch) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    page.rows()[0]->presentLanguagePicker();
    TranslationLanguagePickerDialog* languages = page.rows()[0]->languagePicker();
    ASSERT_TRUE(languages);
    for (const QString& search : {QString(), QStringLiteral("an")}) {
        languages->searchField()->setText(search);
        ASSERT_GE(languages->rows().size(), 2u) << search.toStdString();
        const std::vector<QWidget*> readingOrder{
            languages->searchField(), languages->rows().front(), languages->rows().back(),
            languages->cancelButton()};
        EXPECT_EQ(test::tabOrderOf(readingOrder), readingOrder) << search.toStdString();
    }
    languages->reject();
}

// The colour an icon is drawn in: that of its most opaque pixel.
QColor iconColour(const QIcon& icon) {
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    QColor colour; // invalid while no pixel is drawn
    int alpha = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > alpha) {
                colour = image.pixelColor(x, y);
                alpha = colour.alpha();
            }
    return colour;
}

bool sameColour(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

TEST(KeyboardControlsPageTest, DrawnIconsFollowAChangeOfAppearance) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    struct Look {
        QColor text;
        QColor accent;
    };
    for (const Look& look :
         {Look{Qt::white, QColor(0x3d, 0x8b, 0xfd)}, Look{Qt::black, QColor(0x0a, 0x6c, 0xf5)}}) {
        QPalette palette = page.palette();
        palette.setColor(QPalette::WindowText, look.text);
        palette.setColor(QPalette::Highlight, look.accent);
        page.setPalette(palette);
        const QColor add = iconColour(page.addButton()->icon());
        ASSERT_TRUE(add.isValid());
        EXPECT_TRUE(sameColour(add, look.accent)) << add.name().toStdString();
        const QColor remove = iconColour(page.rows()[0]->removeButton()->icon());
        ASSERT_TRUE(remove.isValid());
        EXPECT_TRUE(sameColour(remove, SettingsKit::secondary(page.rows()[0]->palette())))
            << remove.name().toStdString();
    }
}

TEST(KeyboardControlsPageTest, OpenMenuFollowsItsConfigurationAndNeverActsOnARemovedOne) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    ShortcutConfigurationRow* first = page.rows()[0];
    QPointer<ShortcutConfigurationRow> second = page.rows()[1];
    const std::string secondId = second->configurationId();

    first->triggerModeButton()->click();
    ASSERT_TRUE(first->triggerModeMenu()->isVisible());
    f.settings().updateShortcutConfigurationTriggerMode(first->configurationId(),
                                                        DictationTriggerMode::hold);
    EXPECT_EQ(page.rows()[0], first);
    EXPECT_EQ(first->triggerModeButton()->shownText(), QStringLiteral("Hold to talk"));
    const auto actions = first->triggerModeMenu()->actions();
    ASSERT_EQ(actions.size(), 4);
    EXPECT_TRUE(actions[2]->isChecked()); // hold carries the checkmark now
    EXPECT_FALSE(actions[0]->isChecked());
    first->triggerModeMenu()->close();

    // The second row's menu is open when its configuration goes away.
    second->activationButton()->click();
    QPointer<QAction> preset = second->activationMenu()->actions().value(1);
    ASSERT_TRUE(preset);
    f.settings().removeShortcutConfiguration(secondId);
    ASSERT_TRUE(preset);
    EXPECT_FALSE(preset->isEnabled());
    const auto remaining = f.configurations();
    preset->trigger(); // a stale entry acts on nothing
    EXPECT_EQ(f.configurations(), remaining);
    if (second)
        second->presentStylePicker();
    flushDeletes();
    EXPECT_FALSE(second);
    EXPECT_EQ(f.configurations().size(), 2u);
    EXPECT_EQ(page.rows().size(), 2u);
}

TEST(KeyboardControlsPageTest, CaptureRecordsAChordForItsRowOnly) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    const auto before = f.configurations();
    QAction* record = nullptr;
    for (QAction* action : page.rows()[2]->activationMenu()->actions())
        if (action->objectName() == QStringLiteral("recordShortcut"))
            record = action;
    ASSERT_TRUE(record);
    record->trigger();
    EXPECT_EQ(page.recorderTarget(), before[2].id);
    QPointer<ShortcutCaptureDialog> dialog = page.captureDialog();
    ASSERT_TRUE(dialog);
    QApplication::processEvents();
    EXPECT_TRUE(f.dictation().shortcutCaptureIsActive());
    EXPECT_EQ(dialog->shownPreview(), QStringLiteral("Waiting for keys…"));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());

    sendKey(dialog, QEvent::KeyPress, xLeftAlt);
    sendKey(dialog, QEvent::KeyPress, xLeftShift);
    EXPECT_FALSE(dialog->confirmButton()->isEnabled()); // still held
    sendKey(dialog, QEvent::KeyRelease, xLeftShift);
    sendKey(dialog, QEvent::KeyRelease, xLeftAlt);
    ASSERT_TRUE(dialog->confirmButton()->isEnabled());
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    flushDeletes();

    EXPECT_FALSE(dialog);
    EXPECT_FALSE(page.recorderTarget());
    EXPECT_FALSE(f.dictation().shortcutCaptureIsActive());
    const auto after = f.configurations();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2].shortcut, KeyboardShortcut(0, kModifierAlt | kModifierShift, true, ""));
}

TEST(KeyboardControlsPageTest, CaptureDialogConsumesEveryKeyAndRefusesInvalidChords) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    const auto before = f.configurations();
    page.recordShortcut(before[0].id);
    ShortcutCaptureDialog* dialog = page.captureDialog();
    QApplication::processEvents();

    // A key meant for the try field never reaches it.
    QPlainTextEdit* editor = page.tryEditor()->editor();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    QApplication::sendEvent(editor, &typed);
    EXPECT_TRUE(editor->toPlainText().isEmpty());
    sendKey(editor, QEvent::KeyRelease, 38);
    EXPECT_EQ(dialog->shownMessage(),
              QString::fromStdString(L10n::localizedString("shortcut.validationRequiresModifier")));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());

    tap(dialog, {107}); // Print Screen: no stored code
    EXPECT_EQ(dialog->shownMessage(),
              QString::fromStdString(L10n::localizedString("shortcut.keyHasNoCode")));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());

    tap(dialog, {xLeftCtrl, xK});
    EXPECT_TRUE(dialog->shownMessage().isEmpty());
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());

    // Escape while Ctrl is held closes without saving.
    QPointer<ShortcutCaptureDialog> guard = dialog;
    sendKey(dialog, QEvent::KeyPress, xLeftCtrl);
    sendKey(dialog, QEvent::KeyPress, xEsc);
    flushDeletes();
    EXPECT_FALSE(guard);
    EXPECT_FALSE(f.dictation().shortcutCaptureIsActive());
    EXPECT_EQ(f.configurations(), before);
}

// Ctrl held, then another window takes the keyboard and Ctrl is let go there: the dialog never
// sees the release. The next chord must still complete.
TEST(KeyboardControlsPageTest, CaptureForgetsHeldKeysWhenTheDialogLosesTheKeyboard) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    page.recordShortcut(f.configurations()[0].id);
    QPointer<ShortcutCaptureDialog> dialog = page.captureDialog();
    QApplication::processEvents();

    sendKey(dialog, QEvent::KeyPress, xLeftCtrl);
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(dialog, &deactivate);
    EXPECT_EQ(dialog->shownPreview(), QStringLiteral("Waiting for keys…"));

    tap(dialog, {xLeftAlt, xK});
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    EXPECT_EQ(dialog->machine().capturedShortcut()->keyCode, 40);
    dialog->reject();
}

TEST(KeyboardControlsPageTest, EscapeAloneClosesTheCaptureDialogWithoutSaving) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    const auto before = f.configurations();
    page.recordShortcut(before[0].id);
    QPointer<ShortcutCaptureDialog> dialog = page.captureDialog();
    QApplication::processEvents();
    sendKey(dialog, QEvent::KeyPress, xEsc);
    flushDeletes();
    EXPECT_FALSE(dialog);
    EXPECT_FALSE(f.dictation().shortcutCaptureIsActive());
    EXPECT_EQ(f.configurations(), before);
}

// Open behind another window the dialog records nothing, and the dictation shortcut does not
// start either: the HUD says why, once the press would have started a dictation. With the
// dialog in front the press is the one it records.
TEST(KeyboardControlsPageTest, ADictationShortcutPressedWhileTheDialogIsOpenElsewhereSaysWhy) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    page.recordShortcut(f.configurations()[0].id);
    QPointer<ShortcutCaptureDialog> dialog = page.captureDialog();
    QApplication::processEvents();
    const KeyboardShortcut rightCtrl = f.configurations()[0].shortcut;

    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(dialog, &activate);
    f.dictation().shortcutPressed(rightCtrl, f.harness.clock.uptime());
    f.dictation().shortcutReleased(rightCtrl, f.harness.clock.uptime());
    EXPECT_FALSE(f.dictation().phase().isFailed());

    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(dialog, &deactivate);
    f.dictation().shortcutPressed(rightCtrl, f.harness.clock.uptime());
    f.dictation().shortcutReleased(rightCtrl, f.harness.clock.uptime());
    EXPECT_FALSE(f.dictation().phase().isFailed());
    f.harness.mainQueue.advance(0.5);
    EXPECT_EQ(f.dictation().phase().message(),
              L10n::localizedString("dictationError.shortcutCaptureOpen"));
    f.harness.mainQueue.advance(1);
    EXPECT_FALSE(f.dictation().isRecorderRunning());
    dialog->reject();
}

TEST(KeyboardControlsPageTest, CaptureEndsWhenTheDialogIsDestroyedWhileOpen) {
    PageFixture f;
    f.page();
    auto dialog = std::make_unique<ShortcutCaptureDialog>(f.dictation());
    dialog->show();
    QApplication::processEvents();
    EXPECT_TRUE(f.dictation().shortcutCaptureIsActive());
    dialog.reset();
    EXPECT_FALSE(f.dictation().shortcutCaptureIsActive());
    // A key after it is gone reaches its widget again.
    QPlainTextEdit* editor = f.page().tryEditor()->editor();
    editor->setFocus();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
    QApplication::sendEvent(editor, &typed);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("a"));
}

TEST(KeyboardControlsPageTest, PickersWriteTheChosenActionAndCancelWritesNothing) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    ShortcutConfigurationRow* row = page.rows()[0];

    row->presentLanguagePicker();
    TranslationLanguagePickerDialog* languages = row->languagePicker();
    ASSERT_TRUE(languages);
    EXPECT_EQ(languages->visibleLanguages().front().code(), "en");
    EXPECT_EQ(languages->countText(), QStringLiteral("197 languages"));
    languages->searchField()->setText(QStringLiteral("zzqq"));
    EXPECT_TRUE(languages->showsEmptyState());
    EXPECT_EQ(languages->countText(), QStringLiteral("0 languages"));
    languages->searchField()->setText(QStringLiteral("german"));
    PickerRow* german = nullptr;
    for (PickerRow* candidate : languages->rows())
        if (candidate->objectName() == QStringLiteral("de"))
            german = candidate;
    ASSERT_TRUE(german);
    QTest::mouseClick(german, Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(f.configurations()[0].action, ShortcutAction::translate(TranslationLanguage("de")));
    EXPECT_EQ(row->actionButton()->shownText(), QStringLiteral("Translate to German"));

    row->presentStylePicker();
    StylePickerDialog* styles = row->stylePicker();
    ASSERT_TRUE(styles);
    EXPECT_EQ(styles->rows().size(), 15u);
    EXPECT_EQ(styles->countText(), QStringLiteral("15 styles"));
    QTest::mouseClick(styles->cancelButton(), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(f.configurations()[0].action, ShortcutAction::translate(TranslationLanguage("de")));

    row->presentStylePicker();
    styles = row->stylePicker();
    for (PickerRow* candidate : styles->rows())
        if (candidate->objectName() == QStringLiteral("pirate"))
            QTest::mouseClick(candidate, Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(f.configurations()[0].action, ShortcutAction::style(TextStyle::pirate));
}

// The row's action menu is the action list: an entry per item, in its order, with its text and
// checkmark, and each entry does what its kind says.
TEST(KeyboardControlsPageTest, TheActionMenuShowsTheActionListAndEachEntryActs) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    for (std::size_t r = 0; r < page.rows().size(); ++r) {
        SCOPED_TRACE(r);
        ShortcutConfigurationRow* row = page.rows()[r];
        const std::vector<ActionMenuItem> items = actionMenuItems(f.configurations()[r].action);
        const QList<QAction*> entries = row->actionMenu()->actions();
        ASSERT_EQ(static_cast<std::size_t>(entries.size()), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(entries[i]->isSeparator(), items[i].kind == ActionMenuItem::Kind::divider);
            if (entries[i]->isSeparator())
                continue;
            EXPECT_EQ(entries[i]->text().toStdString(), L10n::localizedString(items[i].titleKey));
            EXPECT_EQ(entries[i]->isChecked(), items[i].isChecked);
            EXPECT_EQ(entries[i]->icon().isNull(), items[i].symbol.empty());
        }
    }

    ShortcutConfigurationRow* row = page.rows()[1]; // translate
    const QList<QAction*> entries = row->actionMenu()->actions();
    const auto entryOf = [&](ActionMenuItem::Kind kind) {
        const auto items = actionMenuItems(f.configurations()[1].action);
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].kind == kind)
                return entries[static_cast<qsizetype>(i)];
        return static_cast<QAction*>(nullptr);
    };
    entryOf(ActionMenuItem::Kind::style)->trigger();
    ASSERT_TRUE(row->stylePicker());
    QTest::mouseClick(row->stylePicker()->cancelButton(), Qt::LeftButton);
    flushDeletes();
    entryOf(ActionMenuItem::Kind::translate)->trigger();
    ASSERT_TRUE(row->languagePicker());
    row->languagePicker()->reject();
    flushDeletes();
    entryOf(ActionMenuItem::Kind::dictate)->trigger();
    EXPECT_EQ(f.configurations()[1].action, ShortcutAction::dictate());
}

// Fn never reaches this desktop: its entry is in the activation menu, greyed, saying why, and a
// click on it changes nothing.
TEST(KeyboardControlsPageTest, TheFnEntryIsShownUnavailableAndCannotBeChosen) {
    PageFixture f;
    ShortcutConfigurationRow* row = f.page().rows().front();
    const auto before = f.configurations();
    QAction* fn = nullptr;
    for (QAction* action : row->activationMenu()->actions())
        if (action->text().startsWith(QStringLiteral("Fn")))
            fn = action;
    ASSERT_NE(fn, nullptr);
    EXPECT_FALSE(fn->isEnabled());
    EXPECT_EQ(fn->text(), QStringLiteral("Fn (not detectable on this desktop)"));
    EXPECT_EQ(fn->toolTip(), fn->text());
    row->activationButton()->click();
    QApplication::processEvents();
    const QRect entry = row->activationMenu()->actionGeometry(fn);
    QTest::mouseClick(row->activationMenu(), Qt::LeftButton, {}, entry.center());
    EXPECT_EQ(f.configurations(), before);
    row->activationMenu()->close();
}

// A style's description takes up to two lines; the row is as tall as its lines need, and only
// the second line is cut.
TEST(KeyboardControlsPageTest, StyleDescriptionsWrapOntoTwoLines) {
    PageFixture f;
    ShortcutConfigurationRow* row = f.page().rows().front();
    row->presentStylePicker();
    StylePickerDialog* picker = row->stylePicker();
    ASSERT_NE(picker, nullptr);
    QApplication::processEvents();
    const QList<PickerRow*> rows = picker->findChildren<PickerRow*>();
    ASSERT_FALSE(rows.empty());
    for (PickerRow* styleRow : rows) {
        SCOPED_TRACE(styleRow->titleText().toStdString());
        const QStringList lines = styleRow->shownDetailLines();
        ASSERT_GE(lines.size(), 1);
        ASSERT_LE(lines.size(), 2);
        EXPECT_GE(styleRow->height(), styleRow->heightForWidth(styleRow->width()));
        EXPECT_GE(styleRow->height(), 50);
        // The first line is whole words of the description, not an elision.
        EXPECT_FALSE(lines.front().endsWith(QStringLiteral("…")));
        EXPECT_TRUE(styleRow->detailText().startsWith(lines.front()));
    }
    // A description longer than the room of one line is shown on two, from its start.
    PickerRow* probe = rows.front();
    probe->setTexts(probe->titleText(), QStringLiteral("word ").repeated(40).trimmed(), {});
    QApplication::processEvents();
    const QStringList lines = probe->shownDetailLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith(QStringLiteral("…")));
    EXPECT_GE(probe->height(), probe->heightForWidth(probe->width()));
    PickerRow oneLine("sparkles", 50);
    oneLine.setTexts(probe->titleText(), QStringLiteral("word"), {});
    EXPECT_GT(probe->heightForWidth(probe->width()), oneLine.heightForWidth(probe->width()));
    picker->reject();
}

// The hint above the try field takes the width it needs: on one line where the page has room
// for it, else on no more lines than the room in its card allows, in English and in German (for
// its long words), at the default and at a larger desktop font.
TEST(KeyboardControlsPageTest, TheTryHintTakesTheWidthItNeeds) {
    struct Case {
        AppLanguage language;
        double fontScale;
        int pageWidth;
    };
    std::vector<Case> cases;
    for (AppLanguage language : {AppLanguage::english, AppLanguage::german})
        for (double scale : {1.0, 1.5})
            for (int width : {980 - 246, 900, 1200}) // the narrowest page and wider ones
                cases.push_back({language, scale, width});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.language)) + " x" + std::to_string(c.fontScale) + " " +
                     std::to_string(c.pageWidth));
        const test::LargerApplicationFont font(c.fontScale);
        PageFixture f;
        KeyboardControlsPage& page = f.page();
        AppSettings settings = f.settings().settings();
        settings.language = c.language;
        f.settings().setSettings(settings);
        page.resize(c.pageWidth, 700);
        for (int pass = 0; pass < 4; ++pass)
            QApplication::processEvents();
        auto* hint = page.findChild<QLabel*>(QStringLiteral("tryHint"));
        ASSERT_NE(hint, nullptr);
        QWidget* pill = hint->parentWidget();
        QWidget* card = pill->parentWidget();
        // The widest the hint can be: the card's content less the pill's own margins and icon.
        const int room = card->contentsRect().width() - card->layout()->contentsMargins().left() -
                         card->layout()->contentsMargins().right() -
                         (pill->width() - hint->width());
        // Heights for widths count the lines (the label itself may be taller than its lines).
        const int shown = hint->heightForWidth(hint->width());
        EXPECT_LE(shown, hint->heightForWidth(room));
        EXPECT_LE(shown, hint->height());
        if (c.fontScale == 1.0 && c.pageWidth >= 900) {
            EXPECT_EQ(shown, hint->heightForWidth(QWIDGETSIZE_MAX)); // one line
        }
    }
}

TEST(KeyboardControlsPageTest, EscapeSwitchAndTryFieldStayOffTheStoredSettings) {
    PageFixture f;
    KeyboardControlsPage& page = f.page();
    EXPECT_TRUE(page.escapeRow()->isOn());
    QTest::mouseClick(page.escapeRow()->toggle(), Qt::LeftButton);
    EXPECT_FALSE(f.settings().settings().useEscapeToCancelRecording);

    const AppSettings before = f.settings().settings();
    page.tryEditor()->editor()->setFocus();
    QTest::keyClicks(page.tryEditor()->editor(), QStringLiteral("hello"));
    EXPECT_FALSE(page.tryEditor()->placeholderIsShown());
    EXPECT_EQ(f.settings().settings(), before);
    // Leaving the page and coming back starts the try field empty again.
    page.hide();
    page.show();
    EXPECT_TRUE(page.tryEditor()->placeholderIsShown());
}

} // namespace
} // namespace tavren
