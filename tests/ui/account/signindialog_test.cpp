#include "account/supabasesession.h"
#include "app/appmodelharness.h"
#include "core/l10ntable.h"
#include "ui/window/mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

// The main window's sign-in dialog over the model on fakes: it follows the model's dialog flag,
// shows progress and the last error, and its buttons call the model.

namespace tavren::test {
namespace {

class SignInDialogTest : public ::testing::Test {
protected:
    SignInDialogTest() {
        harness.urlOpener.setDefaultWebBrowser(DesktopApplication{"firefox.desktop", "Firefox"});
        model = &harness.startedModel();
        harness.authSession.pending.front()(SupabaseSessionChange{});
        MainWindowEnvironment environment;
        environment.build = harness.build;
        environment.defaults = &harness.defaults;
        environment.mainQueue = &harness.mainQueue;
        window = std::make_unique<MainWindow>(*model, std::move(environment));
        window->show();
    }
    template <typename T> T* part(const char* name) {
        if (!window->signInDialog())
            return nullptr;
        return window->signInDialog()->findChild<T*>(QString::fromLatin1(name));
    }

    EnglishTable english;
    AppModelHarness harness{storeBuild()};
    AppModel* model = nullptr;
    std::unique_ptr<MainWindow> window;
};

TEST_F(SignInDialogTest, ShowsTheProvidersProgressAndErrorAndCallsTheModel) {
    model->account().presentBackendSignIn();
    ASSERT_TRUE(window->signInDialog());
    auto* google = part<QAbstractButton>("signInGoogle");
    auto* apple = part<QAbstractButton>("signInApple");
    auto* error = part<QLabel>("signInError");
    ASSERT_TRUE(google && apple && error);
    EXPECT_EQ(google->text(), QStringLiteral("Continue with Google"));
    EXPECT_EQ(apple->text(), QStringLiteral("Continue with Apple"));
    EXPECT_EQ(part<QLabel>("signInTitle")->text(), QStringLiteral("Sign in to Tavren"));
    EXPECT_FALSE(part<QWidget>("signInWorking")->isVisible());
    EXPECT_FALSE(error->isVisible());

    // Native Sign in with Apple runs: progress, no clicks.
    apple->click();
    harness.mainQueue.runPending();
    EXPECT_TRUE(model->account().backendAccountIsWorking());
    EXPECT_TRUE(part<QWidget>("signInWorking")->isVisible());
    EXPECT_FALSE(google->isEnabled());
    EXPECT_FALSE(apple->isEnabled());

    // The grant fails with a server text, shown as plain text.
    harness.http.enqueue(FakeHttpClient::reply(400, R"({"message":"<b>Refused</b>"})"));
    AppleAuthorization credential;
    credential.identityToken = "apple-id-token";
    harness.appleAuthorization.answer(credential);
    while (harness.accountWorker.runPending() + harness.mainQueue.runPending() > 0) {
    }
    EXPECT_FALSE(part<QWidget>("signInWorking")->isVisible());
    EXPECT_TRUE(google->isEnabled());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("<b>Refused</b>"));
    EXPECT_EQ(error->textFormat(), Qt::PlainText);

    // Google opens the browser and leaves the dialog open, waiting for the callback.
    google->click();
    EXPECT_EQ(harness.urlOpener.opened().size(), 1u);
    EXPECT_FALSE(error->isVisible());
    EXPECT_TRUE(window->signInDialog()->isVisible());
}

TEST_F(SignInDialogTest, ABrowserSignInLeftWaitingExpiresAndTheDialogSaysSo) {
    model->account().presentBackendSignIn();
    ASSERT_TRUE(window->signInDialog());
    auto* google = part<QAbstractButton>("signInGoogle");
    auto* error = part<QLabel>("signInError");
    ASSERT_TRUE(google && error);
    google->click();
    ASSERT_EQ(harness.urlOpener.opened().size(), 1u);

    harness.mainQueue.advance(BrowserSignIn::kAttemptLifetimeSeconds);
    EXPECT_TRUE(window->signInDialog()->isVisible());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("This sign-in has expired. Please start it again."));
    EXPECT_TRUE(google->isEnabled());
    EXPECT_FALSE(part<QWidget>("signInWorking")->isVisible());

    // A new attempt clears the notice.
    google->click();
    EXPECT_EQ(harness.urlOpener.opened().size(), 2u);
    EXPECT_FALSE(error->isVisible());
}

