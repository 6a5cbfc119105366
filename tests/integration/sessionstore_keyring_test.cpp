// The session store on the virtual desktop's gnome-keyring (scripts/desktop-session.sh).
#include "account/supabasesessionstore.h"
#include "platform/secret/libsecretsecretstore.h"

#include "integration/support/keyringlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <glib.h>

namespace tavren {
namespace {

using namespace std::chrono_literals;

// Every keyring call runs with a time limit: a keyring that opens an invisible prompt must fail
// the test, not hang it.
template <typename F> auto withTimeout(F&& call) {
    std::stop_source stop;
    auto future = std::async(std::launch::async, [&] { return call(stop.get_token()); });
    if (future.wait_for(20s) != std::future_status::ready) {
        stop.request_stop();
        ADD_FAILURE() << "keyring call timed out";
    }
    return future.get();
}

// Counts GLib's critical warnings (a failed g_return_if_fail, such as a task completed twice)
// while alive.
class GlibCriticals {
public:
    GlibCriticals() {
        for (const char* domain : {"GLib", "GLib-GIO", "GLib-GObject", "libsecret"})
            m_handlers.emplace_back(domain, g_log_set_handler(domain, G_LOG_LEVEL_CRITICAL,
                                                              &GlibCriticals::count, this));
    }
    ~GlibCriticals() {
        for (const auto& [domain, id] : m_handlers)
            g_log_remove_handler(domain, id);
    }
    GlibCriticals(const GlibCriticals&) = delete;
    GlibCriticals& operator=(const GlibCriticals&) = delete;
    std::string messages() const {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    static void count(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        auto* criticals = static_cast<GlibCriticals*>(self);
        std::lock_guard lock(criticals->m_mutex);
        criticals->m_messages +=
            std::string(domain ? domain : "") + ": " + (message ? message : "") + "\n";
    }
    mutable std::mutex m_mutex;
    std::string m_messages;
    std::vector<std::pair<const char*, guint>> m_handlers;
};

class SessionStoreKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
            << "run inside scripts/desktop-session.sh";
        ASSERT_TRUE(withTimeout([&](std::stop_token s) { return m_store.remove(s); }).ok());
    }
    void TearDown() override {
        (void)withTimeout([&](std::stop_token s) { return m_store.remove(s); });
    }

    LibsecretSecretStore m_secrets;
    SupabaseSessionStore m_store{m_secrets};
};

TEST_F(SessionStoreKeyringTest, SavesLoadsReplacesAndDeletes) {
    const auto now = expiryTime(std::chrono::system_clock::now(), 3600);
    const SupabaseSession first{"access-1", "refresh-1", now, "user-1", "ada@example.com", "Ada"};
    SupabaseSession second = first;
    second.accessToken = "access-2";
    second.email.reset();

    EXPECT_EQ(withTimeout([&](std::stop_token s) { return m_store.read(s); })
                  ->value_or(SupabaseSession{"none", {}, {}, {}, {}, {}})
                  .accessToken,
              "none");
    ASSERT_TRUE(withTimeout([&](std::stop_token s) { return m_store.save(first, s); }).ok());
    EXPECT_EQ(withTimeout([&](std::stop_token s) { return m_store.load(s); }), first);
    ASSERT_TRUE(withTimeout([&](std::stop_token s) { return m_store.save(second, s); }).ok());
    EXPECT_EQ(withTimeout([&](std::stop_token s) { return m_store.load(s); }), second);

    // One item under the session's service and account, holding the JSON.
    const auto raw = withTimeout(
        [&](std::stop_token s) { return m_secrets.load(SupabaseSessionStore::itemId(), s); });
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw->has_value());
    EXPECT_EQ(nlohmann::json::parse(**raw).at("accessToken"), "access-2");

    ASSERT_TRUE(withTimeout([&](std::stop_token s) { return m_store.remove(s); }).ok());
    EXPECT_EQ(withTimeout([&](std::stop_token s) { return m_store.load(s); }), std::nullopt);
    // Removing again is still success.
    EXPECT_TRUE(withTimeout([&](std::stop_token s) { return m_store.remove(s); }).ok());
}

TEST_F(SessionStoreKeyringTest, ACorruptItemReadsAsSignedOutUntilReplaced) {
    ASSERT_TRUE(withTimeout([&](std::stop_token s) {
                    return m_secrets.save(SupabaseSessionStore::itemId(), "Tavren Supabase Session",
                                          "{\"accessToken\": 12", s);
                }).ok());
    const auto read = withTimeout([&](std::stop_token s) { return m_store.read(s); });
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, std::nullopt);
    // The item stays until a save replaces it.
    EXPECT_TRUE(withTimeout([&](std::stop_token s) {
                    return m_secrets.load(SupabaseSessionStore::itemId(), s);
                })->has_value());
    const SupabaseSession session{
        "access-1",   std::nullopt, expiryTime(std::chrono::system_clock::now(), 60),
        std::nullopt, std::nullopt, std::nullopt};
    ASSERT_TRUE(withTimeout([&](std::stop_token s) { return m_store.save(session, s); }).ok());
    EXPECT_EQ(withTimeout([&](std::stop_token s) { return m_store.load(s); }), session);
}

// A locked collection with nobody to answer its unlock prompt: a save neither hangs nor passes
// for done. A quit ends a call waiting on the prompt at once, and a bounded call fails by its
// deadline. (Without a prompter, gnome-keyring 42 aborts when the waiting prompt is dismissed,
// so after that the keyring may be gone: any failure but a cancellation is an answer.) Each
// call given up on ends once: GLib reports no task completed twice.
TEST_F(SessionStoreKeyringTest, ALockedKeyringFailsInTimeAndAQuitEndsAWaitingCall) {
    GlibCriticals criticals;
    const SupabaseSession session{
        "access-1", "refresh-1",       expiryTime(std::chrono::system_clock::now(), 3600),
        "user-1",   "ada@example.com", "Ada"};
    test::KeyringLock lock;
    ASSERT_TRUE(lock.locked());

    LibsecretSecretStore quitting;
    SupabaseSessionStore quittingStore(quitting);
    auto waiting = std::async(std::launch::async, [&] { return quittingStore.save(session); });
    if (waiting.wait_for(1s) == std::future_status::timeout) {
        quitting.stopAllCalls();
        ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready) << "the quit did not end it";
        EXPECT_TRUE(waiting.get().error().isCancellation());
    } else {
        const auto answered = waiting.get();
        EXPECT_FALSE(answered.ok());
        EXPECT_FALSE(answered.error().isCancellation());
        quitting.stopAllCalls();
    }
    EXPECT_TRUE(quitting.save(SupabaseSessionStore::itemId(), "x", "y").error().isCancellation())
        << "later calls are refused";

    LibsecretSecretStore bounded(2);
    SupabaseSessionStore boundedStore(bounded);
    const auto started = std::chrono::steady_clock::now();
    const auto saved =
        withTimeout([&](std::stop_token s) { return boundedStore.save(session, s); });
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().isCancellation());
    EXPECT_LT(took, 10s);
    // The answers to the dismissed prompts come in on the keyring thread meanwhile; one more
    // call there runs after them.
    LibsecretSecretStore last(2);
    (void)withTimeout(
        [&](std::stop_token s) { return last.remove(SupabaseSessionStore::itemId(), s); });
    EXPECT_EQ(criticals.messages(), "");
}

} // namespace
} // namespace tavren
