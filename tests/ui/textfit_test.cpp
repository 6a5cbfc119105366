// The dialogs, rows and pages built around fixed sizes show every text whole in every interface
// language: no label, button or check box narrower than its text, no wrapped label lower than
// its lines, no text outside its window. The test machines' DejaVu Sans is wider than most
// desktop fonts, so what fits here fits there.
#include "account/supabasesession.h"
#include "app/appmodelharness.h"
#include "app/hud/dictationhudviewmodel.h"
#include "app/hud/hudstatemapper.h"
#include "app/models/modellibrary.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "core/manualscheduler.h"
#include "core/paths.h"
#include "engine/enginetestsupport.h"
#include "ui/account/accountsettingspage.h"
#include "ui/account/signindialog.h"
#include "ui/hud/dictationhudview.h"
#include "ui/hud/hudpalette.h"
#include "ui/keyboard/shortcutcapturedialog.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/largerapplicationfont.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/settingssection.h"
#include "ui/models/dictationmodelspage.h"
#include "ui/models/selectablewrappedtext.h"
#include "ui/support/contactsupportpage.h"
#include "ui/window/mainwindow.h"
#include "ui/window/pageregistry.h"
#include "ui/window/sidebar.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

// Room a push button keeps between its frame and its text on each side.
constexpr int kButtonPadding = 8;

// The narrowest a page gets: the main window at its minimum size, less the sidebar.
constexpr QSize kPageSize(980 - 246, 680);

bool fitsItsText(QWidget& widget, QString& text) {
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        text = label->text();
        if (label->textFormat() != Qt::PlainText || text.isEmpty())
            return true;
        if (label->wordWrap())
            return label->heightForWidth(label->width()) <= label->height();
        return label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width();
    }
    if (auto* selectable = qobject_cast<SelectableWrappedText*>(&widget)) {
        text = selectable->shownText();
        return selectable->heightForWidth(selectable->width()) <= selectable->height();
    }
    if (auto* button = qobject_cast<QPushButton*>(&widget)) {
        text = button->text();
        return button->fontMetrics().horizontalAdvance(text) + 2 * kButtonPadding <=
               button->width();
    }
    if (auto* box = qobject_cast<QCheckBox*>(&widget)) {
        text = box->text();
        return box->sizeHint().width() <= box->width();
    }
    if (auto* picker = dynamic_cast<SettingsPicker*>(&widget)) {
        text = picker->currentText();
        return picker->drawnText() == text;
    }
    if (auto* pullDown = qobject_cast<PullDownButton*>(&widget)) {
        text = pullDown->shownText();
        return pullDown->drawnText() == text;
    }
    if (auto* toast = dynamic_cast<AuthSuccessToast*>(&widget)) {
        text = toast->title();
        return toast->drawnTitle() == text;
    }
    if (auto* row = qobject_cast<SidebarRow*>(&widget)) {
        text = QString::fromStdString(title(row->section()));
        return row->drawnTitle() == text;
    }
    if (auto* account = qobject_cast<SidebarAccountButton*>(&widget)) {
        const SidebarAccountButtonContent& content = account->content();
        text = QString::fromStdString(content.title + " / " + content.subtitle.value_or(""));
        return account->drawnTitle() == QString::fromStdString(content.title) &&
               account->drawnSubtitle() == QString::fromStdString(content.subtitle.value_or(""));
    }
    return true;
}

bool scrollsVertically(const QWidget& widget, const QWidget& window) {
    for (const QWidget* up = widget.parentWidget(); up && up != &window; up = up->parentWidget())
        if (qobject_cast<const QAbstractScrollArea*>(up))
            return true;
    return false;
}

// Within the window's width; below its bottom only where a scroll area lets it be reached.
bool insideTheWindow(QWidget& widget, QWidget& window) {
    const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    if (area.left() < 0 || area.right() > window.width() - 1)
        return false;
    return scrollsVertically(widget, window) ||
           (area.top() >= 0 && area.bottom() <= window.height() - 1);
}

