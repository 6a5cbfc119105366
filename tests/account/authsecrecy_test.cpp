#include "account/applesignin.h"
#include "account/authtestsupport.h"
#include "account/browsersignin.h"
#include "core/diagnosticlog.h"
#include "platform/fake/fakeurlopener.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

namespace tavren {
namespace {

// Drives every path that handles a token, a code or a callback URL, then scans the log ring: none
// of them may appear in a log line.
TEST(AuthSecrecyTest, TokensCodesAndCallbacksNeverReachTheLogRing) {
    LogRing::shared().clear();
    test::AuthHarness h;
    FakeUrlOpener opener;
    BrowserSignIn signIn(h.client, opener);
    const std::vector<std::string> secrets = {
        "secret-access-1", "secret-refresh-1", "secret-access-2",      "secret-code-1",
        "secret-apple-id", "secret-nonce",     "secret-fragment-token"};

    h.server.respond(
        "POST", test::kTokenPath, 200,
        R"({"access_token":"secret-access-1","refresh_token":"secret-refresh-1","expires_in":10})");
    ASSERT_TRUE(h.client.signInWithApple({"secret-apple-id", "secret-nonce", {}, {}}).ok());
    h.server.respond("POST", test::kTokenPath, 400,
                     R"({"error_description":"Invalid Refresh Token"})");
    EXPECT_FALSE(h.client.validAccessToken().ok()); // rejected for good: session deleted

    const auto open = [&](SupabaseOAuthProvider provider) {
        bool opened = false;
        signIn.openOAuthInDefaultBrowser(
            provider, [&](const Result<SignInAttempt>& attempt) { opened = attempt.ok(); });
        return opened;
    };
    ASSERT_TRUE(open(SupabaseOAuthProvider::google));
    const auto redirect = QUrlQuery(QUrl(QString::fromStdString(opener.opened().back())))
                              .queryItemValue("redirect_to", QUrl::FullyDecoded)
                              .toStdString();
    auto claimed = signIn.claimCallback(redirect + "&code=secret-code-1");
    ASSERT_TRUE(std::holds_alternative<ClaimedCallback>(claimed));
    EXPECT_FALSE(signIn.completeCallback(std::get<ClaimedCallback>(claimed)).ok());
    ASSERT_TRUE(open(SupabaseOAuthProvider::apple));
    claimed = signIn.claimCallback("tavren://auth/callback#access_token=secret-fragment-token");
    ASSERT_TRUE(std::holds_alternative<CallbackRefusal>(claimed));
    signIn.claimCallback("tavren://auth/callback#access_token=secret-access-2");

    for (const auto& record : LogRing::shared().all()) {
        for (const auto& secret : secrets)
            EXPECT_EQ(record.message.find(secret), std::string::npos) << record.message;
        EXPECT_EQ(record.message.find("tavren://auth/callback?"), std::string::npos);
        EXPECT_EQ(record.message.find("tavren://auth/callback#"), std::string::npos);
    }
}

} // namespace
} // namespace tavren
