#include "app/appmodelharness.h"
#include "core/diagnosticlog.h"
#include "core/l10ntable.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QUrl>
#include <QUrlQuery>

#include <functional>

namespace tavren::test {
namespace {

using Text = std::optional<std::string>;
using json = nlohmann::json;

constexpr const char* kAuthFailed = "Sign-in failed. Please try again.";
constexpr const char* kSignInExpired = "This sign-in has expired. Please start it again.";
// The service's words come only as the detail of our own text; a line break in them is escaped.
constexpr const char* kRefusedAccess =
    "The sign-in service refused the sign-in. Details: Access denied by user";
constexpr const char* kRefusedForged = "The sign-in service refused the sign-in. Details: "
                                       "No\\n[info] oauth callback completed userID=user-1";
constexpr const char* kInvalidResponse =
    "The sign-in service sent an answer Tavren could not read.";

std::vector<std::string> authLog() {
    return test::loggedMessages("Diagnostics.Auth");
}

// An unsigned token whose payload is `claims`.
std::string token(const json& claims, const std::string& signature = "signature") {
    const auto payload =
        QByteArray::fromStdString(claims.dump())
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    return "eyJhbGciOiJIUzI1NiJ9." + payload + "." + signature;
}

FakeHttpClient::Reply grant(const std::string& accessToken, const std::string& refreshToken = "r") {
    return FakeHttpClient::reply(
        200,
        json{{"access_token", accessToken}, {"refresh_token", refreshToken}, {"expires_in", 3600}}
            .dump());
}

AppleAuthorizationOutcome appleFailure(int code, std::string description = {}) {
    return AppleAuthorizationFailure{std::string(kAppleAuthorizationErrorDomain), code,
                                     std::move(description)};
}

AppleAuthorizationOutcome appleCredential(std::string identityToken, Text email, Text givenName) {
    AppleAuthorization authorization;
    authorization.identityToken = std::move(identityToken);
    authorization.email = std::move(email);
    if (givenName) {
        PersonNameComponents name;
        name.givenName = givenName;
        authorization.fullName = name;
    }
    return authorization;
}

AnalyticsEvent event(std::string name, const AnalyticsInputs& properties = {}) {
    return AnalyticsEvent(std::move(name), properties);
}

AnalyticsEvent browserStarted(const char* provider) {
    return event("auth_started", {{"provider", provider},
                                  {"route", "browser_oauth"},
                                  {"browser", "Firefox"},
                                  {"browser_bundle", "firefox.desktop"},
                                  {"browser_supports_web_auth", false}});
}

std::string browserStartedLine(const char* provider) {
    return concat("oauth sign-in started provider=", provider,
                  " route=browser_oauth browser=Firefox browserBundle=firefox.desktop "
                  "browserSupportsWebAuth=false");
}

AnalyticsEvent nativeEvent(const char* name) {
    return event(name, {{"provider", "apple"}, {"route", "native"}});
}

AnalyticsEvent fallbackStarted(const std::string& reason) {
    return event("auth_fallback_started", {{"provider", "apple"},
                                           {"from_route", "native"},
                                           {"to_route", "browser_oauth"},
                                           {"reason", reason},
                                           {"browser", "Firefox"},
                                           {"browser_bundle", "firefox.desktop"},
                                           {"browser_supports_web_auth", false}});
}

std::string fallbackLine(const std::string& reason) {
    return "oauth fallback started provider=apple from=native to=browser_oauth reason=" + reason +
           " browser=Firefox browserBundle=firefox.desktop browserSupportsWebAuth=false";
}

constexpr const char* kNativeStartedLine = "oauth sign-in started provider=apple route=native";
constexpr const char* kCallbackReceivedLine = "oauth callback received scheme=tavren";

// A started model, signed out, with the sign-in dialog open and Firefox as the default browser.
struct Flow {
    explicit Flow(AppBuild build) : h(std::move(build)) {
        h.urlOpener.setDefaultWebBrowser(DesktopApplication{"firefox.desktop", "Firefox"});
        model = &h.startedModel();
        h.authSession.pending.front()(SupabaseSessionChange{});
        model->account().presentBackendSignIn();
        h.analytics.clear();
        LogRing::shared().clear();
    }
    // Runs the account worker and the main queue until neither has work.
    void settle() {
        while (h.accountWorker.runPending() + h.mainQueue.runPending() > 0) {
        }
    }
    void callback(const std::string& url) {
        model->account().handleAuthCallback(url);
        settle();
    }
    // The service returning to the redirect address the last authorize page named (it carries
    // the attempt's nonce), with `params` added to its query.
    void serviceReturns(const std::string& params) {
        const QUrlQuery page(QUrl(QString::fromStdString(h.urlOpener.opened().back())));
        callback(page.queryItemValue("redirect_to", QUrl::FullyDecoded).toStdString() + "&" +
                 params);
    }
    void apple(AppleAuthorizationOutcome outcome) {
        model->account().signInWithNativeApple();
        h.mainQueue.runPending();
        h.appleAuthorization.answer(std::move(outcome));
        settle();
    }

