// Menus, open lists and alerts are windows of their own. Each one the main window and its pages
// open takes the window's appearance, also when the app's appearance is not the desktop's; the
// same pop-ups are written as pictures (light and dark, English and German) for people to look at.
#include "account/supabasesession.h"
#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "core/manualscheduler.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "ui/account/accountsettingspage.h"
#include "ui/gallerysupport.h"
#include "ui/general/generalsettingspage.h"
#include "ui/general/generalsettingsrows.h"
#include "ui/keyboard/keyboardcontrolspage.h"
#include "ui/keyboard/shortcutconfigurationrow.h"
#include "ui/keyboard/stylepickerdialog.h"
#include "ui/kit/kitstyle.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/uianimation.h"
#include "ui/models/dictationmodelspage.h"
#include "ui/onboarding/onboardingflow.h"
#include "ui/onboarding/onboardingview.h"
#include "ui/support/contactsupportpage.h"
#include "ui/window/mainwindow.h"
#include "ui/window/permissionhelpdialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

// The desktop's palette while a test runs (the window reads it when it is made).
class DesktopPalette {
public:
    explicit DesktopPalette(const QPalette& palette) : m_saved(QApplication::palette()) {
        QApplication::setPalette(palette);
    }
    ~DesktopPalette() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

// The main window over a signed-in model, and beside it the pages that need collaborators of
// their own (a failing support composer, a downloaded model to delete) in a window that takes
// the same appearance the way the main window does.
struct Scene {
    Scene(AppAppearance appearance, std::optional<AppLanguage> language) {
        tree.shipWhisper();
        tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
        AppModel& model = harness.startedModel();
        harness.authSession.pending.front()(SupabaseSessionChange{true, "user-1"});
        harness.mainQueue.runPending();
        window = showWindow(harness, model, appearance, language);

        host.setPalette(MainWindow::paletteFor(appearance, QApplication::palette()));
        host.resize(900, 720);
        auto* column = new QVBoxLayout(&host);
        SupportPageController::Actions actions;
        actions.send = [](const std::string&, bool, const std::function<void(Status)>& done) {
            done(Error{"SupportContactError", "emailClientUnavailable",
                       "No e-mail app could be opened.", false});
        };
        contact = new ContactSupportPage(actions, "support@tavren.example", queue, &host);
        column->addWidget(contact);
        DictationModelsPageEnvironment environment;
        models = new DictationModelsPage(harness.modelLibrary(), harness.settings(),
                                         std::move(environment), &host);
        column->addWidget(models);
        host.show();
        harness.mainQueue.runPending();
        QApplication::processEvents();
    }

    GeneralSettingsPage* general() {
        window->state().onboardingFinished();
        window->state().select(SettingsSection::general);
        QApplication::processEvents();
        return window->generalPage();
    }
    ShortcutConfigurationRow* shortcutRow() {
        window->state().onboardingFinished();
        window->state().select(SettingsSection::keyboardControls);
        QApplication::processEvents();
        return window->keyboardPage()->rows().front();
    }

    ModelTree tree;
    AppModelHarness harness;
    std::unique_ptr<MainWindow> window;
    ManualClock clock;
    ManualScheduler queue{clock};
    QWidget host;
    ContactSupportPage* contact = nullptr;
    DictationModelsPage* models = nullptr;
};

QWidget* openMenu(PullDownButton* button) {
    button->click();
    QApplication::processEvents();
    return button->menu();
}

// Opens one pop-up and returns its window.
struct Popup {
    const char* name;
    std::function<QWidget*(Scene&)> open;
};

const Popup kPopups[] = {
    {"activation-menu", [](Scene& s) { return openMenu(s.shortcutRow()->activationButton()); }},
    {"triggermode-menu", [](Scene& s) { return openMenu(s.shortcutRow()->triggerModeButton()); }},
    {"action-menu", [](Scene& s) { return openMenu(s.shortcutRow()->actionButton()); }},
    {"style-picker",
     [](Scene& s) -> QWidget* {
         ShortcutConfigurationRow* row = s.shortcutRow();
         row->presentStylePicker();
         return row->stylePicker();
     }},
    {"microphone-menu",
     [](Scene& s) { return openMenu(s.general()->microphoneRow()->pullDown()); }},
    {"sound-menu", [](Scene& s) { return openMenu(s.general()->soundRow()->pullDown()); }},
    {"appearance-list",
     [](Scene& s) -> QWidget* {
         SettingsPicker* picker = s.general()->appearanceRow()->picker();
         picker->showPopup();
         QApplication::processEvents();
         return picker->view()->window();
     }},
    {"signout-alert",
     [](Scene& s) -> QWidget* {
         s.window->state().onboardingFinished();
         s.window->state().select(SettingsSection::account);
         QApplication::processEvents();
         s.window->accountPage()->actionButton()->click();
         return s.window->accountPage()->signOutConfirmation();
     }},
    {"onboarding-skip-alert",
     [](Scene& s) -> QWidget* {
         OnboardingView* view = s.window->onboardingView();
         if (!view)
             return nullptr;
         view->flow().setStep(OnboardingStep::model);
         view->flow().skipPressed();
         QApplication::processEvents();
         return view->skipConfirmation();
     }},
    {"permission-help",
     [](Scene& s) -> QWidget* {
         return presentPermissionHelp(PermissionKind::accessibility, s.window.get());
     }},
    {"contact-error-alert",
     [](Scene& s) -> QWidget* {
         QTest::keyClicks(s.contact->messageEditor()->editor(), QStringLiteral("It broke"));
         s.contact->sendButton()->click();
         s.queue.runPending();
         return s.contact->errorAlert();
     }},
    {"model-delete-alert",
     [](Scene& s) -> QWidget* {
         s.models->row(DictationModelKind::parakeetV3)->deleteButton()->click();
         return s.host.findChild<QMessageBox*>(QStringLiteral("deleteModelDialog"));
     }},
};

std::string colours(const QPalette& palette) {
    return "window " + palette.color(QPalette::Window).name().toStdString() + ", text " +
           palette.color(QPalette::WindowText).name().toStdString() + ", base " +
           palette.color(QPalette::Base).name().toStdString();
}

int meanLightness(const QImage& image) {
    long long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += image.pixelColor(x, y).lightness();
    return static_cast<int>(sum / std::max<long long>(1, qint64(image.width()) * image.height()));
}

void closeAll() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && (top->windowType() == Qt::Popup || top->isModal() ||
                                 qobject_cast<QMessageBox*>(top) || qobject_cast<QDialog*>(top)))
            top->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

