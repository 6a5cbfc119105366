#include "app/account/accountfixture.h"
#include "core/diagnosticlog.h"
#include "core/l10ntable.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tavren::test {
namespace {

using Text = std::optional<std::string>;

std::vector<std::string> authLog() {
    return test::loggedMessages("Diagnostics.Auth");
}

SupabaseSession session(Text userID, Text email, Text name) {
    return SupabaseSession{"access-1",        "refresh-1",      WallTime{},
                           std::move(userID), std::move(email), std::move(name)};
}

class AccountModelTest : public ::testing::Test {
protected:
    void SetUp() override { LogRing::shared().clear(); }

    void storeHints(Text email, Text name) {
        if (email) {
            ASSERT_TRUE(h.defaults.setValue("tavren.backendAccountEmailHint.v1", *email).ok());
        }
        if (name) {
            ASSERT_TRUE(h.defaults.setValue("tavren.backendAccountDisplayNameHint.v1", *name).ok());
        }
    }
    // Answers the model's start-up read with what the keyring holds, as the real probe would.
    void answerStartupRead() {
        ASSERT_EQ(h.authSession.pending.size(), 1u) << "one read of the keyring";
        SupabaseSessionChange stored;
        if (const auto found = h.sessionStore.load())
            stored = {true, found->userID, found->email, found->displayName};
        h.authSession.pending.front()(stored);
    }
    // Runs the account worker and the main queue until neither has work.
    void settle() {
        while (h.accountWorker.runPending() + h.mainQueue.runPending() > 0) {
        }
    }
    AccountModel& signedInModel() {
        EXPECT_TRUE(h.sessionStore.save(session("user-1", "ada@example.com", "Ada")).ok());
        storeHints("ada@example.com", "Ada");
        AccountModel& account = h.startedModel();
        answerStartupRead();
        h.analytics.clear();
        LogRing::shared().clear();
        return account;
    }

