#include "account/browsersignin.h"

#include "account/applesignin.h"
#include "account/authtestsupport.h"
#include "account/pkce.h"
#include "account/supabaseautherror.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "platform/fake/fakeurlopener.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace tavren {
namespace {

// The sign-in's answer to opening the browser; the fake opener answers at once unless holding.
std::optional<Result<SignInAttempt>> openBrowser(BrowserSignIn& signIn,
                                                 SupabaseOAuthProvider provider) {
    std::optional<Result<SignInAttempt>> answer;
    signIn.openOAuthInDefaultBrowser(provider,
                                     [&](const Result<SignInAttempt>& opened) { answer = opened; });
    return answer;
}

using json = nlohmann::json;
using test::AuthHarness;
using Kind = SupabaseAuthError::Kind;

constexpr const char* kCallback = "tavren://auth/callback";

class BrowserSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(h.server.isListening());
        // The backend keeps the challenge of each code it issues and checks the verifier.
        h.server.on(
            "POST", test::kTokenPath,
            [this](const httplib::Request& request, httplib::Response& response) {
                const auto body = json::parse(request.body, nullptr, false);
                const bool valid =
                    request.get_param_value("grant_type") == "pkce" && body.is_object() &&
                    body.value("auth_code", "") == "code-1" &&
                    pkceChallenge(body.value("code_verifier", "")) == m_issuedChallenge;
                if (!valid) {
                    response.status = 400;
                    response.set_content(
                        R"({"error":"invalid_grant","error_description":"Invalid flow state"})",
                        "application/json");
                    return;
                }
                response.set_content(
                    json{{"access_token",
                          test::makeToken({{"sub", "user-5"}, {"email", "g@example.com"}})},
                         {"refresh_token", "refresh-5"},
                         {"expires_in", 3600}}
                        .dump(),
                    "application/json");
            });
    }

    // Starts a sign-in and plays the service: it issues "code-1" for the page's challenge.
    SignInAttempt start(SupabaseOAuthProvider provider = SupabaseOAuthProvider::google) {
        auto attempt = *openBrowser(m_signIn, provider);
        EXPECT_TRUE(attempt.ok());
        const QUrl page(QString::fromStdString(m_opener.opened().back()));
        const QUrlQuery query(page);
        m_issuedChallenge = query.queryItemValue("code_challenge").toStdString();
        m_redirect = query.queryItemValue("redirect_to", QUrl::FullyDecoded).toStdString();
        return *attempt;
    }

    // The address the service returns to, with `params` ("?a=b" or "#a=b") added as it adds
    // them: to the redirect address's own query, or as the fragment.
    std::string callback(const std::string& params) const {
        return params.starts_with('?') ? m_redirect + "&" + params.substr(1) : m_redirect + params;
    }

    Result<SupabaseSession> deliver(const std::string& url) {
        auto claimed = m_signIn.claimCallback(url);
        if (auto* refusal = std::get_if<CallbackRefusal>(&claimed))
            return Error::make("Refused", std::string(rawValue(*refusal)), {});
        return m_signIn.completeCallback(std::get<ClaimedCallback>(claimed));
    }

    EnglishTable english;
    AuthHarness h;
    FakeUrlOpener m_opener;
    BrowserSignIn m_signIn{h.client, m_opener};
    std::string m_issuedChallenge;
    std::string m_redirect; // the redirect address the authorize page names
};

TEST_F(BrowserSignInTest, OpensTheAuthorizePageWithAnS256ChallengeAndTheAttemptsNonce) {
    start(SupabaseOAuthProvider::apple);
    ASSERT_EQ(m_opener.opened().size(), 1u);
    const auto& url = m_opener.opened()[0];
    EXPECT_TRUE(url.starts_with(h.server.baseUrl() +
                                "/auth/v1/authorize?provider=apple&redirect_to=tavren://auth/"
                                "callback%3Fattempt%3D"))
        << url;
    EXPECT_TRUE(url.ends_with("&code_challenge_method=s256"));
    EXPECT_EQ(m_issuedChallenge.size(), 43u);
    EXPECT_TRUE(m_signIn.pendingAttempt().has_value());
    // 16 random bytes in base64url, new for every attempt.
    const std::string prefix = "tavren://auth/callback?attempt=";
    ASSERT_TRUE(m_redirect.starts_with(prefix)) << m_redirect;
    const auto nonce = m_redirect.substr(prefix.size());
    EXPECT_EQ(nonce.size(), 22u);
    EXPECT_EQ(
        nonce.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos);
    const auto first = m_redirect;
    start(SupabaseOAuthProvider::apple);
    EXPECT_NE(m_redirect, first);
}

