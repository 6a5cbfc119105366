#pragma once

#include "platform/secretstore.h"

namespace tavren {

// The Secret Service (gnome-keyring, KWallet's bridge, KeePassXC) through libsecret. Items go
// to the default collection with the attributes "service" and "account"; nothing is cached.
class LibsecretSecretStore final : public SecretStore {
public:
    Result<std::optional<std::string>> load(const SecretItemId& id,
                                            std::stop_token stop = {}) override;
    Status save(const SecretItemId& id, std::string_view label, std::string_view secret,
                std::stop_token stop = {}) override;
    Status remove(const SecretItemId& id, std::stop_token stop = {}) override;
};

} // namespace tavren
