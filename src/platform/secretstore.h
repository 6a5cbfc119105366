#pragma once

#include "core/result.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavren {

// Names one secret: the owning service and the account within it.
struct SecretItemId {
    std::string service;
    std::string account;
    bool operator==(const SecretItemId&) const = default;
};

// Error codes of the secret store (typeName kSecretStoreErrorType). The descriptions are
// localised and never contain the secret.
inline constexpr std::string_view kSecretStoreErrorType = "SecretStoreError";
inline constexpr std::string_view kSecretStoreUnavailable = "unavailable"; // no keyring service
inline constexpr std::string_view kSecretStoreLocked = "locked";     // locked or unlock refused
inline constexpr std::string_view kSecretStoreTimedOut = "timedOut"; // no answer in time
inline constexpr std::string_view kSecretStoreFailed = "failed";     // any other failure

// Makes the shared error of a secret-store failure; `detail` (may be empty) is appended to the
// localised text.
Error secretStoreError(std::string_view code, std::string_view detail = {});

// The user's keyring: one secret per item id, kept only on this machine. There is never a
// plain-text fallback: when the keyring cannot be reached, every call fails.
// Every call blocks on the keyring daemon (and may wait for an unlock prompt), for a bounded
// time: call it from a worker thread, never from the main thread. Safe to call from several
// threads at once.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The secret, or none when no item exists. Fails with unavailable, locked or failed when the
    // keyring cannot be read, timedOut when it does not answer in time (a locked keyring whose
    // unlock prompt nobody answers); a stop request ends a pending call with a cancellation.
    virtual Result<std::optional<std::string>> load(const SecretItemId& id,
                                                    std::stop_token stop = {}) = 0;
    // Creates the item or replaces its secret. On failure the previous secret is unchanged.
    virtual Status save(const SecretItemId& id, std::string_view label, std::string_view secret,
                        std::stop_token stop = {}) = 0;
    // Removes the item. A missing item is success; a keyring that cannot be reached is not.
    virtual Status remove(const SecretItemId& id, std::stop_token stop = {}) = 0;
};

} // namespace tavren
