#include "account/supabaseauthclient.h"

#include "account/applesignin.h"
#include "account/authtestsupport.h"
#include "account/supabaseautherror.h"
#include "account/supabaseauthresponse.h"
#include "core/l10n.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

namespace tavren {
namespace {

using json = nlohmann::json;
using test::AuthHarness;
using test::makeToken;
using namespace std::chrono_literals;

using Kind = SupabaseAuthError::Kind;

std::optional<SupabaseAuthError> authError(const Error& error) {
    return SupabaseAuthError::from(error);
}

class SupabaseAuthClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.server.isListening()); }
    AuthHarness h;
};

TEST_F(SupabaseAuthClientTest, IdTokenGrantSendsTheCredentialAndStoresTheSession) {
    h.answerGrants(200, {{"access_token", "new-access"},
                         {"refresh_token", "new-refresh"},
                         {"expires_in", 1800},
                         {"token_type", "bearer"},
                         {"user",
                          {{"id", "user-9"},
                           {"email", "grace@example.com"},
                           {"user_metadata", {{"full_name", " Grace Hopper\n"}}}}}});
    const NativeAppleSignInCredential credential{"apple-id-token", "raw-nonce", "x@example.com",
                                                 "X"};
    const auto session = h.client.signInWithApple(credential);
    ASSERT_TRUE(session.ok()) << session.error().localizedDescription;

    const SupabaseSession expected{
        "new-access", "new-refresh",       expiryTime(h.clock.now(), 1800),
        "user-9",     "grace@example.com", "Grace Hopper"};
    EXPECT_EQ(*session, expected);
    EXPECT_EQ(h.store.load(), expected);

    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/auth/v1/token?grant_type=id_token");
    EXPECT_EQ(requests[0].header("apikey"), test::kAnonKey);
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_FALSE(requests[0].hasHeader("authorization"));
    EXPECT_EQ(
        json::parse(requests[0].body),
        (json{{"provider", "apple"}, {"id_token", "apple-id-token"}, {"nonce", "raw-nonce"}}));
}