// Whether a container between the widget and the window is smaller than the widget and so cuts
// off part of it (a scroll area's view is left out: what it cuts off is reached by scrolling).
bool cutByAContainer(QWidget& widget, QWidget& window) {
    const QRect area(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    for (QWidget* up = widget.parentWidget(); up && up != &window; up = up->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
            scroll && scroll->viewport() == up)
            return false;
        const QRect container(up->mapTo(&window, QPoint(0, 0)), up->size());
        if (!container.contains(area))
            return true;
    }
    return false;
}

// The pages that are wider than the window shows and scroll sideways to be read.
std::vector<std::string> pagesScrollingSideways(QWidget& window) {
    std::vector<std::string> wide;
    for (QScrollArea* area : window.findChildren<QScrollArea*>())
        if (area->isVisibleTo(&window) && area->horizontalScrollBar()->isVisibleTo(&window))
            wide.push_back(area->parentWidget()->metaObject()->className());
    return wide;
}

// Each shown text of `window` that is cut, with its object name and why; none inside `leftOut`.
std::vector<std::string> cutTexts(QWidget& window, const QWidget* leftOut = nullptr) {
    std::vector<std::string> cut;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || (leftOut && leftOut->isAncestorOf(widget)))
            continue;
        QString text;
        const bool fits = fitsItsText(*widget, text);
        if (text.isEmpty())
            continue; // no text, or a control the check does not know
        const char* fault = !fits                               ? "too small"
                            : !insideTheWindow(*widget, window) ? "outside the window"
                            : cutByAContainer(*widget, window)  ? "cut by its container"
                                                                : nullptr;
        if (fault)
            cut.push_back(std::string(widget->metaObject()->className()) + " " +
                          widget->objectName().toStdString() + " " + fault + ": \"" +
                          text.toStdString() + "\"");
    }
    return cut;
}

void sendKey(QWidget& target, QEvent::Type type, std::uint32_t xKeycode) {
    QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, xKeycode, 0, 0);
    QApplication::sendEvent(&target, &event);
}

// One window to check, made while the language is chosen; the harness lives as long as it.
struct Surface {
    const char* name;
    std::function<std::unique_ptr<QWidget>(AppModelHarness&)> make;
};

const Surface kSurfaces[] = {
    {"sign-in dialog with an error",
     [](AppModelHarness&) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<SignInDialog>(SignInDialog::Actions{});
         dialog->setAccountState(false, false,
                                 L10n::localizedString("auth.error.networkUnavailable"));
         return dialog;
     }},
    {"sign-in dialog while working",
     [](AppModelHarness&) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<SignInDialog>(SignInDialog::Actions{});
         dialog->setAccountState(false, true, std::nullopt);
         return dialog;
     }},
    {"shortcut capture dialog refusing a chord",
     [](AppModelHarness& harness) -> std::unique_ptr<QWidget> {
         auto dialog = std::make_unique<ShortcutCaptureDialog>(harness.model->dictation());
         dialog->show();
         sendKey(*dialog, QEvent::KeyPress, 38); // A alone
         sendKey(*dialog, QEvent::KeyRelease, 38);
         return dialog;
     }},
    {"model rows",
     [](AppModelHarness&) -> std::unique_ptr<QWidget> {
         using Controls = DictationModelRowControls;
         auto column = std::make_unique<QWidget>();
         auto* layout = new QVBoxLayout(column.get());
         for (const Controls& controls :
              {Controls{Controls::Layout::buttons, 0, {}, Controls::Action::download, false},
               Controls{Controls::Layout::buttons, 0, {}, Controls::Action::use, true},
               Controls{Controls::Layout::buttons, 0, {}, Controls::Action::usingNow, true},
               Controls{Controls::Layout::failure, 0, "!", Controls::Action::none, false}}) {
             auto* row = new DictationModelRow(DictationModelKind::parakeetV3, true);
             row->setState(controls.action == Controls::Action::usingNow, controls);
             layout->addWidget(row);
         }
         column->resize(kPageSize.width(), column->sizeHint().height());
         return column;
     }},
    {"account page",
     [](AppModelHarness& harness) -> std::unique_ptr<QWidget> {
         auto page = std::make_unique<AccountSettingsPage>(harness.model->account(), true);
         page->resize(kPageSize);
         return page;
     }},
    {"contact support page",
     [](AppModelHarness& harness) -> std::unique_ptr<QWidget> {
         SupportPageController::Actions actions;
         actions.send = [](const std::string&, bool, const std::function<void(Status)>& done) {
             done(Status());
         };
         actions.copyAddress = [] { return Status(); };
         auto page = std::make_unique<ContactSupportPage>(actions, "support@tavren.example",
                                                          harness.mainQueue);
         page->resize(kPageSize);
         return page;
     }},
    {"contact support page of a build without a support address",
     [](AppModelHarness& harness) -> std::unique_ptr<QWidget> {
         SupportPageController::Actions actions;
         actions.saveLogs = [](const auto&, const auto&) {};
         auto page = std::make_unique<ContactSupportPage>(actions, std::nullopt, harness.mainQueue);
         page->resize(kPageSize);
         return page;
     }},
    {"sign-in toast",
     [](AppModelHarness&) -> std::unique_ptr<QWidget> {
         // The toast draws its title itself: checked as a child of the window it shows in.
         auto window = std::make_unique<QWidget>();
         auto* toast = new AuthSuccessToast(window.get());
         toast->setShown(true);
         toast->finishAnimation();
         window->resize(toast->size());
         return window;
     }},
};

