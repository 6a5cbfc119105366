#include "account/supabaseauthclient.h"

#include "account/authtestsupport.h"
#include "account/backendtextactionclient.h"
#include "account/supabaseautherror.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace tavren {
namespace {

using json = nlohmann::json;
using test::AuthHarness;
using namespace std::chrono_literals;
using Kind = SupabaseAuthError::Kind;

bool isAuth(const Result<std::string>& result, Kind kind) {
    return !result.ok() && isAuthError(result.error(), kind);
}

class ValidAccessTokenTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.server.isListening()); }

    void answerRefresh(int status, const json& body) {
        h.server.respond("POST", test::kTokenPath, status, body.dump());
    }
    AuthHarness h;
};

TEST_F(ValidAccessTokenTest, NoSessionRequiresSignIn) {
    EXPECT_TRUE(isAuth(h.client.validAccessToken(), Kind::authenticationRequired));
    EXPECT_FALSE(h.client.hasStoredSession());
    EXPECT_EQ(h.server.requestCount(), 0u);
}

TEST_F(ValidAccessTokenTest, RenewsOnlyWhenLessThanTwoMinutesAreLeft) {
    struct Case {
        double secondsLeft;
        bool renews;
    };
    // A stored expiry further out than any token lives is taken as wrong.
    const std::vector<Case> cases = {{120, false}, {3600, false}, {119, true},
                                     {0, true},    {-500, true},  {30 * 24 * 3600, true}};
    answerRefresh(200, {{"access_token", "new-access"}, {"refresh_token", "new-refresh"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsLeft);
        h.storedSession(c.secondsLeft, "old-refresh");
        const auto before = h.server.requestCount();
        const auto token = h.client.validAccessToken();
        ASSERT_TRUE(token.ok()) << token.error().localizedDescription;
        EXPECT_EQ(*token, c.renews ? "new-access" : "old-access");
        EXPECT_EQ(h.server.requestCount() - before, c.renews ? 1u : 0u);
    }
}

TEST_F(ValidAccessTokenTest, RefreshSendsTheStoredTokenAndStoresOnlyWhatTheAnswerCarries) {
    h.storedSession(60, "old-refresh");
    answerRefresh(200, {{"access_token", "new-access"}, {"expires_in", 0}});
    ASSERT_EQ(*h.client.validAccessToken(), "new-access");

    const auto request = h.server.requests().at(0);
    EXPECT_EQ(request.target, "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(json::parse(request.body), (json{{"refresh_token", "old-refresh"}}));
    // Nothing is carried over from the old session.
    const SupabaseSession expected{"new-access", std::nullopt, h.clock.now(),
                                   std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(h.store.load(), expected);
}

TEST_F(ValidAccessTokenTest, ADueSessionThatCannotBeRenewedIsDeletedAndObserversHear) {
    for (const std::optional<std::string>& refresh :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        h.storedSession(60, refresh);
        std::vector<SupabaseSessionChange> changes;
        const int id = h.store.addObserver([&](const auto& change) { changes.push_back(change); });
        EXPECT_TRUE(isAuth(h.client.validAccessToken(), Kind::authenticationRequired));
        h.store.removeObserver(id);
        EXPECT_EQ(h.store.load(), std::nullopt);
        EXPECT_EQ(changes, std::vector<SupabaseSessionChange>{SupabaseSessionChange{}});
    }
    EXPECT_EQ(h.server.requestCount(), 0u);
}

TEST_F(ValidAccessTokenTest, ARefreshTokenRejectedForGoodEndsTheSession) {
    struct Case {
        int status;
        std::string body;
        bool rejectedForGood;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})", true,
         Kind::authenticationRequired},
        {401, R"({"message":"Unauthorized"})", true, Kind::authenticationRequired},
        {500, R"({"message":"Database unavailable"})", false, Kind::requestFailed},
        {429, "", false, Kind::requestFailed},
        {200, "not json", false, Kind::invalidResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const auto stored = h.storedSession(60, "old-refresh");
        h.server.respond("POST", test::kTokenPath, c.status, c.body);
        bool removedSeen = false;
        const int id = h.store.addObserver(
            [&](const auto& change) { removedSeen = removedSeen || !change.signedIn; });
        EXPECT_TRUE(isAuth(h.client.validAccessToken(), c.kind));
        h.store.removeObserver(id);
        EXPECT_EQ(h.store.load(), c.rejectedForGood ? std::nullopt : std::optional(stored));
        EXPECT_EQ(removedSeen, c.rejectedForGood);
    }
}

TEST_F(ValidAccessTokenTest, ConcurrentCallersShareOneRefresh) {
    h.storedSession(10, "old-refresh");
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> grants = 0;
    h.server.on("POST", test::kTokenPath,
                [&, released](const httplib::Request&, httplib::Response& response) {
                    ++grants;
                    released.wait_for(5s);
                    response.set_content(
                        R"({"access_token":"new-access","refresh_token":"new-refresh"})",
                        "application/json");
                });
    std::vector<std::future<Result<std::string>>> callers;
    for (int i = 0; i < 8; ++i)
        callers.push_back(
            std::async(std::launch::async, [&] { return h.client.validAccessToken(); }));
    ASSERT_TRUE(h.server.waitForRequests(1, 5s));
    release.set_value();
    for (auto& caller : callers) {
        const auto token = caller.get();
        ASSERT_TRUE(token.ok()) << token.error().localizedDescription;
        EXPECT_EQ(*token, "new-access");
    }
    EXPECT_EQ(grants.load(), 1);
    EXPECT_EQ(h.store.load()->refreshToken, "new-refresh");
}

TEST_F(ValidAccessTokenTest, ACancelledCallerGetsACancellationAndTheRefreshStillLands) {
    h.storedSession(10, "old-refresh");
    std::promise<void> release;
    auto released = release.get_future().share();
    h.server.on("POST", test::kTokenPath,
                [released](const httplib::Request&, httplib::Response& response) {
                    released.wait_for(5s);
                    response.set_content(R"({"access_token":"new-access"})", "application/json");
                });
    std::stop_source stop;
    auto caller =
        std::async(std::launch::async, [&] { return h.client.validAccessToken(stop.get_token()); });
    ASSERT_TRUE(h.server.waitForRequests(1, 5s));
    stop.request_stop();
    const auto token = caller.get();
    ASSERT_FALSE(token.ok());
    EXPECT_TRUE(token.error().isCancellation());
    EXPECT_FALSE(SupabaseAuthError::from(token.error()));

    release.set_value();
    // The renewal's rotated refresh token must not be lost: the next caller gets its result.
    const auto next = h.client.validAccessToken();
    ASSERT_TRUE(next.ok());
    EXPECT_EQ(*next, "new-access");
    EXPECT_EQ(h.server.requestCount(), 1u);
}

// A sign-out or a sign-in to another account made while a renewal is on its way stays: the
// renewed session of the account the user left is dropped, and no text action is signed with it.
TEST_F(ValidAccessTokenTest, ASessionChangedDuringARefreshIsNotUndoneByItsAnswer) {
    struct Case {
        const char* name;
        std::optional<SupabaseSession>
            meanwhile;                    // stored while the refresh is held; none: sign-out
        std::optional<std::string> token; // none: authentication required
    };
    const SupabaseSession other{
        "other-access", "other-refresh",     expiryTime(h.clock.now(), 3600),
        "user-2",       "grace@example.com", "Grace"};
    const std::vector<Case> cases = {
        {"sign-out", std::nullopt, std::nullopt},
        {"sign-in to another account", other, "other-access"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.storedSession(10, "old-refresh");
        std::promise<void> release;
        auto released = release.get_future().share();
        h.server.on(
            "POST", test::kTokenPath,
            [released](const httplib::Request&, httplib::Response& response) {
                released.wait_for(5s);
                response.set_content(
                    R"({"access_token":"renewed-access","refresh_token":"renewed-refresh"})",
                    "application/json");
            });
        const auto before = h.server.requestCount();
        auto caller = std::async(std::launch::async, [&] { return h.client.validAccessToken(); });
        ASSERT_TRUE(h.server.waitForRequests(before + 1, 5s));
        if (c.meanwhile) {
            ASSERT_TRUE(h.store.save(*c.meanwhile).ok());
        } else {
            ASSERT_TRUE(h.store.remove().ok());
        }
        release.set_value();

        const auto token = caller.get();
        if (c.token) {
            ASSERT_TRUE(token.ok()) << token.error().localizedDescription;
            EXPECT_EQ(*token, *c.token);
        } else {
            EXPECT_TRUE(isAuth(token, Kind::authenticationRequired));
        }
        EXPECT_EQ(h.store.load(), c.meanwhile);
    }
}

TEST_F(ValidAccessTokenTest, NoConnectionKeepsTheSession) {
    const auto stored = h.storedSession(10, "old-refresh");
    h.server.stop();
    EXPECT_TRUE(isAuth(h.client.validAccessToken(), Kind::networkUnavailable));
    EXPECT_EQ(h.store.load(), stored);
}

} // namespace
} // namespace tavren