TEST_F(BrowserSignInTest, TheCodeIsExchangedWithTheVerifierAndTheSessionStored) {
    const auto attempt = start();
    const auto session = deliver(callback("?code=code-1"));
    ASSERT_TRUE(session.ok()) << session.error().localizedDescription;
    EXPECT_EQ(session->userID, "user-5");
    EXPECT_EQ(session->refreshToken, "refresh-5");
    EXPECT_EQ(h.store.load(), *session);
    EXPECT_EQ(h.server.requests().back().target, "/auth/v1/token?grant_type=pkce");
    EXPECT_EQ(h.server.requests().back().header("apikey"), test::kAnonKey);
    // The attempt took its one callback.
    EXPECT_FALSE(m_signIn.pendingAttempt());
    EXPECT_EQ(deliver(callback("?code=code-1")).error().code, "no_pending_sign_in");
}

TEST_F(BrowserSignInTest, ACodeNotIssuedForThisAttemptIsRefusedByTheService) {
    start();
    const auto other = start(); // replaces the first attempt, and its verifier
    (void)other;
    m_issuedChallenge = "challenge-of-someone-else";
    const auto session = deliver(callback("?code=code-1"));
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().localizedDescription, "Invalid flow state");
    EXPECT_EQ(h.store.load(), std::nullopt);
}