    EnglishTable english;
    AccountFixture h;
};

TEST_F(AccountModelTest, TitleAndSubtitleFollowNameEmailAndTheSignedInFlag) {
    struct Case {
        const char* name;
        Text emailHint;
        Text nameHint;
        bool signedIn;
        Text title;
        std::string subtitle;
    };
    const Case cases[] = {
        {"blank name, padded e-mail", " ada@example.com ", "  ", true, "ada@example.com",
         " ada@example.com "},
        {"both blank", " ", "\n", true, std::nullopt, " "},
        {"name wins, no e-mail", std::nullopt, " Ada\n", true, "Ada", "Signed in"},
        {"empty e-mail is its own subtitle", "", std::nullopt, true, std::nullopt, ""},
        {"hints shown while signed out", "ada@example.com", "Ada", false, "Ada",
         "Sign in for AI actions"},
        {"nothing at all", std::nullopt, std::nullopt, false, std::nullopt,
         "Sign in for AI actions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountFixture harness;
        if (c.emailHint) {
            ASSERT_TRUE(
                harness.defaults.setValue("tavren.backendAccountEmailHint.v1", *c.emailHint).ok());
        }
        if (c.nameHint) {
            ASSERT_TRUE(
                harness.defaults.setValue("tavren.backendAccountDisplayNameHint.v1", *c.nameHint)
                    .ok());
        }
        AccountModel& account = harness.makeModel();
        harness.authSession.pending.front()(SupabaseSessionChange{c.signedIn, "u", {}, {}});
        EXPECT_EQ(account.backendAccountTitle(), c.title);
        EXPECT_EQ(account.backendAccountSubtitle(), c.subtitle);
    }
}

// The keyring is read once; start() applies that one answer, whether it came before or after.
TEST_F(AccountModelTest, StartupRestoresTheAccountFromTheOneRead) {
    struct Case {
        const char* name;
        bool sessionStored;
        bool hintsStored;
        bool answerBeforeStart;
        bool signedIn;
        Text email;
        Text displayName;
        std::vector<Text> identified;
    };
    const Case cases[] = {
        {"no session, no hints", false, false, true, false, std::nullopt, std::nullopt, {}},
        {"no session, hints stay shown",
         false,
         true,
         false,
         false,
         "hint@example.com",
         std::nullopt,
         {}},
        {"session fills the account when no hints",
         true,
         false,
         false,
         true,
         "s@example.com",
         "Sam",
         {"user-1"}},
        {"session before start fills the account",
         true,
         false,
         true,
         true,
         "s@example.com",
         "Sam",
         {"user-1"}},
        {"hints win over the session",
         true,
         true,
         true,
         true,
         "hint@example.com",
         std::nullopt,
         {"user-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountFixture harness;
        if (c.sessionStored) {
            ASSERT_TRUE(harness.sessionStore.save(session("user-1", "s@example.com", "Sam")).ok());
        }
        if (c.hintsStored) {
            ASSERT_TRUE(
                harness.defaults
                    .setValue("tavren.backendAccountEmailHint.v1", std::string("hint@example.com"))
                    .ok());
        }
        AccountModel& account = harness.makeModel();
        ASSERT_EQ(harness.authSession.pending.size(), 1u);
        const SupabaseSessionChange stored =
            c.sessionStored ? SupabaseSessionChange{true, "user-1", "s@example.com", "Sam"}
                            : SupabaseSessionChange{};
        if (c.answerBeforeStart)
            harness.authSession.pending.front()(stored);
        account.start();
        harness.mainQueue.runPending();
        if (!c.answerBeforeStart) {
            EXPECT_TRUE(harness.analytics.identified.empty()) << "not before the keyring answers";
            harness.authSession.pending.front()(stored);
        }

        EXPECT_EQ(harness.authSession.pending.size(), 1u) << "start() reads nothing again";
        EXPECT_EQ(account.backendAccountIsSignedIn(), c.signedIn);
        EXPECT_EQ(account.backendAccountEmail(), c.email);
        EXPECT_EQ(account.backendAccountDisplayName(), c.displayName);
        EXPECT_EQ(harness.defaults.stringValue("tavren.backendAccountEmailHint.v1"), c.email);
        EXPECT_EQ(harness.defaults.stringValue("tavren.backendAccountDisplayNameHint.v1"),
                  c.displayName);
        EXPECT_EQ(harness.analytics.identified, c.identified);
        for (const auto& properties : harness.analytics.identifiedProperties)
            EXPECT_EQ(properties, (AnalyticsProperties{{"signed_in", true}}));
        EXPECT_EQ(harness.analytics.resets, 0);
    }
}

TEST_F(AccountModelTest, PresentingTheDialogClearsTheErrorAndReportsIt) {
    AccountModel& account = signedInModel();
    h.secrets.failNextRemove("locked");
    account.signOutFromBackend();
    settle();
    ASSERT_TRUE(account.backendAccountErrorMessage());

    account.presentBackendSignIn();

    EXPECT_EQ(account.backendAccountErrorMessage(), std::nullopt);
    EXPECT_TRUE(account.signInDialogIsShown());
    EXPECT_EQ(h.analytics.names(), std::vector<std::string>{"auth_sheet_shown"});
    EXPECT_EQ(authLog().back(), "auth sheet shown signedIn=true");
}

TEST_F(AccountModelTest, SignOutRemovesTheSessionHintsAndIdentity) {
    struct Case {
        const char* name;
        bool sessionStored;
        std::string startedLine;
    };
    const Case cases[] = {
        {"with a session", true, "sign out started userID=user-1"},
        {"without a session", false, "sign out started userID=none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        AccountFixture harness;
        if (c.sessionStored) {
            ASSERT_TRUE(harness.sessionStore.save(session("user-1", "a@example.com", "A")).ok());
        }
        ASSERT_TRUE(harness.defaults
                        .setValue("tavren.backendAccountEmailHint.v1", std::string("a@example.com"))
                        .ok());
        AccountModel& account = harness.startedModel();
        harness.authSession.pending.front()(
            SupabaseSessionChange{c.sessionStored, "user-1", "a@example.com", "A"});
        harness.analytics.clear();
        account.setSignInDialogIsShown(true);

        account.signOutFromBackend();
        EXPECT_EQ(harness.analytics.resets, 0) << "nothing before the keyring has answered";
        while (harness.accountWorker.runPending() + harness.mainQueue.runPending() > 0) {
        }

        EXPECT_FALSE(harness.sessionStore.load());
        EXPECT_FALSE(account.backendAccountIsSignedIn());
        EXPECT_EQ(account.backendAccountEmail(), std::nullopt);
        EXPECT_EQ(account.backendAccountDisplayName(), std::nullopt);
        EXPECT_FALSE(harness.defaults.contains("tavren.backendAccountEmailHint.v1"));
        EXPECT_FALSE(harness.defaults.contains("tavren.backendAccountDisplayNameHint.v1"));
        EXPECT_EQ(account.backendAccountErrorMessage(), std::nullopt);
        EXPECT_TRUE(account.signInDialogIsShown()) << "sign-out leaves the dialog alone";
        EXPECT_EQ(harness.analytics.calls,
                  (std::vector<std::string>{"reset", "track auth_signed_out"}));
        EXPECT_EQ(harness.analytics.events[0].properties, AnalyticsProperties{});
        EXPECT_EQ(authLog(), (std::vector<std::string>{c.startedLine, "sign out completed"}));
    }
}

// A keyring that refuses the removal keeps the session, which would come back at the next start:
// the account must not claim to be signed out.
TEST_F(AccountModelTest, ASignOutTheKeyringRefusesKeepsTheAccountAndShowsWhy) {
    AccountModel& account = signedInModel();
    h.secrets.failNextRemove("locked");

    account.signOutFromBackend();
    settle();

    ASSERT_TRUE(h.sessionStore.load());
    EXPECT_TRUE(account.backendAccountIsSignedIn());
    EXPECT_EQ(account.backendAccountEmail(), std::optional<std::string>("ada@example.com"));
    EXPECT_TRUE(h.defaults.contains("tavren.backendAccountEmailHint.v1"));
    ASSERT_TRUE(account.backendAccountErrorMessage());
    EXPECT_FALSE(account.backendAccountErrorMessage()->empty());
    EXPECT_EQ(h.analytics.resets, 0);
    EXPECT_TRUE(h.analytics.events.empty());
    const auto lines = authLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "sign out started userID=user-1");
    EXPECT_TRUE(lines[1].starts_with("sign out failed reason=")) << lines[1];

    // Once the keyring lets go, signing out works.
    account.signOutFromBackend();
    settle();
    EXPECT_FALSE(account.backendAccountIsSignedIn());
    EXPECT_EQ(account.backendAccountErrorMessage(), std::nullopt);
}

// A renewal the service refuses for good deletes the session on the text-action path, far from
// the model: the account follows the store instead of showing signed in without a session.
TEST_F(AccountModelTest, TheAccountFollowsTheStoreWhenTheSessionEndsElsewhere) {
    ASSERT_TRUE(h.sessionStore
                    .save(SupabaseSession{"access-1", "refresh-1", h.clock.now(), "user-1",
                                          "ada@example.com", "Ada"})
                    .ok());
    AccountModel& account = h.startedModel();
    answerStartupRead();
    ASSERT_TRUE(account.backendAccountIsSignedIn());
    QSignalSpy changes(&account, &AccountModel::backendAccountIsSignedInChanged);
    h.http.enqueue(FakeHttpClient::reply(400, R"({"error_description":"Invalid Refresh Token"})"));

    const auto token = h.authClient.validAccessToken(); // as the text-action client asks
    ASSERT_FALSE(token.ok());
    ASSERT_FALSE(h.sessionStore.load());
    h.mainQueue.runPending();

    EXPECT_FALSE(account.backendAccountIsSignedIn());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(account.backendAccountTitle(), std::optional<std::string>("Ada"));
    EXPECT_EQ(account.backendAccountSubtitle(), "Sign in for AI actions");

    // A session stored later (any sign-in) shows the account signed in again.
    ASSERT_TRUE(h.sessionStore.save(session("user-2", {}, {})).ok());
    h.mainQueue.runPending();
    EXPECT_TRUE(account.backendAccountIsSignedIn());
}

// A change the store reports before the slow start-up read answers is newer than that answer.
TEST_F(AccountModelTest, ALateStartupReadDoesNotUndoANewerChange) {
    AccountModel& account = h.startedModel();
    ASSERT_TRUE(h.sessionStore.save(session("user-3", "n@example.com", {})).ok());
    h.mainQueue.runPending();
    ASSERT_TRUE(account.backendAccountIsSignedIn());

    h.authSession.pending.front()(SupabaseSessionChange{}); // read before the save

    EXPECT_TRUE(account.backendAccountIsSignedIn());
    EXPECT_TRUE(h.analytics.identified.empty());
}

} // namespace
} // namespace tavren::test
