#pragma once

#include "platform/secretstore.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace tavren {

// An in-memory keyring. A test can make it unavailable or locked (every call fails with that
// code), make only the next save or remove fail, plant raw bytes as an item's secret, or make
// every call wait like a keyring stuck at an unlock prompt until its stop is requested.
class FakeSecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>> load(const SecretItemId& id,
                                            std::stop_token stop = {}) override;
    Status save(const SecretItemId& id, std::string_view label, std::string_view secret,
                std::stop_token stop = {}) override;
    Status remove(const SecretItemId& id, std::stop_token stop = {}) override;

    // Every later call fails with this code ("unavailable", "locked", "failed"); none clears it.
    void setFailure(std::optional<std::string> code);
    void failNextSave(std::string code = "failed");
    void failNextRemove(std::string code = "failed");
    // The next save answers "timedOut" and yet, like a keyring whose unlock prompt is answered
    // after the caller gave up, stores the secret.
    void timeOutNextSaveButCarryItOut();
    // While set, every call waits until its stop is requested (then a cancellation) or the
    // hang is cleared (then it proceeds). waitingCalls() counts the calls waiting now.
    void setHangs(bool hangs);
    int waitingCalls() const;

    // Direct access, bypassing failures.
    void plant(const SecretItemId& id, std::string secret, std::string label = {});
    std::optional<std::string> secret(const SecretItemId& id) const;
    std::optional<std::string> label(const SecretItemId& id) const;
    std::size_t itemCount() const;
    int saveCount() const;
    int removeCount() const;

private:
    struct Item {
        std::string label;
        std::string secret;
    };
    using Key = std::pair<std::string, std::string>;
    static Key keyOf(const SecretItemId& id) { return {id.service, id.account}; }

    // Waits while hanging; false when `stop` ended the wait. Takes the lock.
    bool waitWhileHanging(std::unique_lock<std::mutex>& lock, std::stop_token stop);

    mutable std::mutex m_mutex;
    std::condition_variable_any m_hangChanged;
    bool m_hangs = false;
    int m_waiting = 0;
    std::map<Key, Item> m_items;
    std::optional<std::string> m_failure;
    std::optional<std::string> m_nextSaveFailure;
    std::optional<std::string> m_nextRemoveFailure;
    bool m_carryOutTimedOutSave = false;
    int m_saves = 0;
    int m_removes = 0;
};

} // namespace tavren
