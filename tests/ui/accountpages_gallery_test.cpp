#include "account/supabasesession.h"
#include "app/accountmodel.h"
#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "core/settingsenums.h"
#include "gallerysupport.h"
#include "ui/account/accountsettingspage.h"
#include "ui/account/signindialog.h"
#include "ui/mainwindow.h"
#include "ui/placeholdertexteditor.h"
#include "ui/support/contactsupportpage.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

// Pictures of the Account page, the sign-in dialog, the toast and the Contact support page for
// people to look at (no pixel comparisons), light and dark, in <build>/gallery.

namespace tavren::test {
namespace {

void save(QWidget& widget, const std::string& what, AppAppearance appearance) {
    QApplication::processEvents();
    saveGalleryImage(widget.grab().toImage(), what,
                     galleryVariant(appearance, AppLanguage::english));
}

void paint(QWidget& widget, const QPalette& palette) {
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// The Account page over a model whose stored session answers `signedIn`, with hints for the
// signed-in picture.
void accountPictures(AppAppearance appearance, const QPalette& palette) {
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
        AccountSettingsPage page(model.account(), true);
        paint(page, palette);
        page.resize(760, 360);
        page.show();
        save(page, signedIn ? "account-signed-in" : "account-signed-out", appearance);
    }
}

TEST(AccountPagesGalleryTest, WritesLightAndDarkPictures) {
    EnglishTable english;
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        const QPalette palette = MainWindow::paletteFor(appearance, QApplication::palette());
        accountPictures(appearance, palette);

        SignInDialog dialog({});
        dialog.setPalette(palette);
        dialog.show();
        dialog.setAccountState(false, false, std::nullopt);
        save(dialog, "signin-idle", appearance);
        dialog.setAccountState(false, true, std::nullopt);
        save(dialog, "signin-working", appearance);
        dialog.setAccountState(false, false,
                               "The sign-in page could not be opened in your browser.");
        save(dialog, "signin-error", appearance);

        QWidget backdrop;
        paint(backdrop, palette);
        backdrop.resize(AuthSuccessToast::kWidth + 80, 140);
        AuthSuccessToast toast(&backdrop);
        toast.setPalette(palette);
        toast.adjustSize();
        toast.move(40, 40);
        backdrop.show();
        toast.finishAnimation();
        save(backdrop, "toast", appearance);

        ManualClock clock;
        ManualScheduler queue(clock);
        SupportPageController::Actions actions;
        actions.send = [](const std::string&, bool) { return Status(); };
        actions.copyAddress = [] { return Status(); };
        ContactSupportPage contact(actions, "support@tavren.example", queue);
        paint(contact, palette);
        contact.resize(820, 700);
        contact.show();
        save(contact, "contact-empty", appearance);
        QTest::keyClicks(
            contact.messageEditor()->editor(),
            QStringLiteral("Dictation stopped after the first sentence when I held Ctrl+Space."));
        save(contact, "contact-text", appearance);
        contact.copyAddressLink()->click();
        save(contact, "contact-copied", appearance);
        queue.runAll();

        ContactSupportPage noAddress({}, std::nullopt, queue);
        paint(noAddress, palette);
        noAddress.resize(820, 700);
        noAddress.show();
        save(noAddress, "contact-no-address", appearance);
    }
}

} // namespace
} // namespace tavren::test