TEST_F(SignInDialogTest, EscapeClosesLikeTheCloseButton) {
    model->account().presentBackendSignIn();
    ASSERT_TRUE(window->signInDialog());
    QTest::keyClick(window->signInDialog(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(model->account().signInDialogIsShown());
    EXPECT_FALSE(window->signInDialog()->isVisible());
}

// The dialog closes itself only when the account turns signed in while it is up; an error of an
// earlier attempt is gone when it opens again.
TEST_F(SignInDialogTest, ClosesOnASignInAndStartsWithoutTheOldError) {
    harness.http.enqueue(FakeHttpClient::reply(400, R"({"message":"Refused"})"));
    model->account().presentBackendSignIn();
    part<QAbstractButton>("signInApple")->click();
    AppleAuthorization credential;
    credential.identityToken = "apple-id-token";
    harness.mainQueue.runPending();
    harness.appleAuthorization.answer(credential);
    while (harness.accountWorker.runPending() + harness.mainQueue.runPending() > 0) {
    }
    ASSERT_TRUE(model->account().backendAccountErrorMessage());
    part<QAbstractButton>("signInClose")->click();
    QApplication::processEvents();

    model->account().presentBackendSignIn();
    EXPECT_FALSE(part<QLabel>("signInError")->isVisible());
    EXPECT_EQ(window->signInDialog()->status(), SignInStatus::none);

    // A session stored now (another route signed in) closes the open dialog.
    SupabaseSession session;
    session.accessToken = "access";
    ASSERT_TRUE(harness.sessionStore.save(session));
    harness.mainQueue.runPending();
    QApplication::processEvents();
    EXPECT_TRUE(model->account().backendAccountIsSignedIn());
    EXPECT_FALSE(model->account().signInDialogIsShown());
    EXPECT_FALSE(window->signInDialog()->isVisible());

    // Opened while signed in, it stays open.
    model->account().presentBackendSignIn();
    QApplication::processEvents();
    EXPECT_TRUE(window->signInDialog()->isVisible());
    EXPECT_TRUE(model->account().signInDialogIsShown());
}

// A sign-in while the dialog is up: the dialog closes, the window shows the Account page with the
// toast over it, and the toast goes 2.6 s later.
TEST_F(SignInDialogTest, ASignInClosesTheDialogAndShowsTheToastForAMoment) {
    window->state().onboardingFinished();
    model->account().presentBackendSignIn();
    // A token without a signature check; the claims name the account.
    const QByteArray claims =
        QByteArrayLiteral(R"({"sub":"user-1","email":"ada@example.com"})")
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    harness.http.enqueue(FakeHttpClient::reply(
        200, R"({"access_token":"eyJhbGciOiJIUzI1NiJ9.)" + claims.toStdString() +
                 R"(.sig","refresh_token":"r","expires_in":3600})"));
    part<QAbstractButton>("signInApple")->click();
    harness.mainQueue.runPending();
    AppleAuthorization credential;
    credential.identityToken = "apple-id-token";
    harness.appleAuthorization.answer(credential);
    while (harness.accountWorker.runPending() + harness.mainQueue.runPending() > 0) {
    }
    QApplication::processEvents();
    ASSERT_TRUE(model->account().backendAccountIsSignedIn());
    EXPECT_FALSE(window->signInDialog()->isVisible());
    EXPECT_EQ(window->state().selectedSection(), SettingsSection::account);
    ASSERT_TRUE(window->authSuccessToast());
    EXPECT_TRUE(window->authSuccessToast()->isVisible());
    EXPECT_EQ(window->authSuccessToast()->title(), QStringLiteral("You’re signed in"));

    harness.mainQueue.advance(MainWindowState::kToastDuration + 0.01);
    QApplication::processEvents();
    EXPECT_FALSE(window->authSuccessToast()->isShown());
    // Gone once its exit has run.
    window->authSuccessToast()->finishAnimation();
    EXPECT_FALSE(window->authSuccessToast()->isVisible());
}

TEST_F(SignInDialogTest, TheDialogFollowsTheModelBothWays) {
    model->account().presentBackendSignIn();
    ASSERT_TRUE(window->signInDialog());
    part<QAbstractButton>("signInClose")->click();
    QApplication::processEvents();
    EXPECT_FALSE(model->account().signInDialogIsShown());

    model->account().presentBackendSignIn();
    ASSERT_TRUE(window->signInDialog());
    model->account().setSignInDialogIsShown(false); // as after a successful sign-in
    QApplication::processEvents();
    EXPECT_TRUE(!window->signInDialog() || !window->signInDialog()->isVisible());
}

} // namespace
} // namespace tavren::test
