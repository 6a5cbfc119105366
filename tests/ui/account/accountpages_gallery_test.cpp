#include "account/supabasesession.h"
#include "app/account/accountmodel.h"
#include "app/appmodelharness.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "core/settingsenums.h"
#include "ui/account/accountsettingspage.h"
#include "ui/account/signindialog.h"
#include "ui/gallerysupport.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/support/contactsupportpage.h"
#include "ui/window/mainwindow.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

// Pictures of the Account page, the sign-in dialog, the toast and the Contact support page for
// people to look at (no pixel comparisons), light and dark, in English and German, in
// <build>/gallery.

namespace tavren::test {
namespace {

void save(QWidget& widget, const std::string& what, const std::string& variant) {
    QApplication::processEvents();
    saveGalleryImage(widget.grab().toImage(), what, variant);
}

void paint(QWidget& widget, const QPalette& palette) {
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// The Account page over a model whose stored session answers `signedIn`, with hints for the
// signed-in picture.
void accountPictures(AppAppearance appearance, AppLanguage language, const QPalette& palette) {
    for (bool signedIn : {false, true}) {
        AppModelHarness harness;
        if (signedIn) {
            ASSERT_TRUE(harness.defaults.setValue(AccountModel::kAccountDisplayNameHintKey,
                                                  std::string("Ada Lovelace")));
            ASSERT_TRUE(harness.defaults.setValue(
                AccountModel::kAccountEmailHintKey,
                std::string("ada.lovelace.with.a.rather.long.address@analytical-engine.example")));
        }
        AppModel& model = harness.startedModel();
        harness.authSession.pending.front()(SupabaseSessionChange{signedIn, "user-1"});
        harness.mainQueue.runPending();
        chooseLanguage(model, language);
        AccountSettingsPage page(model.account(), true);
        paint(page, palette);
        page.resize(760, 360);
        page.show();
        save(page, signedIn ? "account-signed-in" : "account-signed-out",
             galleryVariant(appearance, language));
    }
}

TEST(AccountPagesGalleryTest, WritesLightAndDarkPictures) {
    EnglishTable english;
    for (const auto& [appearance, language] : kGalleryVariants) {
        const std::string variant = galleryVariant(appearance, language);
        SCOPED_TRACE(variant);
        const QPalette palette = MainWindow::paletteFor(appearance, QApplication::palette());
        accountPictures(appearance, language, palette);
        // The widgets below live outside the main window and read the language when they are
        // made; every new model starts in the system's language, so it is chosen again here.
        AppModelHarness languageHarness;
        chooseLanguage(languageHarness.makeModel(), language);

        SignInDialog dialog({});
        dialog.setPalette(palette);
        dialog.show();
        dialog.setAccountState(false, false, std::nullopt);
        save(dialog, "signin-idle", variant);
        dialog.setAccountState(false, true, std::nullopt);
        save(dialog, "signin-working", variant);
        // The longest of the sign-in errors, in the interface language.
        dialog.setAccountState(false, false,
                               L10n::localizedString("auth.error.networkUnavailable"));
        save(dialog, "signin-error", variant);

        // The toast over a page, so its material and shadow show against what lies below.
        AccountSettingsPage backdrop(languageHarness.account(), true);
        paint(backdrop, palette);
        backdrop.resize(760, 300);
        AuthSuccessToast toast(&backdrop);
        toast.move((backdrop.width() - toast.width()) / 2, 90);
        backdrop.show();
        toast.setShown(true);
        toast.finishAnimation();
        save(backdrop, "toast", variant);

        ManualClock clock;
        ManualScheduler queue(clock);
        SupportPageController::Actions actions;
        actions.send = [](const std::string&, bool, const std::function<void(Status)>& done) {
            done(Status());
        };
        actions.copyAddress = [] { return Status(); };
        ContactSupportPage contact(actions, "support@tavren.example", queue);
        paint(contact, palette);
        contact.resize(820, 700);
        contact.show();
        save(contact, "contact-empty", variant);
        QTest::keyClicks(
            contact.messageEditor()->editor(),
            QStringLiteral("Dictation stopped after the first sentence when I held Ctrl+Space."));
        save(contact, "contact-text", variant);
        contact.copyAddressLink()->click();
        save(contact, "contact-copied", variant);
        queue.runAll();

        ContactSupportPage noAddress({}, std::nullopt, queue);
        paint(noAddress, palette);
        noAddress.resize(820, 700);
        noAddress.show();
        save(noAddress, "contact-no-address", variant);
    }
}

} // namespace
} // namespace tavren::test
