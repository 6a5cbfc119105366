#include "account/applesignin.h"

#include "account/scriptedappleauthorization.h"
#include "core/l10n.h"
#include "core/manualscheduler.h"

#include <gtest/gtest.h>

#include <deque>

namespace tavren {
namespace {

using Kind = NativeAppleSignInError::Kind;

class NativeAppleSignInTest : public ::testing::Test {
protected:
    // Runs a sign-in that the provider answers with `outcome`.
    Result<NativeAppleSignInCredential> signInAnswered(AppleAuthorizationOutcome outcome) {
        std::optional<Result<NativeAppleSignInCredential>> result;
        m_client.signIn([&](auto r) { result = std::move(r); });
        m_provider.completions.back()(std::move(outcome));
        m_queue.runPending();
        EXPECT_TRUE(result.has_value());
        return result ? *result : Result<NativeAppleSignInCredential>(Error{});
    }

    ManualClock m_clock;
    ManualScheduler m_queue{m_clock};
    test::ScriptedAppleAuthorization m_provider;
    NativeAppleSignInClient m_client{m_provider, m_queue};
};

TEST_F(NativeAppleSignInTest, RequestsNameAndEmailWithTheNoncesDigest) {
    AppleAuthorization authorization;
    authorization.identityToken = "apple.identity.token";
    authorization.email = "  ada@example.com\n";
    authorization.fullName = PersonNameComponents{{}, "Ada", {}, "Lovelace", {}, "A"};
    const auto credential = signInAnswered(authorization);
    ASSERT_TRUE(credential.ok());

    ASSERT_EQ(m_provider.requests.size(), 1u);
    const auto& request = m_provider.requests[0];
    EXPECT_EQ(request.requestedScopes,
              (std::vector<AppleIdScope>{AppleIdScope::fullName, AppleIdScope::email}));
    EXPECT_EQ(credential->nonce.size(), 32u);
    EXPECT_EQ(credential->nonce.find_first_not_of(NativeAppleSignInClient::kNonceAlphabet),
              std::string::npos);
    EXPECT_EQ(request.nonce, NativeAppleSignInClient::sha256(credential->nonce));
    EXPECT_EQ(credential->identityToken, "apple.identity.token");
    EXPECT_EQ(credential->email, "ada@example.com");
    EXPECT_EQ(credential->displayName, "Ada Lovelace");
    EXPECT_FALSE(m_client.isPending());
}

TEST_F(NativeAppleSignInTest, OutcomesBecomeCredentialsOrErrors) {
    AppleAuthorization noToken;
    AppleAuthorization badUtf8;
    badUtf8.identityToken = std::string("\xff\xfe", 2);
    AppleAuthorization otherCredential;
    otherCredential.isAppleIdCredential = false;
    otherCredential.identityToken = "t";
    AppleAuthorization blanks;
    blanks.identityToken = "t";
    blanks.email = "   ";
    blanks.fullName = PersonNameComponents{{}, " ", {}, "", {}, {}};

    struct Case {
        const char* name;
        AppleAuthorizationOutcome outcome;
        std::optional<Kind> kind;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"user cancelled", AppleAuthorizationFailure{"AppleAuthorizationError", 1001, "Cancelled"},
         Kind::cancelled, ""},
        {"other authorization error",
         AppleAuthorizationFailure{"AppleAuthorizationError", 1004, "Failed."},
         Kind::authorizationFailed, "Failed."},
        {"1001 of another domain", AppleAuthorizationFailure{"NSURLErrorDomain", 1001, ""},
         Kind::authorizationFailed, L10n::localizedString("auth.error.requestFailed")},
        {"no identity token", noToken, Kind::missingIdentityToken,
         L10n::localizedString("auth.error.invalidResponse")},
        {"token not UTF-8", badUtf8, Kind::missingIdentityToken,
         L10n::localizedString("auth.error.invalidResponse")},
        {"not an Apple ID credential", otherCredential, Kind::missingIdentityToken,
         L10n::localizedString("auth.error.invalidResponse")},
        {"blank name and e-mail", blanks, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = signInAnswered(c.outcome);
        if (!c.kind) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result->email, std::nullopt);
            EXPECT_EQ(result->displayName, std::nullopt);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(NativeAppleSignInError::from(result.error())->kind, *c.kind);
        EXPECT_EQ(result.error().localizedDescription, c.description);
        // Only the user's cancellation is a cancellation: it is never shown or tracked.
        EXPECT_EQ(result.error().isCancellation(), *c.kind == Kind::cancelled);
    }
}

TEST_F(NativeAppleSignInTest, ASecondRequestWhilePendingFailsAndLeavesTheFirstAlone) {
    std::vector<Result<NativeAppleSignInCredential>> results;
    m_client.signIn([&](auto r) { results.push_back(std::move(r)); });
    m_client.signIn([&](auto r) { results.push_back(std::move(r)); });
    m_queue.runPending();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(NativeAppleSignInError::from(results[0].error())->kind,
              Kind::requestAlreadyInProgress);
    EXPECT_EQ(results[0].error().localizedDescription, L10n::localizedString("account.signingIn"));
    EXPECT_EQ(m_provider.requests.size(), 1u);
    EXPECT_TRUE(m_client.isPending());

    AppleAuthorization authorization;
    authorization.identityToken = "t";
    m_provider.completions[0](authorization);
    m_queue.runPending();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].ok());

    // A late, repeated answer changes nothing.
    m_provider.completions[0](AppleAuthorizationFailure{"AppleAuthorizationError", 1004, "x"});
    m_queue.runPending();
    EXPECT_EQ(results.size(), 2u);
}