    AppModelHarness h;
    AppModel* model = nullptr;
};

struct Expected {
    std::vector<AnalyticsEvent> events;
    std::vector<std::string> log;
    Text error;
    bool signedIn = false;
};

struct FlowCase {
    const char* name;
    AppBuild build;
    std::function<void(Flow&)> run;
    Expected expected;
};

class AppModelSignInTest : public ::testing::Test {
protected:
    void SetUp() override { LogRing::shared().clear(); }
    EnglishTable english;
};

TEST_F(AppModelSignInTest, EachRouteReportsItsStepsAndEndsWithoutProgress) {
    const std::string appleReason = "The authorization attempt failed.";
    const FlowCase cases[] = {
        {"browser sign-in finished by its callback",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.h.http.enqueue(grant(token({{"sub", "user-7"}, {"email", "g@example.com"}})));
             f.serviceReturns("code=code-1");
         },
         {{browserStarted("google"), event("auth_completed")},
          {browserStartedLine("google"), kCallbackReceivedLine,
           "oauth callback completed userID=user-7 hasEmail=true"},
          std::nullopt,
          true}},
        {"browser that cannot be started",
         directBuild(),
         [](Flow& f) {
             f.h.urlOpener.setFailure(Error::make("UrlOpenerError", "launchFailed", "no xdg-open"));
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
         },
         {{browserStarted("google"),
           event("auth_failed",
                 {{"provider", "google"}, {"route", "browser_oauth"}, {"reason", kAuthFailed}})},
          {browserStartedLine("google"),
           concat("oauth sign-in launch failed provider=google route=browser_oauth reason=",
                  kAuthFailed)},
          kAuthFailed}},
        {"browser that fails once started fails the sign-in at once, not at its expiry",
         directBuild(),
         [](Flow& f) {
             f.h.urlOpener.setHoldsAnswers(true);
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             EXPECT_TRUE(f.model->account().backendAccountIsWorking()) << "until xdg-open answers";
             f.h.urlOpener.setFailure(
                 Error::make("UrlOpenerError", "launchFailed", "xdg-open exited 4"));
             f.h.urlOpener.answerHeld();
             EXPECT_FALSE(f.h.browserSignIn.pendingAttempt());
             f.h.mainQueue.advance(BrowserSignIn::kAttemptLifetimeSeconds + 1);
         },
         {{browserStarted("google"),
           event("auth_failed",
                 {{"provider", "google"}, {"route", "browser_oauth"}, {"reason", kAuthFailed}})},
          {browserStartedLine("google"),
           concat("oauth sign-in launch failed provider=google route=browser_oauth reason=",
                  kAuthFailed)},
          kAuthFailed}},
        {"callback carrying the service's error",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.serviceReturns("error=access_denied&error_description=Access%20denied%20by%20user");
         },
         {{browserStarted("google"), event("auth_failed", {{"reason", kRefusedAccess}})},
          {browserStartedLine("google"), kCallbackReceivedLine,
           concat("oauth callback failed reason=", kRefusedAccess)},
          kRefusedAccess}},
        {"a service error cannot write a line of its own",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.serviceReturns("error_description=No%0A[info]%20oauth%20callback%20completed%"
                              "20userID=user-1");
         },
         {{browserStarted("google"), event("auth_failed", {{"reason", kRefusedForged}})},
          {browserStartedLine("google"), kCallbackReceivedLine,
           concat("oauth callback failed reason=", kRefusedForged)},
          kRefusedForged}},
        {"a forged callback is ignored and the attempt waits for its own",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.callback("tavren://auth/callback?code=forged-code");
             EXPECT_EQ(f.h.http.requestCount(), 0u) << "the forged code is never exchanged";
             EXPECT_TRUE(f.h.browserSignIn.pendingAttempt());
             f.h.http.enqueue(grant(token({{"sub", "user-7"}})));
             f.serviceReturns("code=code-1");
         },
         {{browserStarted("google"), event("auth_completed")},
          {browserStartedLine("google"), kCallbackReceivedLine,
           "oauth callback ignored reason=unknown_attempt", kCallbackReceivedLine,
           "oauth callback completed userID=user-7 hasEmail=false"},
          std::nullopt,
          true}},
        {"callback with neither code nor tokens",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.serviceReturns("state=1");
         },
         {{browserStarted("google"), event("auth_failed", {{"reason", kInvalidResponse}})},
          {browserStartedLine("google"), kCallbackReceivedLine,
           concat("oauth callback failed reason=", kInvalidResponse)},
          kInvalidResponse}},
        {"other schemes and letter cases are ignored without a line",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             for (const char* url :
                  {"Tavren://auth/callback?code=code-1", "TAVREN://auth/callback?code=code-1",
                   "https://backend.example/auth/callback?code=code-1", "tavren", "",
                   "x-tavren://auth/callback?code=code-1"})
                 f.callback(url);
             EXPECT_TRUE(f.h.browserSignIn.pendingAttempt()) << "still waiting for its callback";
         },
         {{browserStarted("google")}, {browserStartedLine("google")}, std::nullopt}},
        {"a tavren URL no sign-in waits for is dropped",
         directBuild(),
         [](Flow& f) { f.callback("tavren://auth/callback#access_token=planted"); },
         {{},
          {kCallbackReceivedLine, "oauth callback ignored reason=no_pending_sign_in"},
          std::nullopt}},
        {"a tavren URL that is not the callback is dropped",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.callback("tavren://settings/callback?code=code-1");
         },
         {{browserStarted("google")},
          {browserStartedLine("google"), kCallbackReceivedLine,
           "oauth callback ignored reason=not_sign_in_callback"},
          std::nullopt}},
        {"a browser sign-in left waiting expires and says so",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.h.mainQueue.advance(BrowserSignIn::kAttemptLifetimeSeconds - 1);
             EXPECT_EQ(f.model->account().backendAccountErrorMessage(), std::nullopt);
             f.h.mainQueue.advance(1);
             EXPECT_FALSE(f.h.browserSignIn.pendingAttempt());
             f.callback("tavren://auth/callback?code=code-1");
         },
         {{browserStarted("google")},
          {browserStartedLine("google"), "oauth sign-in expired provider=google",
           kCallbackReceivedLine, "oauth callback ignored reason=no_pending_sign_in"},
          kSignInExpired}},
        {"a callback after the lifetime says the attempt expired",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.h.clock.advance(BrowserSignIn::kAttemptLifetimeSeconds); // the timer has not run
             f.callback("tavren://auth/callback?code=code-1");
             f.h.mainQueue.advance(1);
         },
         {{browserStarted("google")},
          {browserStartedLine("google"), kCallbackReceivedLine,
           "oauth callback ignored reason=sign_in_expired",
           "oauth sign-in expired provider=google"},
          kSignInExpired}},
        {"a new attempt waits its own lifetime",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.h.mainQueue.advance(BrowserSignIn::kAttemptLifetimeSeconds / 2);
             f.model->account().signInToBackend(SupabaseOAuthProvider::apple);
             f.h.mainQueue.advance(BrowserSignIn::kAttemptLifetimeSeconds / 2);
             EXPECT_EQ(f.model->account().backendAccountErrorMessage(), std::nullopt);
             f.h.mainQueue.advance(BrowserSignIn::kAttemptLifetimeSeconds / 2);
         },
         {{browserStarted("google"), browserStarted("apple")},
          {browserStartedLine("google"), browserStartedLine("apple"),
           "oauth sign-in expired provider=apple"},
          kSignInExpired}},
        {"a callback in time ends the wait",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInToBackend(SupabaseOAuthProvider::google);
             f.h.http.enqueue(grant(token({{"sub", "user-7"}})));
             f.serviceReturns("code=code-1");
             f.h.mainQueue.advance(BrowserSignIn::kAttemptLifetimeSeconds);
         },
         {{browserStarted("google"), event("auth_completed")},
          {browserStartedLine("google"), kCallbackReceivedLine,
           "oauth callback completed userID=user-7 hasEmail=false"},
          std::nullopt,
          true}},
        {"the direct build's Apple button signs in through the browser",
         directBuild(),
         [](Flow& f) {
             f.model->account().signInWithNativeApple();
             EXPECT_TRUE(f.h.appleAuthorization.requests.empty());
         },
         {{browserStarted("apple")}, {browserStartedLine("apple")}, std::nullopt}},
        {"native sign-in",
         storeBuild(),
         [](Flow& f) {
             f.h.http.enqueue(grant(token({{"sub", "user-9"}})));
             f.apple(appleCredential("apple-id-token", " a@example.com ", "Ada"));
             EXPECT_EQ(f.model->account().backendAccountEmail(),
                       std::optional<std::string>("a@example.com"));
             EXPECT_EQ(f.model->account().backendAccountDisplayName(),
                       std::optional<std::string>("Ada"));
         },
         {{nativeEvent("auth_started"), nativeEvent("auth_completed")},
          {kNativeStartedLine, "oauth sign-in completed provider=apple route=native userID=user-9"},
          std::nullopt,
          true}},
        {"native sign-in cancelled",
         storeBuild(),
         [](Flow& f) { f.apple(appleFailure(kAppleAuthorizationCanceled)); },
         {{nativeEvent("auth_started"), nativeEvent("auth_cancelled")},
          {kNativeStartedLine, "oauth sign-in cancelled provider=apple route=native"},
          std::nullopt}},
        {"native authorisation failure falls back to the browser",
         storeBuild(),
         [&](Flow& f) {
             f.apple(appleFailure(1000, appleReason));
             ASSERT_EQ(f.h.urlOpener.opened().size(), 1u);
             EXPECT_NE(f.h.urlOpener.opened()[0].find("provider=apple"), std::string::npos);
             f.h.http.enqueue(grant(token({{"sub", "user-8"}})));
             f.serviceReturns("code=code-1");
         },
         {{nativeEvent("auth_started"), fallbackStarted(appleReason), event("auth_completed")},
          {kNativeStartedLine, fallbackLine(appleReason), kCallbackReceivedLine,
           "oauth callback completed userID=user-8 hasEmail=false"},
          std::nullopt,
          true}},
        {"native credential without identity token falls back",
         storeBuild(),
         [](Flow& f) {
             AppleAuthorization other;
             other.isAppleIdCredential = false;
             f.apple(other);
         },
         {{nativeEvent("auth_started"), fallbackStarted(kInvalidResponse)},
          {kNativeStartedLine, fallbackLine(kInvalidResponse)},
          std::nullopt}},
        {"fallback whose browser cannot be started",
         storeBuild(),
         [&](Flow& f) {
             f.h.urlOpener.setFailure(Error::make("UrlOpenerError", "launchFailed", "no xdg-open"));
             f.apple(appleFailure(1000, appleReason));
         },
         {{nativeEvent("auth_started"), fallbackStarted(appleReason),
           event("auth_failed", {{"provider", "apple"},
                                 {"route", "browser_oauth_fallback"},
                                 {"reason", kAuthFailed}})},
          {kNativeStartedLine, fallbackLine(appleReason),
           concat("oauth sign-in launch failed provider=apple route=browser_oauth_fallback reason=",
                  kAuthFailed)},
          kAuthFailed}},
        {"id-token grant refused by the service",
         storeBuild(),
         [](Flow& f) {
             f.h.http.enqueue(FakeHttpClient::reply(400, R"({"message":"Invalid id token"})"));
             f.apple(appleCredential("apple-id-token", std::nullopt, std::nullopt));
             EXPECT_TRUE(f.h.urlOpener.opened().empty()) << "no fallback";
         },
         {{nativeEvent("auth_started"),
           event("auth_failed",
                 {{"provider", "apple"}, {"route", "native"}, {"reason", "Invalid id token"}})},
          {kNativeStartedLine,
           "oauth sign-in failed provider=apple route=native reason=Invalid id token"},
          "Invalid id token"}},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        Flow f(c.build);
        c.run(f);
        f.settle();

        EXPECT_EQ(f.h.analytics.events, c.expected.events);
        EXPECT_EQ(authLog(), c.expected.log);
        EXPECT_EQ(f.model->account().backendAccountErrorMessage(), c.expected.error);
        EXPECT_EQ(f.model->account().backendAccountIsSignedIn(), c.expected.signedIn);
        EXPECT_EQ(f.h.sessionStore.load().has_value(), c.expected.signedIn);
        EXPECT_EQ(f.model->account().authSuccessNotificationID().has_value(), c.expected.signedIn);
        EXPECT_EQ(f.model->account().signInDialogIsShown(), !c.expected.signedIn)
            << "the dialog closes only after a success";
        EXPECT_FALSE(f.model->account().backendAccountIsWorking());
        if (c.expected.signedIn) {
            EXPECT_EQ(f.h.analytics.identifiedProperties.back(),
                      (AnalyticsProperties{{"signed_in", true}}));
        }
    }
}