TEST(PopupAppearanceTest, EveryPopupTakesTheWindowsAppearanceWhateverTheDesktops) {
    EnglishTable english;
    ui::setAnimationDurationScale(0);
    const QPalette light = QApplication::palette();
    const QPalette dark = MainWindow::paletteFor(AppAppearance::dark, light);
    const struct {
        const char* name;
        QPalette desktop;
        AppAppearance appearance;
    } desktops[] = {
        {"dark app on a light desktop", light, AppAppearance::dark},
        {"light app on a dark desktop", dark, AppAppearance::light},
    };
    for (const auto& d : desktops) {
        SCOPED_TRACE(d.name);
        const DesktopPalette desktop(d.desktop);
        for (const Popup& popup : kPopups) {
            SCOPED_TRACE(popup.name);
            Scene scene(d.appearance, std::nullopt);
            QWidget* opened = popup.open(scene);
            ASSERT_NE(opened, nullptr);
            ASSERT_TRUE(opened->isWindow());
            EXPECT_EQ(colours(opened->palette()), colours(scene.window->palette()));
            // And what is drawn: a dark window's pop-up comes out dark, a light one's light.
            EXPECT_EQ(meanLightness(opened->grab().toImage()) < 128,
                      SurfaceStyle::isDark(scene.window->palette()));
            closeAll();
        }
    }
    ui::setAnimationDurationScale(1);
}

TEST(PopupAppearanceTest, WritesPicturesOfThePopups) {
    EnglishTable english;
    ui::setAnimationDurationScale(0);
    for (const auto& [appearance, language] : kGalleryVariants) {
        const std::string variant = galleryVariant(appearance, language);
        SCOPED_TRACE(variant);
        for (const Popup& popup : kPopups) {
            SCOPED_TRACE(popup.name);
            Scene scene(appearance, language);
            QWidget* opened = popup.open(scene);
            ASSERT_NE(opened, nullptr);
            QApplication::processEvents();
            saveGalleryImage(opened->grab().toImage(), std::string("popup-") + popup.name, variant);
            closeAll();
        }
    }
    ui::setAnimationDurationScale(1);
}

// A disabled menu item on a dark window is drawn once, in the disabled colour: not etched with a
// light copy beside it, which reads as an embossed ghost.
TEST(PopupAppearanceTest, ADisabledMenuItemIsNotEmbossedOnADarkWindow) {
    const QPalette dark = MainWindow::paletteFor(AppAppearance::dark, QApplication::palette());
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    KitStyle style(fusion);
    QMenu menu;
    menu.setStyle(&style);
    menu.setPalette(dark);
    menu.addAction(QStringLiteral("Open Settings"));
    menu.addAction(QStringLiteral("No microphone found"))->setEnabled(false);
    menu.ensurePolished();
    const QImage picture = menu.grab().toImage();
    saveGalleryImage(picture, "popup-disabled-item", "dark-en");
    // The brightest pixel of the disabled item's line is no brighter than the enabled text.
    const QRect item = menu.actionGeometry(menu.actions().at(1));
    const int enabledText = dark.color(QPalette::WindowText).lightness();
    int brightest = 0;
    for (int y = item.top(); y <= item.bottom(); ++y)
        for (int x = item.left(); x <= item.right(); ++x)
            brightest = std::max(brightest, QColor(picture.pixel(x, y)).lightness());
    EXPECT_LT(brightest,
              (enabledText + dark.color(QPalette::Disabled, QPalette::WindowText).lightness()) / 2);
}

} // namespace
} // namespace tavren::test
