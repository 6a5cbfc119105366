#include "account/supabasesession.h"
#include "app/account/accountmodel.h"
#include "app/appmodelharness.h"
#include "core/clock.h"
#include "core/l10ntable.h"
#include "core/manualscheduler.h"
#include "ui/account/accountsettingspage.h"
#include "ui/account/signindialog.h"
#include "ui/kit/placeholdertexteditor.h"
#include "ui/kit/settingskit.h"
#include "ui/support/contactsupportpage.h"
#include "ui/window/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// The Account page, the sign-in dialog and the Contact support page offscreen: what they show
// for plain state, and that every gesture reaches the host.

namespace tavren::test {
namespace {

// The page over the account model on fakes: the keyring in memory, the worker run by hand. A
// signed-in account comes from a stored session with the hints an earlier run left.
class AccountSettingsPageTest : public ::testing::Test {
protected:
    void start(bool signedIn, std::optional<std::string> name = std::nullopt,
               std::optional<std::string> email = std::nullopt) {
        if (name) {
            ASSERT_TRUE(harness.defaults.setValue(AccountModel::kAccountDisplayNameHintKey, *name));
        }
        if (email) {
            ASSERT_TRUE(harness.defaults.setValue(AccountModel::kAccountEmailHintKey, *email));
        }
        if (signedIn) {
            SupabaseSession session;
            session.accessToken = "access";
            session.userID = "user-1";
            ASSERT_TRUE(harness.sessionStore.save(session));
        }
        model = &harness.startedModel();
        harness.authSession.pending.front()(SupabaseSessionChange{
            signedIn, signedIn ? std::optional<std::string>("user-1") : std::nullopt});
        drain();
    }
    void drain() {
        while (harness.accountWorker.runPending() + harness.mainQueue.runPending() > 0) {
        }
        QApplication::processEvents();
    }
    void confirmSignOut(AccountSettingsPage& page) {
        page.actionButton()->click();
        ASSERT_TRUE(page.signOutConfirmation());
        page.signOutConfirmation()
            ->findChild<QPushButton*>(QStringLiteral("signOutConfirm"))
            ->click();
        drain();
    }