TEST_F(AppModelSignInTest, ProgressShowsWhileANativeSignInOrACodeExchangeRuns) {
    Flow f(storeBuild());
    f.model->account().signInWithNativeApple();
    f.h.mainQueue.runPending();
    EXPECT_TRUE(f.model->account().backendAccountIsWorking());
    f.h.appleAuthorization.answer(appleFailure(1000, "failed"));
    f.h.mainQueue.runPending();
    EXPECT_FALSE(f.model->account().backendAccountIsWorking()) << "the browser was opened";

    const QUrlQuery page(QUrl(QString::fromStdString(f.h.urlOpener.opened().back())));
    f.model->account().handleAuthCallback(
        page.queryItemValue("redirect_to", QUrl::FullyDecoded).toStdString() + "&code=code-1");
    EXPECT_TRUE(f.model->account().backendAccountIsWorking());
    f.h.http.enqueue(grant(token({{"sub", "user-1"}})));
    f.settle();
    EXPECT_FALSE(f.model->account().backendAccountIsWorking());
    EXPECT_TRUE(f.model->account().backendAccountIsSignedIn());
}

// A second press while the system's dialog is up fails at once; the first request still ends
// with its own outcome.
TEST_F(AppModelSignInTest, ASecondNativeRequestFailsWhileTheFirstRuns) {
    Flow f(storeBuild());
    f.model->account().signInWithNativeApple();
    f.model->account().signInWithNativeApple();
    f.settle();

    EXPECT_EQ(f.model->account().backendAccountErrorMessage(),
              std::optional<std::string>("Signing in…"));
    EXPECT_FALSE(f.model->account().backendAccountIsWorking());
    EXPECT_EQ(f.h.analytics.events.back(),
              event("auth_failed",
                    {{"provider", "apple"}, {"route", "native"}, {"reason", "Signing in…"}}));

    f.h.http.enqueue(grant(token({{"sub", "user-2"}})));
    f.h.appleAuthorization.answer(appleCredential("apple-id-token", std::nullopt, std::nullopt));
    f.settle();
    EXPECT_TRUE(f.model->account().backendAccountIsSignedIn());
    EXPECT_EQ(f.model->account().backendAccountErrorMessage(), std::nullopt);
}