// Whether this machine's fonts draw the language's script (the test machines have no Devanagari
// or Han fonts; their stand-in boxes say nothing about widths).
bool fontsDraw(AppLanguage language) {
    const QFontMetrics metrics(QApplication::font());
    const QString sample = QString::fromStdString(title(language));
    return std::all_of(sample.begin(), sample.end(),
                       [&](QChar c) { return c.isSpace() || metrics.inFont(c); });
}

// Each surface in `language`: the texts it cuts.
void checkSurfaces(AppLanguage language) {
    for (const Surface& surface : kSurfaces) {
        SCOPED_TRACE(std::string(rawValue(language)) + ", " + surface.name);
        AppModelHarness harness;
        AppSettings settings = harness.startedModel().settings().settings();
        settings.language = language;
        harness.settings().setSettings(settings);
        const std::unique_ptr<QWidget> window = surface.make(harness);
        window->show();
        // Twice: a wrapped label's new height takes a second layout pass.
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(cutTexts(*window), std::vector<std::string>{});
    }
}

// The main window at its minimum size in `language` (or at the size it takes on a screen of
// `screen`, when given): the sidebar's titles (the selected one in its bolder face, unless
// `withSidebar` is false) and every page.
void checkMainWindow(AppLanguage language, bool withSidebar,
                     std::optional<QSize> screen = std::nullopt) {
    AppModelHarness harness;
    AppModel& model = harness.startedModel();
    AppSettings settings = model.settings().settings();
    settings.language = language;
    model.settings().setSettings(settings);
    MainWindowEnvironment environment;
    environment.build = harness.build;
    environment.defaults = &harness.defaults;
    environment.mainQueue = &harness.mainQueue;
    const auto window = std::make_unique<MainWindow>(model, std::move(environment));
    if (screen) {
        // As placing it on that screen does: the preferred size within the screen's room.
        const QSize size =
            MainWindow::placement(QSize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight),
                                  QRect(QPoint(0, 0), *screen))
                .size;
        window->setMinimumSize(window->minimumSize().boundedTo(size));
        window->resize(size);
    } else {
        window->resize(window->minimumSize());
    }
    window->show();
    window->state().onboardingFinished();
    for (SettingsSection section : allSettingsSections()) {
        SCOPED_TRACE(std::string(rawValue(language)) + ", " + title(section) + ", " +
                     std::to_string(window->width()) + "x" + std::to_string(window->height()));
        window->state().select(section);
        for (int pass = 0; pass < 4; ++pass)
            QApplication::processEvents();
        const QWidget* sidebar = withSidebar ? nullptr : window->findChild<SidebarView*>();
        EXPECT_EQ(cutTexts(*window, sidebar), std::vector<std::string>{});
        // Rows too wide for the page wrap; scrolling sideways is the last resort.
        EXPECT_EQ(pagesScrollingSideways(*window), std::vector<std::string>{});
    }
}

