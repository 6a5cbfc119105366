#include "platform/secret/libsecretsecretstore.h"

#include "core/l10n.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavren {
namespace {

// Without a session bus there is no keyring: every call is a clear, localised error and nothing
// is kept anywhere else. (The keyring itself is exercised by the integration test.)
TEST(LibsecretSecretStoreTest, NoKeyringServiceIsUnavailableForEveryCall) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavren-test-bus", 1);
    LibsecretSecretStore store;
    const SecretItemId id{"Tavren Test", "nobody"};

    const auto loaded = store.load(id);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().typeName, "SecretStoreError");
    EXPECT_EQ(loaded.error().code, "unavailable");
    EXPECT_TRUE(loaded.error().localizedDescription.starts_with(
        L10n::localizedString("secretStore.error.unavailable")));

    const auto saved = store.save(id, "label", "secret");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().code, "unavailable");
    EXPECT_EQ(saved.error().localizedDescription.find("secret\""), std::string::npos);

    const auto removed = store.remove(id);
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code, "unavailable");
}

TEST(LibsecretSecretStoreTest, AStopRequestedBeforehandIsACancellation) {
    LibsecretSecretStore store;
    std::stop_source stop;
    stop.request_stop();
    const auto loaded = store.load({"Tavren Test", "nobody"}, stop.get_token());
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().isCancellation());
}

// At quit every call ends as cancelled, whatever the keyring does.
TEST(LibsecretSecretStoreTest, AfterStopAllCallsEveryCallIsACancellation) {
    LibsecretSecretStore store;
    store.stopAllCalls();
    const SecretItemId id{"Tavren Test", "nobody"};
    const auto loaded = store.load(id);
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.error().isCancellation());
    const Status saved = store.save(id, "label", "secret");
    const Status removed = store.remove(id);
    for (const Status* call : {&saved, &removed}) {
        ASSERT_FALSE(call->ok());
        EXPECT_TRUE(call->error().isCancellation());
    }
}

} // namespace
} // namespace tavren
