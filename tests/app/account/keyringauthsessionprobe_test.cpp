#include "account/supabasesessionstore.h"
#include "app/account/keyringauthsessionprobe.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakesecretstore.h"

#include <gtest/gtest.h>

namespace tavren {
namespace {

class KeyringAuthSessionProbeTest : public ::testing::Test {
protected:
    std::optional<SupabaseSessionChange> read() {
        std::optional<SupabaseSessionChange> answer;
        probe.readStoredSession([&](const SupabaseSessionChange& stored) { answer = stored; });
        EXPECT_FALSE(answer) << "answered inside the call";
        worker.runPending();
        EXPECT_FALSE(answer) << "answered on the worker";
        mainQueue.runPending();
        return answer;
    }

    ManualClock clock;
    ManualScheduler worker{clock};
    ManualScheduler mainQueue{clock};
    FakeSecretStore secrets;
    SupabaseSessionStore store{secrets};
    KeyringAuthSessionProbe probe{store, worker, mainQueue};
};

TEST_F(KeyringAuthSessionProbeTest, AStoredSessionIsReportedWithoutItsTokens) {
    SupabaseSession session;
    session.accessToken = "secret-token";
    session.expiresAt = clock.now();
    session.userID = "user-1";
    session.email = "a@example.com";
    ASSERT_TRUE(store.save(session).ok());

    const auto answer = read();

    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (SupabaseSessionChange{true, "user-1", "a@example.com", std::nullopt}));
}

TEST_F(KeyringAuthSessionProbeTest, ALockedOrEmptyKeyringReadsAsSignedOut) {
    EXPECT_EQ(read(), SupabaseSessionChange{});
    secrets.setFailure("locked");
    EXPECT_EQ(read(), SupabaseSessionChange{});
}

TEST_F(KeyringAuthSessionProbeTest, AReadStillRunningWhenTheProbeGoesEndsSafely) {
    SupabaseSession session;
    session.accessToken = "secret-token";
    session.expiresAt = clock.now();
    session.userID = "user-2";
    ASSERT_TRUE(store.save(session).ok());
    std::optional<SupabaseSessionChange> answer;
    {
        KeyringAuthSessionProbe shortLived{store, worker, mainQueue};
        shortLived.readStoredSession([&](const SupabaseSessionChange& stored) { answer = stored; });
    }
    worker.runPending(); // the read runs after the probe is gone, as at quit
    mainQueue.runPending();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->userID, "user-2");
}

} // namespace
} // namespace tavren