// Whether the Models page of the main window in `language` shows where the model file goes by
// hand, the path being `file`.
bool showsTheManualModelFile(AppLanguage language, const std::string& file) {
    AppModelHarness harness;
    AppModel& model = harness.startedModel();
    AppSettings settings = model.settings().settings();
    settings.language = language;
    model.settings().setSettings(settings);
    MainWindowEnvironment environment;
    environment.build = harness.build;
    environment.defaults = &harness.defaults;
    environment.mainQueue = &harness.mainQueue;
    MainWindow window(model, std::move(environment));
    window.show();
    window.state().onboardingFinished();
    window.state().select(SettingsSection::dictationModels);
    QApplication::processEvents();
    for (QWidget* text : window.findChildren<QWidget*>(QStringLiteral("manualInstallText")))
        if (text->isVisibleTo(&window) &&
            text->accessibleName().contains(QString::fromStdString(file)))
            return true;
    return false;
}

TEST(TextFitTest, EveryTextShowsWholeInEveryLanguage) {
    EnglishTable tables;
    int checked = 0;
    for (AppLanguage language : allAppLanguages()) {
        if (language == AppLanguage::system || !fontsDraw(language))
            continue;
        ++checked;
        checkSurfaces(language);
    }
    EXPECT_GE(checked, 6); // the Latin and Cyrillic scripts at least
}

// Under "System language" the Language box shows that title, in whichever language the system
// speaks, at the smallest and at the default window size and at a larger desktop font.
TEST(TextFitTest, TheLanguageBoxShowsSystemLanguageWhole) {
    EnglishTable tables;
    for (AppLanguage spoken : allAppLanguages()) {
        if (spoken == AppLanguage::system || !fontsDraw(spoken))
            continue;
        const std::string locale = localeIdentifier(spoken);
        L10n::setPreferredLanguagesProvider([locale] { return std::vector<std::string>{locale}; });
        SCOPED_TRACE("system speaking " + locale);
        checkMainWindow(AppLanguage::system, true);
        checkMainWindow(AppLanguage::system, true, QSize(1920, 1080));
        if (spoken == AppLanguage::english || spoken == AppLanguage::german) {
            const LargerApplicationFont larger(1.5);
            checkMainWindow(AppLanguage::system, true);
        }
    }
    L10n::setPreferredLanguagesProvider(nullptr);
}

// Whether some installed font draws the language's script (the measure then holds, whichever
// font the fallback takes).
bool someFontDraws(AppLanguage language) {
    const std::string locale = localeIdentifier(language);
    QFontDatabase::WritingSystem script = QFontDatabase::Latin;
    if (locale == "hi")
        script = QFontDatabase::Devanagari;
    else if (locale == "ja")
        script = QFontDatabase::Japanese;
    else if (locale == "zh-Hans")
        script = QFontDatabase::SimplifiedChinese;
    else if (locale == "zh-Hant")
        script = QFontDatabase::TraditionalChinese;
    else if (locale == "ru")
        script = QFontDatabase::Cyrillic;
    return !QFontDatabase::families(script).isEmpty();
}