TEST_F(BrowserSignInTest, OnlyTheCallbackOfAPendingAttemptIsTaken) {
    struct Case {
        const char* url; // "{n}" stands for "attempt=<this attempt's nonce>"
        std::optional<CallbackRefusal> refusal;
    };
    const std::vector<Case> cases = {
        {"tavren://auth/callback?{n}&code=x", std::nullopt},
        {"tavren://AUTH/callback?{n}&code=x", std::nullopt},
        {"tavren://auth/callback?code=x&{n}", std::nullopt},
        // Forged: anyone can open a "tavren:" URL, but only this attempt knows its nonce.
        {"tavren://auth/callback?code=x", CallbackRefusal::unknownAttempt},
        {"tavren://auth/callback?attempt=forged&code=x", CallbackRefusal::unknownAttempt},
        {"tavren://auth/callback?attempt=&code=x", CallbackRefusal::unknownAttempt},
        {"tavren://auth/callback?{n}A&code=x", CallbackRefusal::unknownAttempt},
        {"tavren://auth/callback?{n}&attempt&code=x", CallbackRefusal::unknownAttempt},
        {"tavren://auth/callback?error_description=Denied", CallbackRefusal::unknownAttempt},
        {"tavren://auth/callback?{n}#access_token=x", CallbackRefusal::carriesTokens},
        {"tavren://auth/callback?{n}&access_token=x", CallbackRefusal::carriesTokens},
        {"tavren://auth/callback?{n}&code=x#access_token=y&refresh_token=z",
         CallbackRefusal::carriesTokens},
        {"tavren://auth/callback?code=x#refresh_token=z", CallbackRefusal::carriesTokens},
        {"tavren://auth/callbacks?{n}&code=x", CallbackRefusal::notSignInCallback},
        {"tavren://auth/callback/extra?{n}&code=x", CallbackRefusal::notSignInCallback},
        {"tavren://evil/callback?{n}&code=x", CallbackRefusal::notSignInCallback},
        {"tavren://auth.evil/callback?{n}&code=x", CallbackRefusal::notSignInCallback},
        {"tavren://user@auth/callback?{n}&code=x", CallbackRefusal::notSignInCallback},
        {"tavren://auth?{n}&code=x", CallbackRefusal::notSignInCallback},
        {"tavren:auth/callback?{n}&code=x", CallbackRefusal::notSignInCallback},
        {"Tavren://auth/callback?{n}&code=x", CallbackRefusal::notSignInCallback},
        {"https://auth/callback?{n}&code=x", CallbackRefusal::notSignInCallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        start();
        std::string url = c.url;
        if (const auto at = url.find("{n}"); at != std::string::npos)
            url.replace(at, 3, m_redirect.substr(m_redirect.find('?') + 1));
        const auto claimed = m_signIn.claimCallback(url);
        if (c.refusal) {
            ASSERT_TRUE(std::holds_alternative<CallbackRefusal>(claimed));
            EXPECT_EQ(std::get<CallbackRefusal>(claimed), *c.refusal);
            // A foreign or forged URL leaves the attempt waiting for its own callback.
            EXPECT_TRUE(m_signIn.pendingAttempt());
        } else {
            EXPECT_TRUE(std::holds_alternative<ClaimedCallback>(claimed));
        }
    }
    m_signIn.cancelPendingAttempt();
    const auto claimed = m_signIn.claimCallback("tavren://auth/callback#access_token=forged");
    ASSERT_TRUE(std::holds_alternative<CallbackRefusal>(claimed));
    EXPECT_EQ(std::get<CallbackRefusal>(claimed), CallbackRefusal::noPendingSignIn);
    EXPECT_EQ(h.store.load(), std::nullopt);
}

TEST_F(BrowserSignInTest, AForgedCodeLeavesTheAttemptToItsOwnCallback) {
    start();
    for (const char* forged :
         {"tavren://auth/callback?code=code-1", "tavren://auth/callback?code=forged",
          "tavren://auth/callback?error=access_denied"}) {
        SCOPED_TRACE(forged);
        EXPECT_EQ(deliver(forged).error().code, "unknown_attempt");
    }
    EXPECT_EQ(h.server.requestCount(), 0u) << "nothing forged reaches the service";
    const auto own = deliver(callback("?code=code-1"));
    ASSERT_TRUE(own.ok()) << own.error().localizedDescription;
    EXPECT_EQ(own->userID, "user-5");
}

TEST_F(BrowserSignInTest, TokensInTheCallbackNeverBecomeASession) {
    const auto token = test::makeToken({{"sub", "intruder"}, {"email", "i@example.com"}});
    start();
    const auto session = deliver(callback("#access_token=" + token +
                                          "&refresh_token=r-3&expires_in=3600&token_type=bearer"));
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error().code, "carries_tokens");
    EXPECT_EQ(h.store.load(), std::nullopt);
    // The attempt still takes its own code.
    const auto own = deliver(callback("?code=code-1"));
    ASSERT_TRUE(own.ok()) << own.error().localizedDescription;
    EXPECT_EQ(own->userID, "user-5");
}