TEST_F(AppModelSignInTest, AnUnnamedBrowserIsLoggedAsUnknownAndLeftOutOfTheEvent) {
    Flow f(directBuild());
    f.h.urlOpener.setDefaultWebBrowser(std::nullopt);
    f.model->account().signInToBackend(SupabaseOAuthProvider::google);

    EXPECT_EQ(authLog().front(), "oauth sign-in started provider=google route=browser_oauth "
                                 "browser=unknown browserBundle=unknown "
                                 "browserSupportsWebAuth=false");
    EXPECT_EQ(f.h.analytics.events.front(),
              event("auth_started", {{"provider", "google"},
                                     {"route", "browser_oauth"},
                                     {"browser_supports_web_auth", false}}));
}

TEST_F(AppModelSignInTest, TheHudSignInButtonOpensTheDialogOverTheMainWindow) {
    Flow f(directBuild());
    f.model->account().setSignInDialogIsShown(false);
    f.h.coordinator->onPhaseChange(
        DictationPhase::failed(L10n::localizedString("error.authenticationRequiredNoChange"),
                               DictationFailureKind::authenticationRequired));
    f.h.mainQueue.runPending();
    ASSERT_FALSE(f.h.hud.presented.empty());
    ASSERT_TRUE(f.h.hud.presented.back().failureAction);
    f.h.analytics.clear();
    const int hides = f.h.hud.hides;
    const int fronts = f.h.shell.fronts;

    f.h.hud.presented.back().failureAction();

    EXPECT_EQ(f.model->dictation().phase().kind(), DictationPhase::Kind::idle);
    EXPECT_GT(f.h.hud.hides, hides);
    EXPECT_GT(f.h.shell.fronts, fronts);
    EXPECT_TRUE(f.model->account().signInDialogIsShown());
    EXPECT_EQ(f.h.analytics.names(), std::vector<std::string>{"auth_sheet_shown"});
    EXPECT_EQ(authLog().back(), "auth sheet shown signedIn=false");
}

