#include "account/backendtextactionclient.h"

#include "account/accesstokenprovider.h"
#include "core/appbuild.h"
#include "core/l10n.h"
#include "platform/curl/curlhttpclient.h"
#include "platform/fake/fakehttpclient.h"
#include "support/fakebuildinfo.h"
#include "support/loopbackserver.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

namespace tavren {
namespace {

using test::LoopbackServer;
using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* kPath = "/functions/v1/text-action";

// An account whose answers the test sets.
class ScriptedTokens final : public AccessTokenProvider {
public:
    bool hasSession = true;
    Result<std::string> token = std::string("access-token-1");
    int tokenRequests = 0;

    bool hasStoredSession(std::stop_token) override { return hasSession; }
    Result<std::string> validAccessToken(std::stop_token) override {
        ++tokenRequests;
        return token;
    }
};

BackendTextActionRequest translateRequest(std::string text = "Hallo Welt") {
    return {"translate", std::move(text), "French", std::nullopt};
}

class BackendTextActionClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.isListening());
        m_tokens.hasSession = false;
    }

    BackendTextActionClient client(std::optional<std::string> base = std::nullopt) {
        return BackendTextActionClient(m_http, m_tokens, base ? base : m_server.baseUrl());
    }

    Result<TextActionResult, TextActionFailure> answerWith(int status, std::string body,
                                                           std::string type = "application/json") {
        m_server.respond("POST", kPath, status, std::move(body), std::move(type));
        return client().performTextAction(translateRequest());
    }

    LoopbackServer m_server;
    CurlHttpClient m_http;
    ScriptedTokens m_tokens;
};

TEST_F(BackendTextActionClientTest, AnonymousTranslateRequestAndTrimmedResult) {
    auto outcome = answerWith(
        200, R"({"result": " \n Bonjour  le monde\n ", "provider": "groq", "promptVersion": "v7",
                 "extra": {"ignored": true}})");
    ASSERT_TRUE(outcome.ok()) << outcome.error().error.localizedDescription;
    EXPECT_EQ(*outcome, (TextActionResult{"Bonjour  le monde", TextActionProvider::groq,
                                          TextActionRoute::backend, "v7", std::nullopt}));

    ASSERT_EQ(m_server.requestCount(), 1u);
    const auto request = m_server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, kPath);
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(request.hasHeader("apikey"));
    EXPECT_EQ(
        json::parse(request.body),
        (json{{"action", "translate"}, {"text", "Hallo Welt"}, {"targetLanguage", "French"}}));
}

TEST_F(BackendTextActionClientTest, StyleRequestHasNoTargetLanguage) {
    m_server.respond("POST", kPath, 200, R"({"result": "ok"})");
    ASSERT_TRUE(client().performTextAction({"style", "x", std::nullopt, "corporateBullshit"}).ok());
    EXPECT_EQ(json::parse(m_server.requests().front().body),
              (json{{"action", "style"}, {"text", "x"}, {"style", "corporateBullshit"}}));
}