TEST_F(BrowserSignInTest, AnAttemptExpiresAfterTenMinutes) {
    struct Case {
        const char* name;
        double elapsed; // seconds between the start and the callback
        bool taken;
    };
    const Case cases[] = {
        {"at once", 0, true},
        {"just in time", BrowserSignIn::kAttemptLifetimeSeconds - 1, true},
        {"ten minutes late", BrowserSignIn::kAttemptLifetimeSeconds, false},
        {"a day late", 86'400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        h.clock.advance(c.elapsed);
        EXPECT_EQ(m_signIn.pendingAttempt().has_value(), c.taken);
        const auto session = deliver(callback("?code=code-1"));
        if (c.taken) {
            EXPECT_TRUE(session.ok());
            continue;
        }
        ASSERT_FALSE(session.ok());
        // pendingAttempt() above already dropped the expired attempt; a callback alone sees it
        // expire.
        EXPECT_EQ(session.error().code, "no_pending_sign_in");
        start();
        h.clock.advance(c.elapsed);
        EXPECT_EQ(deliver(callback("?code=code-1")).error().code, "sign_in_expired");
        EXPECT_FALSE(m_signIn.pendingAttempt()) << "a late callback ends the attempt";
    }
}

TEST_F(BrowserSignInTest, ANewAttemptEndsTheOneBefore) {
    const auto first = start();
    h.clock.advance(30);
    const auto second = start();
    EXPECT_NE(first.id, second.id);
    h.clock.setNow(h.clock.now() -
                   std::chrono::hours(1)); // the wall clock set back changes nothing
    EXPECT_EQ(m_signIn.pendingAttempt()->id, second.id);
    // The first attempt's lifetime does not cut the second one short.
    h.clock.advance(BrowserSignIn::kAttemptLifetimeSeconds - 31);
    EXPECT_EQ(m_signIn.pendingAttempt()->id, second.id);
}

TEST_F(BrowserSignInTest, ReadsTheCallbackParametersAsTheServiceWritesThem) {
    struct Case {
        const char* name;
        std::string params;
        std::optional<std::string> error; // description of the failure
        std::optional<double> lifetime;
        std::optional<std::string> refresh = std::nullopt;
        std::optional<std::string> email = std::nullopt;
    };
    const auto invalid = L10n::localizedString("auth.error.invalidResponse");
    // The service's words are only the detail of our own text, escaped and cut.
    const auto refused = [](std::string detail) {
        return L10n::formattedString("auth.error.signInRefused", {detail});
    };
    const std::vector<Case> cases = {
        {"error wins over a code",
         "?code=code-1&error=access_denied&error_description=User%20said+no",
         refused("User said+no"),
         {}},
        {"error in the fragment",
         "#error=server_error&error_description=Denied",
         refused("Denied"),
         {}},
        {"only error", "?error=server_error", refused("server_error"), {}},
        {"broken escape stays as written", "?error_description=50%+off", refused("50%+off"), {}},
        {"a line break cannot start a line of its own",
         "?error_description=x%0A[info]%20oauth%20callback%20completed%0D%1B[2J",
         refused("x\\n[info] oauth callback completed\\r\\x1b[2J"),
         {}},
        {"a long text is cut",
         "?error_description=" + std::string(500, 'a'),
         refused(std::string(200, 'a') + "\u2026"),
         {}},
        {"empty code", "?code=", invalid, {}},
        {"nothing usable", "?state=abc", invalid, {}},
        {"the code", "?code=code-1", {}, 3600, "refresh-5", "g@example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        const auto session = deliver(callback(c.params));
        if (c.error) {
            ASSERT_FALSE(session.ok());
            EXPECT_EQ(session.error().localizedDescription, *c.error);
            continue;
        }
        ASSERT_TRUE(session.ok()) << session.error().localizedDescription;
        EXPECT_EQ(session->expiresAt, expiryTime(h.clock.now(), *c.lifetime));
        EXPECT_EQ(session->refreshToken, c.refresh);
        EXPECT_EQ(session->email, c.email);
    }
}

TEST_F(BrowserSignInTest, ABrowserThatCannotStartLeavesNothingPending) {
    m_opener.setFailure(Error::make("UrlOpenerError", "failed", "xdg-open is missing"));
    const auto attempt = *openBrowser(m_signIn, SupabaseOAuthProvider::google);
    ASSERT_FALSE(attempt.ok());
    EXPECT_EQ(SupabaseAuthError::from(attempt.error()), SupabaseAuthError::requestFailed({}));
    EXPECT_FALSE(m_signIn.pendingAttempt());
}

// The browser's answer comes after the attempt was made pending (an instant callback finds it).
// A browser that then says it failed ends its attempt at once; a failure that comes after the
// attempt ended otherwise (replaced, or its callback came) is no longer the sign-in's.
TEST_F(BrowserSignInTest, ABrowserThatFailsOnceStartedEndsItsAttemptAtOnce) {
    m_opener.setHoldsAnswers(true);
    const auto failed = Error::make("UrlOpenerError", "launchFailed", "xdg-open exited 4");

    std::optional<Result<SignInAttempt>> first;
    m_signIn.openOAuthInDefaultBrowser(
        SupabaseOAuthProvider::google,
        [&](const Result<SignInAttempt>& opened) { first = opened; });
    EXPECT_FALSE(first);
    EXPECT_TRUE(m_signIn.pendingAttempt()) << "pending while the browser starts";
    m_opener.setFailure(failed);
    m_opener.answerHeld();
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->ok());
    EXPECT_EQ(SupabaseAuthError::from(first->error()), SupabaseAuthError::requestFailed({}));
    EXPECT_FALSE(m_signIn.pendingAttempt());

    // Replaced before its browser failed: the newer attempt stays.
    m_opener.setFailure(std::nullopt);
    std::optional<Result<SignInAttempt>> older;
    m_signIn.openOAuthInDefaultBrowser(
        SupabaseOAuthProvider::google,
        [&](const Result<SignInAttempt>& opened) { older = opened; });
    std::optional<Result<SignInAttempt>> newer;
    m_signIn.openOAuthInDefaultBrowser(
        SupabaseOAuthProvider::apple, [&](const Result<SignInAttempt>& opened) { newer = opened; });
    m_opener.setFailure(failed);
    m_opener.answerHeld();
    ASSERT_TRUE(older);
    EXPECT_TRUE(older->error().isCancellation());
    ASSERT_TRUE(m_signIn.pendingAttempt());
    m_opener.setFailure(std::nullopt);
    m_opener.answerHeld();
    ASSERT_TRUE(newer && newer->ok());
    EXPECT_EQ(m_signIn.pendingAttempt()->id, (*newer)->id);
}

TEST(BrowserSignInWithoutBackendTest, AnUnconfiguredBuildSaysSignInIsUnavailable) {
    CurlHttpClient http;
    FakeSecretStore secrets;
    SupabaseSessionStore store{secrets};
    ManualClock clock;
    SupabaseAuthClient client{http, store, SupabaseBackendConfig::make("", ""), clock};
    FakeUrlOpener opener;
    BrowserSignIn signIn{client, opener};
    const auto attempt = *openBrowser(signIn, SupabaseOAuthProvider::google);
    ASSERT_FALSE(attempt.ok());
    EXPECT_EQ(attempt.error().localizedDescription,
              L10n::localizedString("auth.error.notConfigured"));
    EXPECT_TRUE(opener.opened().empty());
    EXPECT_FALSE(signIn.pendingAttempt());
}

// The build's configuration is read at start, before the user's language is known; the refusal
// is still in the language the interface has when the user asks to sign in.
TEST(BrowserSignInWithoutBackendTest, TheRefusalIsInTheInterfaceLanguageOfTheMoment) {
    EnglishTable tables;
    CurlHttpClient http;
    FakeSecretStore secrets;
    SupabaseSessionStore store{secrets};
    ManualClock clock;
    SupabaseAuthClient client{http, store, SupabaseBackendConfig::make("", ""), clock};
    FakeUrlOpener opener;
    BrowserSignIn signIn{client, opener};
    const std::string english = L10n::localizedString("auth.error.notConfigured");
    for (const AppLanguage language : allAppLanguages()) {
        if (language == AppLanguage::system)
            continue;
        L10n::setLanguage(language);
        const auto expected =
            L10n::table(localeIdentifier(language))["auth.error.notConfigured"].get<std::string>();
        if (language != AppLanguage::english) {
            EXPECT_NE(expected, english) << rawValue(language);
        }
        const auto attempt = *openBrowser(signIn, SupabaseOAuthProvider::google);
        ASSERT_FALSE(attempt.ok());
        EXPECT_EQ(attempt.error().localizedDescription, expected) << rawValue(language);
        const auto session = client.signInWithApple({"id", "nonce", {}, {}});
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error().localizedDescription, expected) << rawValue(language);
    }
}

TEST_F(BrowserSignInTest, TheBrowserIsNamedButNeverOffersAWebAuthenticationSession) {
    EXPECT_EQ(m_signIn.defaultBrowserWebAuthenticationSessionSupport(),
              SupabaseOAuthBrowserSupport{});
    m_opener.setDefaultWebBrowser(DesktopApplication{"firefox-esr.desktop", "Firefox ESR"});
    EXPECT_EQ(m_signIn.defaultBrowserWebAuthenticationSessionSupport(),
              (SupabaseOAuthBrowserSupport{false, "firefox-esr.desktop", "Firefox ESR"}));
}

TEST(PkceTest, ChallengeIsBase64UrlOfTheVerifiersSha256) {
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto codes = makePkceCodes(systemRandomBytes);
    ASSERT_TRUE(codes.ok());
    EXPECT_EQ(codes->verifier.size(), 43u);
    EXPECT_EQ(codes->verifier.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(makePkceCodes(systemRandomBytes)->verifier, codes->verifier);
    EXPECT_FALSE(makePkceCodes([](std::span<std::uint8_t>) { return false; }).ok());
}

} // namespace
} // namespace tavren