// The HUD's messages show whole under their titles in every language: the message of text kept
// in History (which says why), the same end in a password field, a hold that came while the
// previous run was being finished, and the longest one, a damaged model's beside its action, for
// which the panel grows.
TEST(TextFitTest, TheHudShowsItsMessagesWhole) {
    EnglishTable tables;
    struct Case {
        const char* name;
        DictationPhase phase;
        const char* actionKey; // none: no action
    };
    int checked = 0;
    for (AppLanguage language : allAppLanguages()) {
        if (language == AppLanguage::system || !someFontDraws(language))
            continue;
        ++checked;
        SCOPED_TRACE(std::string(rawValue(language)));
        L10n::setLanguage(language);
        const Case cases[] = {
            {"kept in history",
             DictationPhase::failed(LocalizedText::key("error.otherKeyPressedTextInHistory"),
                                    DictationFailureKind::insertionWithheld),
             nullptr},
            {"password field",
             DictationPhase::failed(LocalizedText::key("error.otherKeyPressedHiddenTextNotKept"),
                                    DictationFailureKind::hiddenTextWithheld),
             nullptr},
            {"previous run busy",
             DictationPhase::failed(LocalizedText::key("dictationError.previousRunBusy")), nullptr},
            {"paste not taken",
             DictationPhase::failed(LocalizedText::key("error.pasteNotRead"),
                                    DictationFailureKind::pasteNotInserted),
             nullptr},
            {"damaged model",
             DictationPhase::failed(L10n::localizedString("dictationError.modelDamaged"),
                                    DictationFailureKind::dictationModelMissing),
             "button.showModels"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            DictationHUDViewModel model;
            DictationHUDView view(model, HudColors::forLook(false, QApplication::palette()));
            model.setPhase(c.phase);
            model.setFailureTitleText(hudFailurePresentation(c.phase).title);
            if (c.actionKey)
                model.setFailureActionTitle(L10n::localizedString(c.actionKey));
            view.show();
            QApplication::processEvents();
            EXPECT_EQ(view.cutTexts().toStdString(), "");
        }
    }
    EXPECT_GE(checked, 6);
}

TEST(TextFitTest, TheMainWindowAtItsMinimumSizeShowsEveryTextWhole) {
    EnglishTable tables;
    for (AppLanguage language : allAppLanguages()) {
        if (language == AppLanguage::system || !fontsDraw(language))
            continue;
        checkMainWindow(language, true);
    }
}

// A user who enlarged the desktop font: the kit's texts grow, and the rows, dialogs and pages
// around them grow or wrap so that nothing is cut. English, and German for its long words.
TEST(TextFitTest, EveryTextShowsWholeAtALargerDesktopFont) {
    EnglishTable tables;
    const LargerApplicationFont larger(1.5);
    ASSERT_DOUBLE_EQ(KitFont::scale(), 1.5);
    for (AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
        checkSurfaces(language);
        checkMainWindow(language, true);
    }
}

// A data folder of 200 characters (a clone at a deep path, whose private test home is deep too;
// a directory-service home; a long XDG_DATA_HOME), with a name of 60 characters in it and no
// shipped model: the Models page names the file to put in place by hand, and its path wraps
// within its row at every size and font instead of widening the page.
TEST(TextFitTest, EveryPageShowsWholeWithADeepDataFolder) {
    EnglishTable tables;
    ModelTree tree; // no model anywhere
    std::error_code ec;
    std::filesystem::copy(Paths::resourcesDir() / "icons", tree.root() / "resources" / "icons",
                          std::filesystem::copy_options::recursive, ec);
    std::string data = (tree.root() / "home" / "example.org" /
                        "first.lastname_of_a_directory_service_account_0123456789")
                           .string();
    while (data.size() < 200)
        data += "/deeper";
    data.resize(200);
    const ScopedEnv dataHome("XDG_DATA_HOME", data);
    const std::string manualFile =
        ModelLibrary::manualModelFile(DictationModelKind::whisperTiny).string();
    ASSERT_EQ(manualFile.rfind(data, 0), 0u) << manualFile;

    for (AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
        SCOPED_TRACE(std::string(rawValue(language)));
        EXPECT_TRUE(showsTheManualModelFile(language, manualFile));
        checkMainWindow(language, true);
        checkMainWindow(language, true, QSize(1920, 1080));
        const LargerApplicationFont larger(1.5);
        checkMainWindow(language, true);
    }
}

// A 1280 x 800 screen with the desktop's text about 1.4 times as large: as a larger font in
// the application (the kit grows), and as the desktop's font resolution at 132 dots per inch,
// which Qt turns into a scale of the whole window (1.375), leaving a screen of 931 x 582 in
// the window's own pixels at the default font. A page too wide for what is left scrolls
// sideways or wraps; nothing is cut.
TEST(TextFitTest, EveryPageShowsWholeOnASmallScreenAtALargerFont) {
    EnglishTable tables;
    constexpr QSize kSmallScreen(1280, 800);
    {
        const LargerApplicationFont larger(1.4);
        for (AppLanguage language : {AppLanguage::english, AppLanguage::german})
            checkMainWindow(language, true, kSmallScreen);
    }
    const QSize scaledScreen(qRound(kSmallScreen.width() / 1.375),
                             qRound(kSmallScreen.height() / 1.375));
    for (AppLanguage language : {AppLanguage::english, AppLanguage::german})
        checkMainWindow(language, true, scaledScreen);
}

} // namespace
} // namespace tavren::test