// 2xx answers: what a well-formed or broken body becomes.
TEST_F(BackendTextActionClientTest, SuccessfulStatusAnswers) {
    using Kind = TextActionError::Kind;
    struct Case {
        const char* body;
        std::optional<Kind> error;
        std::string text = {};
        std::optional<TextActionProvider> provider = {};
    };
    const Case cases[] = {
        {R"({"result": "Hi", "provider": "openAI"})", {}, "Hi", TextActionProvider::openAI},
        {R"({"result": "Hi", "provider": "OpenAI"})", {}, "Hi"}, // providers match exactly
        {R"({"result": "Hi", "provider": "mistral"})", {}, "Hi"},
        {R"({"result": "Hi", "provider": null, "promptVersion": null})", {}, "Hi"},
        {R"({"result": "a\u00a0b\u3000"})", {}, "a\u00a0b"}, // Unicode blanks trimmed at the ends
        {R"({"result": " \n\t\u2028 "})", Kind::emptyResponse},
        {R"({"result": ""})", Kind::emptyResponse},
        {R"({"provider": "openAI"})", Kind::invalidResponse},
        {R"({"result": null})", Kind::invalidResponse},
        {R"({"result": 42})", Kind::invalidResponse},
        {R"({"result": "Hi", "provider": 3})", Kind::invalidResponse},
        {R"({"result": "Hi", "promptVersion": 2})", Kind::invalidResponse},
        {R"(["result"])", Kind::invalidResponse},
        {"<html>oops</html>", Kind::invalidResponse},
        {"", Kind::invalidResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto outcome = answerWith(200, c.body);
        if (c.error) {
            ASSERT_FALSE(outcome.ok());
            ASSERT_TRUE(outcome.error().actionError);
            EXPECT_EQ(outcome.error().actionError->kind, *c.error);
            EXPECT_EQ(outcome.error().actionError->provider, TextActionProvider::openAI);
        } else {
            ASSERT_TRUE(outcome.ok());
            EXPECT_EQ(outcome->text, c.text);
            EXPECT_EQ(outcome->provider, c.provider);
            EXPECT_EQ(outcome->route, TextActionRoute::backend);
            EXPECT_FALSE(outcome->actionDurationMilliseconds);
        }
    }
}

TEST_F(BackendTextActionClientTest, FailedStatuses) {
    struct Case {
        int status;
        std::string body;
        TextActionError expected;
        std::string description;
    };
    const auto fallback = L10n::formattedString("textActionError.requestFailed", {"OpenAI"});
    const Case cases[] = {
        {401, R"({"error": {"code": "auth", "message": "Sign in please"}})",
         TextActionError::authenticationRequired(),
         L10n::localizedString("textActionError.authenticationRequired")},
        {401, "", TextActionError::authenticationRequired(),
         L10n::localizedString("textActionError.authenticationRequired")},
        {500, R"({"error": {"code": "boom", "message": "Model overloaded"}})",
         TextActionError::requestFailed(TextActionProvider::openAI, "Model overloaded"),
         "Model overloaded"},
        {500, R"({"error": {"message": ""}})",
         TextActionError::requestFailed(TextActionProvider::openAI, ""), fallback},
        {429, R"({"error": {"message": "  "}})",
         TextActionError::requestFailed(TextActionProvider::openAI, "  "), "  "},
        {404, "<html><body>nope</body></html>",
         TextActionError::requestFailed(TextActionProvider::openAI, "Not Found"), "Not Found"},
        {503, R"({"error": {"message": 5}})", // undecodable envelope: the status text
         TextActionError::requestFailed(TextActionProvider::openAI, "Service Unavailable"),
         "Service Unavailable"},
        {400, R"({"message": "not in an error object"})",
         TextActionError::requestFailed(TextActionProvider::openAI, "Bad Request"), "Bad Request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        auto outcome = answerWith(c.status, c.body, "text/html");
        ASSERT_FALSE(outcome.ok());
        ASSERT_TRUE(outcome.error().actionError);
        EXPECT_EQ(*outcome.error().actionError, c.expected);
        EXPECT_EQ(outcome.error().error.localizedDescription, c.description);
        EXPECT_FALSE(outcome.error().isCancellation());
    }
}

TEST_F(BackendTextActionClientTest, SignedInRequestCarriesTheBearerToken) {
    m_tokens.hasSession = true;
    m_server.respond("POST", kPath, 200, R"({"result": "ok"})");
    ASSERT_TRUE(client().performTextAction(translateRequest()).ok());
    EXPECT_EQ(m_server.requests().front().header("authorization"), "Bearer access-token-1");
}

TEST_F(BackendTextActionClientTest, RenewalNeedingSignInSendsAnonymouslyAndA401AsksForSignIn) {
    m_tokens.hasSession = true;
    m_tokens.token = Error::make("SupabaseAuthError", "authenticationRequired", "Sign in again.");
    m_server.respond("POST", kPath, 401, R"({"error": {"message": "no"}})");
    auto outcome = client().performTextAction(translateRequest());
    ASSERT_EQ(m_server.requestCount(), 1u);
    EXPECT_FALSE(m_server.requests().front().hasHeader("authorization"));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().actionError, TextActionError::authenticationRequired());
}

TEST_F(BackendTextActionClientTest, OtherRenewalFailuresSendNothing) {
    m_tokens.hasSession = true;
    const Error failures[] = {
        Error::make("SupabaseAuthError", "networkUnavailable", "No connection to the account."),
        Error::make("SupabaseAuthError", "requestFailed", "Refresh token revoked"),
        Error::make("SecretStoreError", "locked", "The keyring is locked."),
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.code);
        m_tokens.token = failure;
        auto outcome = client().performTextAction(translateRequest());
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().actionError,
                  TextActionError::requestFailed(TextActionProvider::openAI,
                                                 failure.localizedDescription));
    }
    EXPECT_EQ(m_server.requestCount(), 0u);

    m_tokens.token = Error::cancellation();
    auto cancelled = client().performTextAction(translateRequest());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancellation());
    EXPECT_FALSE(cancelled.error().actionError);
}

