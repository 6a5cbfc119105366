#include "account/supabasesessionstore.h"

#include "account/supabaseautherror.h"
#include "core/jsoncoding.h"
#include "core/l10n.h"
#include "platform/fake/fakesecretstore.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavren {
namespace {

using json = nlohmann::json;

// 1 January 2001 00:00:00 UTC.
const WallTime kReferenceDate{std::chrono::seconds(978'307'200)};

SupabaseSession fullSession() {
    return {
        "access-1", "refresh-1",       kReferenceDate + std::chrono::microseconds(725'000'123'456),
        "user-1",   "ada@example.com", "Ada"};
}

class SupabaseSessionStoreTest : public ::testing::Test {
protected:
    FakeSecretStore m_secrets;
    SupabaseSessionStore m_store{m_secrets};

    void plant(std::string secret) {
        m_secrets.plant(SupabaseSessionStore::itemId(), std::move(secret));
    }
};

TEST_F(SupabaseSessionStoreTest, EmptyStoreLoadsNoneAndRemovesNothing) {
    EXPECT_EQ(m_store.load(), std::nullopt);
    EXPECT_TRUE(m_store.remove().ok());
    EXPECT_EQ(m_secrets.itemCount(), 0u);
}

TEST_F(SupabaseSessionStoreTest, SavesUnderTheSessionItemAndReplacesIt) {
    ASSERT_TRUE(m_store.save(fullSession()).ok());
    auto second = fullSession();
    second.accessToken = "access-2";
    second.email.reset();
    ASSERT_TRUE(m_store.save(second).ok());

    EXPECT_EQ(m_secrets.itemCount(), 1u);
    EXPECT_EQ(m_secrets.label(SecretItemId{"Tavren Supabase Session", "default"}),
              "Tavren Supabase Session");
    EXPECT_EQ(m_store.load(), second);
}

TEST_F(SupabaseSessionStoreTest, AbsentOptionalFieldsAreLeftOutAndLoadBackEqual) {
    const SupabaseSession minimal{"access-1",   std::nullopt, kReferenceDate,
                                  std::nullopt, std::nullopt, std::nullopt};
    ASSERT_TRUE(m_store.save(minimal).ok());
    const auto stored = json::parse(*m_secrets.secret(SupabaseSessionStore::itemId()));
    EXPECT_EQ(stored, (json{{"accessToken", "access-1"}, {"expiresAt", 0.0}}));
    EXPECT_EQ(m_store.load(), minimal);
}

TEST_F(SupabaseSessionStoreTest, ExpiryIsSecondsSince2001AndRoundTripsExactly) {
    ASSERT_TRUE(m_store.save(fullSession()).ok());
    const auto stored = json::parse(*m_secrets.secret(SupabaseSessionStore::itemId()));
    EXPECT_DOUBLE_EQ(stored.at("expiresAt").get<double>(), 725'000.123456);
    EXPECT_EQ(m_store.load(), fullSession());
}

TEST_F(SupabaseSessionStoreTest, ReadsWhatTheItemHolds) {
    struct Case {
        const char* name;
        std::string secret;
        std::optional<SupabaseSession> expected;
    };
    const SupabaseSession at2001{"a",          std::nullopt, kReferenceDate,
                                 std::nullopt, std::nullopt, std::nullopt};
    const std::vector<Case> cases = {
        {"null optional fields",
         R"({"accessToken":"a","expiresAt":0,"email":null,"refreshToken":null})", at2001},
        {"unknown keys ignored", R"({"accessToken":"a","expiresAt":0,"extra":[1,2]})", at2001},
        {"not JSON", "\x01\xff not json", std::nullopt},
        {"not an object", R"(["accessToken"])", std::nullopt},
        {"no accessToken", R"({"expiresAt":0})", std::nullopt},
        {"no expiresAt", R"({"accessToken":"a"})", std::nullopt},
        {"expiresAt as text", R"({"accessToken":"a","expiresAt":"0"})", std::nullopt},
        {"accessToken as number", R"({"accessToken":1,"expiresAt":0})", std::nullopt},
        {"email as number", R"({"accessToken":"a","expiresAt":0,"email":7})", std::nullopt},
        {"expiry beyond the clock", R"({"accessToken":"a","expiresAt":1e300})", std::nullopt},
        {"expiry far before", R"({"accessToken":"a","expiresAt":-1e12})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plant(c.secret);
        EXPECT_EQ(m_store.load(), c.expected);
        // A corrupt item stays until a save replaces it.
        EXPECT_EQ(m_secrets.itemCount(), 1u);
    }
}

TEST_F(SupabaseSessionStoreTest, KeyringFailuresAreErrorsForReadAndSignedOutForLoad) {
    ASSERT_TRUE(m_store.save(fullSession()).ok());
    m_secrets.setFailure("locked");
    EXPECT_EQ(m_store.load(), std::nullopt);
    const auto read = m_store.read();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, "locked");
    EXPECT_EQ(read.error().localizedDescription, L10n::localizedString("secretStore.error.locked"));
}

TEST_F(SupabaseSessionStoreTest, SaveFailureIsRequestFailedWithTheKeyringTextAndKeepsTheItem) {
    ASSERT_TRUE(m_store.save(fullSession()).ok());
    m_secrets.failNextSave("unavailable");
    auto other = fullSession();
    other.accessToken = "access-2";
    const auto saved = m_store.save(other);
    ASSERT_FALSE(saved.ok());
    const auto error = SupabaseAuthError::from(saved.error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, SupabaseAuthError::Kind::requestFailed);
    EXPECT_EQ(saved.error().localizedDescription,
              L10n::localizedString("secretStore.error.unavailable"));
    EXPECT_EQ(m_store.load(), fullSession());
}

TEST_F(SupabaseSessionStoreTest, RemoveReportsAKeyringFailure) {
    ASSERT_TRUE(m_store.save(fullSession()).ok());
    m_secrets.failNextRemove("locked");
    const auto removed = m_store.remove();
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().typeName, "SupabaseAuthError");
    EXPECT_EQ(m_store.load(), fullSession());
}

TEST_F(SupabaseSessionStoreTest, ObserversHearSuccessfulChangesOnly) {
    std::vector<SupabaseSessionChange> changes;
    const int id =
        m_store.addObserver([&](const SupabaseSessionChange& c) { changes.push_back(c); });
    ASSERT_TRUE(m_store.save(fullSession()).ok());
    m_secrets.failNextSave();
    EXPECT_FALSE(m_store.save(fullSession()).ok());
    m_secrets.failNextRemove();
    EXPECT_FALSE(m_store.remove().ok());
    ASSERT_TRUE(m_store.remove().ok());
    m_store.removeObserver(id);
    ASSERT_TRUE(m_store.save(fullSession()).ok());

    const std::vector<SupabaseSessionChange> expected = {{true, "user-1", "ada@example.com", "Ada"},
                                                         {false, {}, {}, {}}};
    EXPECT_EQ(changes, expected);
}

// A save the keyring did not answer in time was reported as failed; when the keyring carries it
// out after all, the store's next call undoes it, so the session the caller was told is not
// stored never appears. What was stored before stays, or comes back when the failed save
// replaced it.
TEST_F(SupabaseSessionStoreTest, ASaveThatTimedOutButWasCarriedOutIsUndone) {
    auto earlier = fullSession();
    earlier.accessToken = "access-earlier";
    auto renewed = fullSession();
    renewed.accessToken = "access-renewed";
    struct Case {
        const char* name;
        bool storedBefore;
        bool carriedOut;
        bool renewal; // through replaceIf, which knows what it replaces
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"sign-in carried out", false, true, false, std::nullopt},
        {"sign-in over a session, carried out", true, true, false, std::nullopt},
        {"renewal carried out", true, true, true, "access-earlier"},
        {"not carried out", true, false, false, "access-earlier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSecretStore secrets;
        SupabaseSessionStore store(secrets);
        if (c.storedBefore) {
            ASSERT_TRUE(store.save(earlier).ok());
        }
        std::vector<SupabaseSessionChange> changes;
        store.addObserver([&](const SupabaseSessionChange& change) { changes.push_back(change); });
        if (c.carriedOut)
            secrets.timeOutNextSaveButCarryItOut();
        else
            secrets.failNextSave(std::string(kSecretStoreTimedOut));
        if (c.renewal) {
            EXPECT_FALSE(
                store.replaceIf([](const auto& current) { return current.has_value(); }, renewed)
                    .ok());
        } else {
            EXPECT_FALSE(store.save(renewed).ok());
        }
        EXPECT_TRUE(changes.empty());

        const auto loaded = store.load();
        EXPECT_EQ(loaded ? std::optional(loaded->accessToken) : std::nullopt, c.expected);
        const auto raw = secrets.secret(SupabaseSessionStore::itemId());
        EXPECT_EQ(raw.has_value(), c.expected.has_value()) << "the keyring agrees";
        if (c.carriedOut) {
            ASSERT_EQ(changes.size(), 1u) << "observers hear the session that stays";
            EXPECT_EQ(changes[0].signedIn, c.expected.has_value());
        } else {
            EXPECT_TRUE(changes.empty());
        }
        const int removals = secrets.removeCount();
        EXPECT_EQ(store.load(), loaded);
        EXPECT_EQ(secrets.removeCount(), removals) << "settled once";
    }
}

// A save that succeeds after one that timed out is the item: the late one is not undone over it.
TEST_F(SupabaseSessionStoreTest, ALaterSaveSettlesAnEarlierTimedOutOne) {
    m_secrets.timeOutNextSaveButCarryItOut();
    EXPECT_FALSE(m_store.save(fullSession()).ok());
    auto second = fullSession();
    second.accessToken = "access-2";
    ASSERT_TRUE(m_store.save(second).ok());
    EXPECT_EQ(m_store.load(), second);
    EXPECT_EQ(m_secrets.removeCount(), 0);
}

TEST(SupabaseSessionTimeTest, ReferenceDateConversions) {
    EXPECT_EQ(timeFromReferenceDate(0), kReferenceDate);
    EXPECT_EQ(timeFromReferenceDate(std::numeric_limits<double>::infinity()), std::nullopt);
    EXPECT_EQ(timeFromReferenceDate(std::nan("")), std::nullopt);
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(kReferenceDate + std::chrono::seconds(90)), 90.0);
    // Lifetimes that are not finite count as none; the result never overflows the clock.
    EXPECT_EQ(expiryTime(kReferenceDate, std::nan("")), kReferenceDate);
    EXPECT_GT(expiryTime(kReferenceDate, 1e300), kReferenceDate);
}

} // namespace
} // namespace tavren
