#pragma once

#include "platform/secretstore.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tavren {

// An in-memory keyring. A test can make it unavailable or locked (every call fails with that
// code), make only the next save or remove fail, or plant raw bytes as an item's secret.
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

    mutable std::mutex m_mutex;
    std::map<Key, Item> m_items;
    std::optional<std::string> m_failure;
    std::optional<std::string> m_nextSaveFailure;
    std::optional<std::string> m_nextRemoveFailure;
    int m_saves = 0;
    int m_removes = 0;
};

} // namespace tavren