TEST_F(BackendTextActionClientTest, ServerThatNeverAnswersIsNetworkUnavailable) {
    m_server.on("POST", kPath, [this](const httplib::Request&, httplib::Response&) {
        m_server.holdUntilStopped(10s);
    });
    auto client = this->client();
    client.setTimeoutSeconds(0.3);
    auto outcome = client.performTextAction(translateRequest());
    ASSERT_FALSE(outcome.ok());
    EXPECT_FALSE(outcome.error().isCancellation()); // a timeout is not a cancel
    EXPECT_EQ(outcome.error().actionError,
              TextActionError::networkUnavailable(TextActionProvider::openAI));
    m_server.stop();
}

TEST_F(BackendTextActionClientTest, ProductRequestsAllowFifteenSecondsAndStayOnTheirOrigin) {
    FakeHttpClient fake;
    fake.enqueue(FakeHttpClient::reply(200, R"({"result": "ok"})"));
    BackendTextActionClient client(fake, m_tokens, "https://backend.example");
    ASSERT_TRUE(client.performTextAction(translateRequest()).ok());
    ASSERT_EQ(fake.requestCount(), 1u);
    const auto sent = fake.requests().front();
    EXPECT_EQ(sent.url, "https://backend.example/functions/v1/text-action");
    EXPECT_DOUBLE_EQ(sent.timeoutSeconds, 15);
    EXPECT_TRUE(sent.sameOriginRedirectsOnly);
}

TEST_F(BackendTextActionClientTest, NetworkDownIsNetworkUnavailable) {
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    auto outcome = client("http://127.0.0.1:" + std::to_string(closedPort))
                       .performTextAction(translateRequest());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().actionError,
              TextActionError::networkUnavailable(TextActionProvider::openAI));
}

TEST_F(BackendTextActionClientTest, StopDuringTheExchangeIsACancellation) {
    m_server.on("POST", kPath, [this](const httplib::Request&, httplib::Response&) {
        m_server.holdUntilStopped(10s);
    });
    std::stop_source stop;
    std::thread canceller([&] {
        m_server.waitForRequests(1, 5s);
        stop.request_stop();
    });
    auto outcome = client().performTextAction(translateRequest(), stop.get_token());
    canceller.join();
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().isCancellation());
    EXPECT_FALSE(outcome.error().actionError);
    m_server.stop();

    std::stop_source early;
    early.request_stop();
    auto before = client().performTextAction(translateRequest(), early.get_token());
    ASSERT_FALSE(before.ok());
    EXPECT_TRUE(before.error().isCancellation());
}