TEST_F(SupabaseAuthClientTest, AccountFieldsComeFromTheTokenPayloadWhenTheResponseHasNone) {
    const auto token = makeToken(
        {{"sub", "user-7"}, {"email", "ada@example.com"}, {"user_metadata", {{"name", "Ada"}}}});
    struct Case {
        const char* name;
        std::string accessToken;
        std::optional<std::string> userID, email, displayName;
    };
    const std::vector<Case> cases = {
        {"decodable payload", token, "user-7", "ada@example.com", "Ada"},
        {"leading dot: the empty piece is dropped", "." + token, "user-7", "ada@example.com",
         "Ada"},
        {"middle piece not base64 JSON", "a.%%%.c", std::nullopt, std::nullopt, std::nullopt},
        {"one piece", "opaque", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.answerGrants(200, {{"access_token", c.accessToken}});
        const auto session = h.client.signInWithApple({"id", "nonce", {}, {}});
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(session->expiresAt, expiryTime(h.clock.now(), 3600));
        EXPECT_EQ(session->refreshToken, std::nullopt);
        EXPECT_EQ(session->userID, c.userID);
        EXPECT_EQ(session->email, c.email);
        EXPECT_EQ(session->displayName, c.displayName);
    }
}

TEST_F(SupabaseAuthClientTest, TheCredentialFillsOnlyMissingAccountFields) {
    const NativeAppleSignInCredential credential{"id", "nonce", "apple@example.com", "Apple Name"};
    h.answerGrants(200, {{"access_token", "a"}, {"user", {{"email", ""}}}});
    auto session = h.client.signInWithApple(credential);
    ASSERT_TRUE(session.ok());
    EXPECT_EQ(session->email, ""); // present, even empty, stays
    EXPECT_EQ(session->displayName, "Apple Name");
    EXPECT_EQ(h.store.load()->displayName, "Apple Name");

    h.secrets.failNextSave(); // the first save works, the filled one fails
    h.answerGrants(200, {{"access_token", "b"}});
    const int saves = h.secrets.saveCount();
    session = h.client.signInWithApple(credential);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(h.secrets.saveCount(), saves + 1);
}

TEST_F(SupabaseAuthClientTest, GrantFailuresMapToAuthErrors) {
    struct Case {
        const char* name;
        int status;
        std::string body;
        Kind kind;
        std::string description;
    };
    const auto requestFailedText = L10n::localizedString("auth.error.requestFailed");
    const auto invalid = L10n::localizedString("auth.error.invalidResponse");
    const std::vector<Case> cases = {
        {"message wins", 400, R"({"message":"Bad token","error_description":"other"})",
         Kind::requestFailed, "Bad token"},
        {"error_description", 400, R"({"error":"invalid_grant","error_description":"Expired"})",
         Kind::requestFailed, "Expired"},
        {"not JSON", 400, "<html>oops</html>", Kind::requestFailed, "Bad Request"},
        {"empty message counts", 400, R"({"message":"","error_description":"x"})",
         Kind::requestFailed, requestFailedText},
        {"message of another type", 500, R"({"message":5,"error_description":"x"})",
         Kind::requestFailed, "Internal Server Error"},
        {"401 is an ordinary failure", 401, R"({"message":"No"})", Kind::requestFailed, "No"},
        {"2xx not JSON", 200, "nope", Kind::invalidResponse, invalid},
        {"2xx without access_token", 200, R"({"refresh_token":"r"})", Kind::invalidResponse,
         invalid},
        {"2xx with a fractional lifetime", 200, R"({"access_token":"a","expires_in":1.5})",
         Kind::invalidResponse, invalid},
        {"2xx with a user that is not an object", 200, R"({"access_token":"a","user":"u"})",
         Kind::invalidResponse, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.server.respond("POST", test::kTokenPath, c.status, c.body);
        const auto session = h.client.signInWithApple({"id", "nonce", {}, {}});
        ASSERT_FALSE(session.ok());
        ASSERT_TRUE(authError(session.error()));
        EXPECT_EQ(authError(session.error())->kind, c.kind);
        EXPECT_EQ(session.error().localizedDescription, c.description);
        EXPECT_EQ(h.store.load(), std::nullopt);
    }
}

TEST_F(SupabaseAuthClientTest, AnnouncedLifetimesAreClampedToWhatTheServiceIssues) {
    const std::vector<std::pair<double, double>> cases = {
        {0, 0}, {-50, 0}, {1e12, SupabaseAuthClient::kMaximumLifetimeSeconds}};
    for (const auto& [announced, expected] : cases) {
        SCOPED_TRACE(announced);
        h.answerGrants(200, {{"access_token", "a"}, {"expires_in", announced}});
        const auto session = h.client.signInWithApple({"id", "nonce", {}, {}});
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(session->expiresAt, expiryTime(h.clock.now(), expected));
    }
}

TEST_F(SupabaseAuthClientTest, NoConnectionOrNoAnswerIsNetworkUnavailable) {
    h.server.on("POST", test::kTokenPath,
                [&](const httplib::Request&, httplib::Response&) { h.server.holdUntilStopped(); });
    h.client.setRequestTimeoutSeconds(0.3);
    auto session = h.client.signInWithApple({"id", "nonce", {}, {}});
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(authError(session.error())->kind, Kind::networkUnavailable);

    h.server.stop();
    session = h.client.signInWithApple({"id", "nonce", {}, {}});
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(authError(session.error())->kind, Kind::networkUnavailable);
}

TEST_F(SupabaseAuthClientTest, AStopRequestIsACancellationNotAFailure) {
    std::promise<void> release;
    auto released = release.get_future().share();
    h.server.on("POST", test::kTokenPath,
                [released](const httplib::Request&, httplib::Response&) { released.wait_for(5s); });
    std::stop_source stop;
    auto call = std::async(std::launch::async, [&] {
        return h.client.signInWithApple({"id", "nonce", {}, {}}, stop.get_token());
    });
    ASSERT_TRUE(h.server.waitForRequests(1, 5s));
    stop.request_stop();
    const auto session = call.get();
    release.set_value();
    ASSERT_FALSE(session.ok());
    EXPECT_TRUE(session.error().isCancellation());
}

TEST_F(SupabaseAuthClientTest, AnUnconfiguredBackendSendsNothing) {
    SupabaseAuthClient client(h.http, h.store, SupabaseBackendConfig::make("", ""), h.clock);
    const auto session = client.signInWithApple({"id", "nonce", {}, {}});
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().localizedDescription,
              L10n::localizedString("auth.error.notConfigured"));
    EXPECT_EQ(h.server.requestCount(), 0u);
}

TEST(SupabaseBackendConfigTest, KeepsSchemeHostAndPortOnly) {
    EXPECT_EQ(SupabaseBackendConfig::make("https://abc.example.co/some/path?x=1", "k")->projectURL,
              "https://abc.example.co");
    EXPECT_EQ(SupabaseBackendConfig::make("http://127.0.0.1:5000/", "k")->projectURL,
              "http://127.0.0.1:5000");
    for (const auto* bad : {"", "abc.example.co", "ftp://abc.example.co", "https://"})
        EXPECT_FALSE(SupabaseBackendConfig::make(bad, "k").ok()) << bad;
    EXPECT_FALSE(SupabaseBackendConfig::make("https://abc.example.co", " ").ok());
}

TEST(SupabaseUserMetadataTest, DisplayNameIsTheFirstNonBlankTrimmedName) {
    EXPECT_EQ((SupabaseUserMetadata{"A", " Grace Hopper\n", "  "}.displayName()), "Grace Hopper");
    EXPECT_EQ((SupabaseUserMetadata{"A", std::nullopt, "Display"}.displayName()), "Display");
    EXPECT_EQ((SupabaseUserMetadata{" ", "\n", std::nullopt}.displayName()), std::nullopt);
}

} // namespace
} // namespace tavren
