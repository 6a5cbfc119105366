#pragma once

#include "account/supabasesession.h"
#include "core/result.h"
#include "platform/secretstore.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace tavren {

// What observers learn when the stored session changes; never a token.
struct SupabaseSessionChange {
    bool signedIn = false; // a session is stored after the change
    std::optional<std::string> userID;
    std::optional<std::string> email;
    std::optional<std::string> displayName;
    bool operator==(const SupabaseSessionChange&) const = default;
};

// The session in the keyring: service "Tavren Supabase Session", account "default", the
// session's JSON as the secret. There is no copy in memory: every reader asks the keyring again.
// Every call blocks on the keyring: call from a worker thread. Safe from several threads.
class SupabaseSessionStore {
public:
    static const SecretItemId& itemId();

    explicit SupabaseSessionStore(SecretStore& secrets);

    // The stored session; none when there is none, the keyring cannot be read, or the item
    // does not decode (it then stays until the next save or removal). Never fails.
    std::optional<SupabaseSession> load(std::stop_token stop = {});
    // The same, but a keyring failure is an error (an item that does not decode is still none).
    Result<std::optional<SupabaseSession>> read(std::stop_token stop = {});
    // Creates or replaces the item. On failure the previous item is unchanged and the error is a
    // SupabaseAuthError requestFailed carrying the keyring's message (or a cancellation).
    // A keyring that did not answer in time may still carry a save out later (an unlock prompt
    // answered after we gave up), which would bring back a session the caller was told was not
    // stored: the store's next call reads the item back first and, when it holds what the
    // failed save wrote, puts back what was there before (removes it when that is not known).
    Status save(const SupabaseSession& session, std::stop_token stop = {});
    // Removes the item; no item is success. A keyring failure is reported, not ignored: the
    // session would otherwise come back at the next start.
    Status remove(std::stop_token stop = {});
    // Writes `next` (removes the item when none) only while `stillCurrent` holds for the stored
    // session, and answers whether it wrote. The read and the write happen under the lock every
    // write takes, so no save or removal can come between them: a renewal that answers after a
    // sign-out, or after a sign-in to another account, cannot bring the old session back.
    using Predicate = std::function<bool(const std::optional<SupabaseSession>&)>;
    Result<bool> replaceIf(const Predicate& stillCurrent,
                           const std::optional<SupabaseSession>& next, std::stop_token stop = {});

    // Observers run on the thread that made the change, right after a successful save or
    // removal (also when a renewal ends the session on the text-action path), in the order of
    // the changes. They must not block or call back into the store or the auth client: hop to
    // the main queue. Returns an
    // id for removeObserver.
    using Observer = std::function<void(const SupabaseSessionChange&)>;
    int addObserver(Observer observer);
    void removeObserver(int id);

private:
    // A save given up on by its deadline: what it wrote and, when known, what it replaced.
    struct UnsettledSave {
        std::string secret;
        std::optional<std::optional<SupabaseSession>> previous;
    };

    void notify(const SupabaseSessionChange& change);
    Result<std::optional<SupabaseSession>> readItem(std::stop_token stop) const;
    void settleLocked(std::stop_token stop);
    Status saveLocked(const SupabaseSession& session, std::stop_token stop,
                      std::optional<std::optional<SupabaseSession>> previous);
    Status removeLocked(std::stop_token stop);

    SecretStore& m_secrets;
    // Held by every write from its read to the end of its notification, so observers hear the
    // changes in the order they were made.
    std::mutex m_writeMutex;
    std::optional<UnsettledSave> m_unsettled; // under m_writeMutex
    std::atomic<bool> m_hasUnsettledSave = false;
    std::mutex m_observerMutex;
    std::map<int, Observer> m_observers;
    int m_nextObserverId = 1;
};

} // namespace tavren