TEST_F(BackendTextActionClientTest, RedirectToAnotherOriginIsRefused) {
    LoopbackServer other;
    other.respond("POST", kPath, 200, R"({"result": "stolen"})");
    m_tokens.hasSession = true;
    m_server.on("POST", kPath, [&](const httplib::Request&, httplib::Response& response) {
        response.status = 307;
        response.set_header("Location", "http://localhost:" + std::to_string(other.port()) + kPath);
    });
    auto outcome = client().performTextAction(translateRequest());
    ASSERT_FALSE(outcome.ok());
    ASSERT_TRUE(outcome.error().actionError);
    EXPECT_EQ(outcome.error().actionError->kind, TextActionError::Kind::requestFailed);
    EXPECT_EQ(other.requestCount(), 0u);
}

TEST_F(BackendTextActionClientTest, WithoutABackendNothingIsSent) {
    FakeHttpClient fake;
    for (const std::optional<std::string>& base :
         {std::optional<std::string>(), std::optional<std::string>("not a url"),
          std::optional<std::string>("ftp://backend.example")}) {
        BackendTextActionClient client(fake, m_tokens, base);
        EXPECT_FALSE(client.endpoint());
        auto outcome = client.performTextAction(translateRequest());
        ASSERT_FALSE(outcome.ok());
        EXPECT_EQ(outcome.error().error.localizedDescription,
                  L10n::localizedString("textActionError.backendUnavailable"));
    }
    EXPECT_EQ(fake.requestCount(), 0u);

    // Plain http to a host that is not this machine never leaves it either.
    BackendTextActionClient insecure(m_http, m_tokens, "http://backend.example");
    auto outcome = insecure.performTextAction(translateRequest());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().actionError->kind, TextActionError::Kind::requestFailed);
}

TEST(BackendTextActionEndpoint, ReplacesThePathOfTheBaseUrl) {
    FakeHttpClient fake;
    SignedOutAccessTokenProvider tokens;
    const std::pair<const char*, const char*> cases[] = {
        {"https://abc.supabase.co", "https://abc.supabase.co/functions/v1/text-action"},
        {"https://abc.supabase.co/", "https://abc.supabase.co/functions/v1/text-action"},
        {"https://abc.supabase.co:8443/rest/v1?x=1#f",
         "https://abc.supabase.co:8443/functions/v1/text-action"},
        {" https://abc.supabase.co ", "https://abc.supabase.co/functions/v1/text-action"},
    };
    for (const auto& [base, endpoint] : cases)
        EXPECT_EQ(BackendTextActionClient(fake, tokens, base).endpoint(), endpoint) << base;
}

TEST(BackendTextActionEndpoint, BaseUrlComesFromTheBuildInformation) {
    EXPECT_FALSE(BackendTextActionClient::configuredBaseUrl(FakeBuildInfo()));
    EXPECT_FALSE(BackendTextActionClient::configuredBaseUrl(
        FakeBuildInfo({{std::string(kBackendUrlKey), " "}})));
    EXPECT_EQ(BackendTextActionClient::configuredBaseUrl(
                  FakeBuildInfo({{std::string(kBackendUrlKey), "https://b.example"}})),
              "https://b.example");
}

TEST(TextActionErrorDescription, RequestFailedMessageIsItsOwnDescription) {
    EXPECT_EQ(TextActionError::requestFailed(TextActionProvider::groq, "  ").errorDescription(),
              "  ");
    EXPECT_EQ(TextActionError::requestFailed(TextActionProvider::groq, "").errorDescription(),
              L10n::formattedString("textActionError.requestFailed",
                                    {L10n::localizedString("textActionProvider.groq")}));
    const auto error = TextActionError::networkUnavailable(TextActionProvider::openAI).toError();
    EXPECT_EQ(error.typeName, "TextActionError");
    EXPECT_EQ(error.code, "networkUnavailable");
    EXPECT_FALSE(error.localizedDescription.empty());
}

} // namespace
} // namespace tavren