namespace tavren {
namespace {

// The whole road of a text action when the refresh token was revoked: the session goes, the
// request is sent anonymously, and the backend's 401 becomes "authentication required", which
// offers sign-in, instead of an endless "request failed".
TEST_F(ValidAccessTokenTest, ARevokedRefreshTokenEndsInASignInOfferForTextActions) {
    h.storedSession(10, "revoked-refresh");
    h.server.respond("POST", test::kTokenPath, 400,
                     R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})");
    h.server.respond("POST", "/functions/v1/text-action", 401, R"({"error":{"message":"JWT"}})");
    BackendTextActionClient textActions(h.http, h.client, h.server.baseUrl());

    const auto result = textActions.performTextAction({"translate", "Hallo", "French", {}});
    ASSERT_FALSE(result.ok());
    ASSERT_TRUE(result.error().actionError);
    EXPECT_EQ(result.error().actionError->kind, TextActionError::Kind::authenticationRequired);
    EXPECT_FALSE(h.server.requests().back().hasHeader("authorization"));
    EXPECT_FALSE(h.client.hasStoredSession());
}

// A keyring stuck at an unlock prompt: the action's check for a stored session waits on it,
// and a stop request must end that wait, or the cancelled action blocks the next one.
TEST_F(ValidAccessTokenTest, ATextActionCancelledWhileTheKeyringHangsIsACancellation) {
    h.storedSession(3600, "refresh");
    h.secrets.setHangs(true);
    BackendTextActionClient textActions(h.http, h.client, h.server.baseUrl());
    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] {
        return textActions.performTextAction({"translate", "Hallo", "French", {}},
                                             stop.get_token());
    });
    for (int i = 0; i < 500 && h.secrets.waitingCalls() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(h.secrets.waitingCalls(), 1);
    stop.request_stop();
    const bool ended = call.wait_for(5s) == std::future_status::ready;
    h.secrets.setHangs(false); // lets a call that ignored the stop finish
    ASSERT_TRUE(ended) << "the stop request did not end the keyring wait";
    const auto result = call.get();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().error.isCancellation());
    EXPECT_EQ(h.server.requestCount(), 0u);
}

TEST_F(ValidAccessTokenTest, ATextActionCancelledDuringRefreshIsACancellation) {
    h.storedSession(10, "old-refresh");
    std::promise<void> release;
    auto released = release.get_future().share();
    h.server.on("POST", test::kTokenPath,
                [released](const httplib::Request&, httplib::Response&) { released.wait_for(5s); });
    BackendTextActionClient textActions(h.http, h.client, h.server.baseUrl());
    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] {
        return textActions.performTextAction({"translate", "Hallo", "French", {}},
                                             stop.get_token());
    });
    ASSERT_TRUE(h.server.waitForRequests(1, 5s));
    stop.request_stop();
    const auto result = call.get();
    release.set_value();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().error.isCancellation());
    EXPECT_FALSE(result.error().actionError);
}

} // namespace
} // namespace tavren