TEST_F(NativeAppleSignInTest, AFailingRandomSourceStartsNoRequest) {
    NativeAppleSignInClient client(m_provider, m_queue,
                                   [](std::span<std::uint8_t>) { return false; });
    std::optional<Result<NativeAppleSignInCredential>> result;
    client.signIn([&](auto r) { result = std::move(r); });
    m_queue.runPending();
    ASSERT_TRUE(result);
    EXPECT_EQ(NativeAppleSignInError::from(result->error())->kind, Kind::nonceGenerationFailed);
    EXPECT_TRUE(m_provider.requests.empty());
    EXPECT_FALSE(client.isPending());
}

TEST_F(NativeAppleSignInTest, OnLinuxTheRequestFailsAsUnavailableSoTheBrowserTakesOver) {
    UnavailableAppleAuthorizationProvider provider;
    NativeAppleSignInClient client(provider, m_queue);
    std::optional<Result<NativeAppleSignInCredential>> result;
    client.signIn([&](auto r) { result = std::move(r); });
    m_queue.runPending();
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(NativeAppleSignInError::from(result->error())->kind, Kind::authorizationFailed);
    EXPECT_FALSE(result->error().isCancellation());
    EXPECT_EQ(result->error().localizedDescription,
              L10n::localizedString("auth.error.appleUnavailable"));
}

TEST(NativeAppleSignInNonceTest, UsesOnlyBytesBelow64) {
    // 0..63 map onto the alphabet; 64 and above are dropped.
    std::uint8_t next = 60;
    const auto nonce =
        NativeAppleSignInClient::randomNonceString(8, [&](std::span<std::uint8_t> b) {
            for (auto& byte : b)
                byte = next++;
            return true;
        });
    ASSERT_TRUE(nonce.ok());
    EXPECT_EQ(*nonce, "z-._0123");
    EXPECT_EQ(NativeAppleSignInClient::kNonceAlphabet.size(), 64u);
    EXPECT_EQ(NativeAppleSignInClient::kNonceAlphabet.find('W'), std::string_view::npos);
    EXPECT_EQ(NativeAppleSignInClient::sha256("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

} // namespace
} // namespace tavren