    EnglishTable english;
    AppModelHarness harness{directBuild()};
    AppModel* model = nullptr;
};

// What the row shows for the model's account; texts from the model as plain text.
TEST_F(AccountSettingsPageTest, RowTexts) {
    struct Case {
        bool signedIn;
        std::optional<std::string> name;
        std::optional<std::string> email;
        const char* title;
        const char* subtitle;
        const char* button;
    };
    const Case cases[] = {
        {false, std::nullopt, std::nullopt, "Not signed in",
         "Sign in to translate and restyle text with AI actions.", "Sign In"},
        {true, "<i>Ada</i>", "ada@example.com", "<i>Ada</i>", "ada@example.com", "Sign Out"},
        {true, std::nullopt, "ada@example.com", "ada@example.com", "ada@example.com", "Sign Out"},
        {true, "   ", " ada@example.com ", "ada@example.com", " ada@example.com ", "Sign Out"},
        {true, std::nullopt, std::nullopt, "Signed In", "Signed in", "Sign Out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        harness.model.reset();
        harness.authSession.pending.clear();
        static_cast<void>(harness.defaults.removeValue(AccountModel::kAccountDisplayNameHintKey));
        static_cast<void>(harness.defaults.removeValue(AccountModel::kAccountEmailHintKey));
        start(c.signedIn, c.name, c.email);
        AccountSettingsPage page(model->account(), true);
        EXPECT_EQ(page.titleLabel()->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(page.subtitleLabel()->text(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(page.actionButton()->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(page.actionButton()->accessibleName(), QString::fromUtf8(c.button));
    }
}

// The row's title and subtitle are one block: stacked 2 apart and centred in the 56-high row
// together, not pushed to its top and bottom.
TEST_F(AccountSettingsPageTest, TitleAndSubtitleAreStackedInTheRowsMiddle) {
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn);
        harness.model.reset();
        harness.authSession.pending.clear();
        start(signedIn, "Ada", "ada@example.com");
        AccountSettingsPage page(model->account(), true);
        page.resize(760, 360);
        page.show();
        QApplication::processEvents();
        const QRect title = page.titleLabel()->geometry();
        const QRect subtitle = page.subtitleLabel()->geometry();
        const QWidget* row = page.titleLabel()->parentWidget();
        ASSERT_EQ(row->height(), 56);
        EXPECT_EQ(subtitle.top() - title.bottom() - 1, 2);
        const int above = title.top();
        const int below = row->height() - 1 - subtitle.bottom();
        EXPECT_LE(std::abs(above - below), 1) << above << " above, " << below << " below";
    }
}

TEST_F(AccountSettingsPageTest, SignInOpensTheDialog) {
    start(false);
    AccountSettingsPage page(model->account(), true);
    page.show();
    page.actionButton()->click();
    EXPECT_TRUE(model->account().signInDialogIsShown());
    EXPECT_FALSE(page.signOutConfirmation());
}

TEST_F(AccountSettingsPageTest, CancelKeepsTheAccountAndConfirmSignsOut) {
    start(true, "Ada", "ada@example.com");
    AccountSettingsPage page(model->account(), true);
    page.show();

    page.actionButton()->click();
    ASSERT_TRUE(page.signOutConfirmation());
    page.signOutConfirmation()->findChild<QPushButton*>(QStringLiteral("signOutCancel"))->click();
    drain();
    EXPECT_TRUE(model->account().backendAccountIsSignedIn());
    EXPECT_TRUE(harness.sessionStore.load().has_value());
    EXPECT_EQ(page.titleLabel()->text(), QStringLiteral("Ada"));

    confirmSignOut(page);
    EXPECT_FALSE(model->account().backendAccountIsSignedIn());
    EXPECT_FALSE(harness.sessionStore.load().has_value());
    EXPECT_EQ(page.titleLabel()->text(), QStringLiteral("Not signed in"));
    EXPECT_EQ(page.actionButton()->text(), QStringLiteral("Sign In"));
    EXPECT_FALSE(page.signOutFailure());
}

TEST_F(AccountSettingsPageTest, ARefusedSignOutShowsTheKeyringErrorAndStaysSignedIn) {
    start(true, "Ada", "ada@example.com");
    AccountSettingsPage page(model->account(), true);
    page.show();
    harness.secrets.failNextRemove();

    confirmSignOut(page);
    EXPECT_TRUE(model->account().backendAccountIsSignedIn());
    EXPECT_EQ(page.actionButton()->text(), QStringLiteral("Sign Out"));
    ASSERT_TRUE(page.signOutFailure());
    ASSERT_TRUE(model->account().backendAccountErrorMessage());
    EXPECT_EQ(page.signOutFailure()->textFormat(), Qt::PlainText);
    EXPECT_EQ(page.signOutFailure()->text().toStdString(),
              *model->account().backendAccountErrorMessage());
}

TEST_F(AccountSettingsPageTest, ABuildWithoutAccountsShowsTheHeaderAlone) {
    start(true, "Ada", "ada@example.com");
    AccountSettingsPage page(model->account(), false);
    EXPECT_FALSE(page.section());
    EXPECT_FALSE(page.actionButton());
    EXPECT_FALSE(page.row());
}

TEST(GoogleGMarkTest, StrokeAndRadiusFollowTheFrame) {
    struct Case {
        QSizeF size;
        double stroke;
        double radius;
    };
    const Case cases[] = {
        {{18, 18}, 3.24, 7.38},
        {{36, 18}, 3.24, 16.38}, // the smaller side sets the stroke, the width the radius
        {{18, 36}, 3.24, 7.38},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(GoogleGMark::strokeWidth(c.size), c.stroke, 1e-9);
        EXPECT_NEAR(GoogleGMark::ringRadius(c.size), c.radius, 1e-9);
    }
}

TEST(SignInDialogWidgetTest, StatusLineAndButtonsFollowTheState) {
    EnglishTable english;
    int google = 0;
    int apple = 0;
    int dismissals = 0;
    SignInDialog dialog({[&] { ++google; }, [&] { ++apple; }, nullptr, [&] { ++dismissals; }});
    dialog.present();
    struct Case {
        bool working;
        std::optional<std::string> error;
        bool buttonsEnabled;
        bool capsule;
        QString errorText;
    };
    const Case cases[] = {
        {false, std::nullopt, true, false, {}},
        {true, std::nullopt, false, true, {}},
        {true, "Refused", false, true, {}},
        {false, "<b>Refused</b>", true, false, QStringLiteral("<b>Refused</b>")},
    };
    for (const Case& c : cases) {
        dialog.setAccountState(false, c.working, c.error);
        EXPECT_EQ(dialog.googleButton()->isEnabled(), c.buttonsEnabled);
        EXPECT_EQ(dialog.appleButton()->isEnabled(), c.buttonsEnabled);
        EXPECT_EQ(dialog.workingCapsule()->isVisible(), c.capsule);
        EXPECT_EQ(dialog.errorLabel()->isVisible(), !c.errorText.isEmpty());
        EXPECT_EQ(dialog.errorLabel()->text(), c.errorText);
    }
    dialog.googleButton()->click();
    dialog.appleButton()->click();
    EXPECT_EQ(google, 1);
    EXPECT_EQ(apple, 1);

    dialog.setAccountState(true, false, std::nullopt);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dismissals, 1);
}

// Vertical stripes of two vivid colours: whatever lets them through is see-through.
class Stripes final : public QWidget {
public:
    using QWidget::QWidget;
    static constexpr int kWidth = 20;
    static QColor colour(int x) { return (x / kWidth) % 2 ? QColor(Qt::red) : QColor(Qt::green); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int x = 0; x < width(); x += kWidth)
            painter.fillRect(QRect(x, 0, kWidth, height()), colour(x));
    }
};

int channelDistance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// The toast covers what lies below with the window's material, casts its shadow, and comes with
// a fade from 0.92 of its size and goes with a fade to 0.96, hidden only once it has gone.
TEST(AuthSuccessToastTest, ItsMaterialCoversItsShadowShowsAndItFadesAndScales) {
    EnglishTable english;
    const QPalette light = QApplication::palette();
    for (const QPalette& colours : {light, MainWindow::paletteFor(AppAppearance::dark, light)}) {
        SCOPED_TRACE(colours.color(QPalette::Window).name().toStdString());
        Stripes backdrop;
        backdrop.setPalette(colours);
        AuthSuccessToast toast(&backdrop);
        backdrop.resize(toast.width(), toast.height() + 60);
        backdrop.show();
        EXPECT_FALSE(toast.isVisible());

        toast.setShown(true);
        EXPECT_TRUE(toast.isVisible());
        EXPECT_DOUBLE_EQ(toast.drawnOpacity(), 0.0);
        EXPECT_DOUBLE_EQ(toast.drawnScale(), 0.92);
        const QRect card = toast.cardRect();
        const QPoint middle = card.center();
        QImage image = backdrop.grab().toImage();
        EXPECT_EQ(image.pixelColor(middle), Stripes::colour(middle.x())) << "it fades in";

        toast.finishAnimation();
        EXPECT_DOUBLE_EQ(toast.drawnOpacity(), 1.0);
        EXPECT_DOUBLE_EQ(toast.drawnScale(), 1.0);
        EXPECT_DOUBLE_EQ(toast.checkmarkProgress(), 1.0);
        image = backdrop.grab().toImage();
        // Right of the title, over a red and a green stripe: the same material colour.
        const int y = middle.y();
        const int stripe = (card.right() - 50) / Stripes::kWidth;
        const QPoint overOne(stripe * Stripes::kWidth + Stripes::kWidth / 2, y);
        const QPoint overOther(overOne.x() + Stripes::kWidth, y);
        ASSERT_NE(Stripes::colour(overOne.x()), Stripes::colour(overOther.x()));
        EXPECT_LE(channelDistance(image.pixelColor(overOne), image.pixelColor(overOther)), 10)
            << "nothing of the stripes shows through";
        // Below the card, against the same stripe further down: the shadow darkens it.
        const QPoint underCard(middle.x(), card.bottom() + 10);
        const QPoint farBelow(middle.x(), backdrop.height() - 5);
        EXPECT_GE(image.pixelColor(farBelow).lightness() - image.pixelColor(underCard).lightness(),
                  8)
            << "the shadow";

        toast.setShown(false);
        EXPECT_FALSE(toast.isShown());
        EXPECT_TRUE(toast.isVisible()) << "it fades out first";
        EXPECT_LE(toast.drawnScale(), 1.0);
        EXPECT_GE(toast.drawnScale(), 0.96);
        toast.finishAnimation();
        EXPECT_FALSE(toast.isVisible());
        EXPECT_DOUBLE_EQ(toast.drawnScale(), 0.96);
    }
}

class ContactSupportPageTest : public ::testing::Test {
protected:
    SupportPageController::Actions actions() {
        return {[this](const std::string& message, bool attaches,
                       const std::function<void(Status)>& done) {
                    sent.emplace_back(message, attaches);
                    if (fails)
                        done(Error{"SupportContactError", "emailClientUnavailable",
                                   "No e-mail app could be opened.", false});
                    else
                        done(Status());
                },
                [this]() -> Status {
                    ++copies;
                    return Status();
                },
                [this](const std::function<void(const Error&)>&,
                       const std::function<void(const std::string&)>& onSaved) {
                    if (savedTo)
                        onSaved(*savedTo);
                }};
    }

    EnglishTable english;
    ManualClock clock;
    ManualScheduler queue{clock};
    std::vector<std::pair<std::string, bool>> sent;
    int copies = 0;
    bool fails = false;
    std::optional<std::string> savedTo;
};

// The subtitle under the check box belongs to its label: a click on it turns the box, as one on
// the box's own title does.
TEST_F(ContactSupportPageTest, AClickOnTheAttachLogsSubtitleTurnsTheBox) {
    ContactSupportPage page(actions(), "help@tavren.example", queue);
    page.resize(800, 700);
    page.show();
    QLabel* subtitle = page.findChild<QLabel*>(QStringLiteral("contactAttachLogsSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    ASSERT_TRUE(page.attachLogsBox()->isChecked());
    QTest::mouseClick(subtitle, Qt::LeftButton, {}, subtitle->rect().center());
    EXPECT_FALSE(page.attachLogsBox()->isChecked());
    EXPECT_FALSE(page.controller().attachesLogs());
    QTest::mouseClick(subtitle, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_TRUE(page.attachLogsBox()->isChecked());
    EXPECT_TRUE(page.controller().attachesLogs());
    QTest::mouseClick(subtitle, Qt::RightButton, {}, subtitle->rect().center());
    EXPECT_TRUE(page.attachLogsBox()->isChecked()) << "only the primary button clicks";
}

// The send button is its accent body and nothing around it: no dark outline at its edges.
TEST_F(ContactSupportPageTest, TheSendButtonHasNoOutline) {
    ContactSupportPage page(actions(), "help@tavren.example", queue);
    page.resize(800, 700);
    page.show();
    QApplication::processEvents();
    const QImage image = page.sendButton()->grab().toImage();
    const int middle = 22;
    const int inside = image.pixelColor(12, middle).lightness(); // left of the mark
    // The body spans x 4 .. width - 5 and y 0 .. 43.
    for (QPoint edge : {QPoint(4, middle), QPoint(image.width() - 5, middle), QPoint(60, 0)}) {
        SCOPED_TRACE(edge.x());
        EXPECT_NEAR(image.pixelColor(edge).lightness(), inside, 20);
    }
}

TEST_F(ContactSupportPageTest, SendsTheTypedMessageAndShowsAFailureInTheAlert) {
    fails = true;
    ContactSupportPage page(actions(), "help@tavren.example", queue);
    page.resize(800, 700);
    page.show();
    EXPECT_TRUE(page.attachLogsBox()->isChecked());
    QTest::keyClicks(page.messageEditor()->editor(), QStringLiteral("It broke"));
    page.attachLogsBox()->click();
    page.sendButton()->click();
    EXPECT_TRUE(page.sendButton()->isWorking());
    EXPECT_FALSE(page.sendButton()->isEnabled());
    page.sendButton()->click();
    queue.runPending();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(std::string("It broke"), false));
    EXPECT_FALSE(page.sendButton()->isWorking());
    ASSERT_TRUE(page.errorAlert());
    EXPECT_EQ(page.errorAlert()->text(), QStringLiteral("No e-mail app could be opened."));
    EXPECT_EQ(page.messageEditor()->text(), QStringLiteral("It broke"));

    page.errorAlert()->reject();
    QApplication::processEvents();
    EXPECT_FALSE(page.controller().errorMessage());
}

TEST_F(ContactSupportPageTest, CopyShowsItsMarkerAndComingBackStartsAfresh) {
    ContactSupportPage page(actions(), "help@tavren.example", queue);
    page.show();
    EXPECT_EQ(page.copyAddressLink()->text(), QStringLiteral("Copy help@tavren.example"));
    page.copyAddressLink()->click();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(page.copyAddressLink()->symbol(), "checkmark");
    EXPECT_EQ(page.copyAddressLink()->text(), QStringLiteral("Address copied"));
    queue.advance(SupportPageController::kCopiedMarkerSeconds + 0.001);
    EXPECT_EQ(page.copyAddressLink()->symbol(), "envelope");

    QTest::keyClicks(page.messageEditor()->editor(), QStringLiteral("draft"));
    page.attachLogsBox()->click();
    page.hide();
    page.show();
    EXPECT_EQ(page.messageEditor()->text(), QString());
    EXPECT_TRUE(page.attachLogsBox()->isChecked());
    EXPECT_EQ(page.controller().message(), "");
}

// A saved report is no silent success: a line under the links says where it went, wrapping a
// long path instead of widening the page.
TEST_F(ContactSupportPageTest, ASavedReportSaysWhereItWent) {
    ContactSupportPage page(actions(), "help@tavren.example", queue);
    page.resize(600, 900);
    page.show();
    QLabel* note = page.savedReportNote();
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    page.saveLogsLink()->click(); // cancelled
    EXPECT_FALSE(note->isVisible());

    const std::string path = "/home/ada/a-folder-with-a-rather-long-name/another-long-folder-name/"
                             "Tavren-Diagnostics-2026-12-13T07-25-05Z.txt";
    savedTo = path;
    page.saveLogsLink()->click();
    QApplication::processEvents();
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->accessibleName().toStdString(), "Diagnostic report saved to " + path);
    EXPECT_EQ(note->toolTip().toStdString(), path);
    EXPECT_LE(note->minimumSizeHint().width(), 400);
    EXPECT_LE(note->geometry().right(), page.width());
    EXPECT_FALSE(page.errorAlert());

    page.hide();
    page.show();
    EXPECT_FALSE(note->isVisible());
}

TEST_F(ContactSupportPageTest, ABuildWithoutAnAddressSaysSoInsteadOfOfferingSend) {
    ContactSupportPage page(actions(), std::nullopt, queue);
    page.show();
    EXPECT_FALSE(page.sendButton()->isVisible());
    EXPECT_FALSE(page.copyAddressLink()->isVisible());
    EXPECT_TRUE(page.saveLogsLink()->isVisible());
    EXPECT_TRUE(page.unavailableNote()->isVisible());
    EXPECT_EQ(page.unavailableNote()->text(),
              QStringLiteral("This build of Tavren has no support address."));
}

// The blocks keep their own gaps below each other and stay at the top of a tall window.
TEST_F(ContactSupportPageTest, BlocksFollowTheHeaderAtTheirGaps) {
    ContactSupportPage page(actions(), "help@tavren.example", queue);
    page.resize(800, 1400);
    page.show();
    QApplication::processEvents();
    const auto* title = page.findChild<QLabel*>(QStringLiteral("pageTitle"));
    ASSERT_TRUE(title);
    const QWidget* header = title->parentWidget();
    const QWidget* attach = page.attachLogsBox()->parentWidget();
    const QWidget* message = page.messageEditor()->parentWidget();
    // The action row with the saved report's note below it.
    const QWidget* actions = page.sendButton()->parentWidget()->parentWidget();
    ASSERT_EQ(attach->parentWidget(), header->parentWidget());
    ASSERT_EQ(message->parentWidget(), header->parentWidget());
    ASSERT_EQ(actions->parentWidget(), header->parentWidget());
    const auto gap = [](const QWidget* above, const QWidget* below) {
        return below->geometry().top() - above->geometry().bottom() - 1;
    };
    EXPECT_EQ(header->geometry().top(), 0);
    EXPECT_EQ(gap(header, attach), 8);
    EXPECT_EQ(gap(attach, message), 26);
    EXPECT_EQ(gap(message, actions), 28);
}

TEST_F(ContactSupportPageTest, EveryControlHasAnAccessibleName) {
    ContactSupportPage page(actions(), "help@tavren.example", queue);
    for (QWidget* control : std::initializer_list<QWidget*>{
             page.attachLogsBox(), page.messageEditor()->editor(), page.copyAddressLink(),
             page.saveLogsLink(), page.sendButton()})
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
}

} // namespace
} // namespace tavren::test