// Every path that carries a token, a code or a callback URL, run through the model; neither the
// log ring nor anything handed to analytics may hold one of them.
TEST_F(AppModelSignInTest, TokensAndCodesNeverReachTheLogOrAnalytics) {
    Flow f(storeBuild());
    const std::vector<std::string> secrets = {
        "secret-apple-identity", "secret-signature-1", "secret-refresh-1",   "secret-signature-2",
        "secret-refresh-2",      "secret-code-1",      "secret-signature-3", "secret-refresh-3",
        "secret-planted",        "secret-code-2"};
    const std::string access1 = token({{"sub", "user-1"}}, "secret-signature-1");
    const std::string access2 = token({{"sub", "user-1"}}, "secret-signature-2");
    const std::string access3 = token({{"sub", "user-3"}}, "secret-signature-3");

    // Native sign-in and its id-token grant.
    f.h.http.enqueue(FakeHttpClient::reply(
        200,
        json{{"access_token", access1}, {"refresh_token", "secret-refresh-1"}, {"expires_in", 10}}
            .dump()));
    f.apple(appleCredential("secret-apple-identity", std::nullopt, std::nullopt));
    ASSERT_TRUE(f.model->account().backendAccountIsSignedIn());

    // A renewal on the text-action path.
    f.h.http.enqueue(grant(access2, "secret-refresh-2"));
    ASSERT_TRUE(f.h.authClient.validAccessToken().ok());
    f.settle();

    // Browser sign-in with its callback, a planted callback and a refused code.
    f.model->account().signInToBackend(SupabaseOAuthProvider::google);
    f.h.http.enqueue(grant(access3, "secret-refresh-3"));
    f.serviceReturns("code=secret-code-1");
    ASSERT_TRUE(f.model->account().backendAccountIsSignedIn());
    f.callback("tavren://auth/callback#access_token=secret-planted");
    f.model->account().signInToBackend(SupabaseOAuthProvider::apple);
    f.h.http.enqueue(FakeHttpClient::reply(400, R"({"error_description":"Invalid flow state"})"));
    f.serviceReturns("code=secret-code-2");

    // A renewal the service refuses for good ends the session.
    f.h.clock.advance(7200);
    f.h.http.enqueue(
        FakeHttpClient::reply(400, R"({"error_description":"Invalid Refresh Token"})"));
    EXPECT_FALSE(f.h.authClient.validAccessToken().ok());
    f.settle();
    EXPECT_FALSE(f.model->account().backendAccountIsSignedIn());

    std::vector<std::string> reported;
    for (const LogRecord& record : LogRing::shared().all())
        reported.push_back(record.message);
    for (const AnalyticsEvent& e : f.h.analytics.events)
        reported.push_back(e.name + " " + debugDescription(e.properties));
    for (const auto& properties : f.h.analytics.identifiedProperties)
        reported.push_back(debugDescription(properties));
    for (const auto& id : f.h.analytics.identified)
        reported.push_back(id.value_or(""));
    reported.push_back(f.model->account().backendAccountErrorMessage().value_or(""));
    ASSERT_GT(reported.size(), 10u);
    for (const std::string& text : reported) {
        for (const std::string& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
        EXPECT_EQ(text.find("tavren://auth/callback"), std::string::npos) << text;
    }
}

} // namespace
} // namespace tavren::test
