#pragma once

#include "platform/secretstore.h"

#include <stop_token>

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

    // Any thread. Ends the calls running now and refuses later ones as cancelled: at quit, a
    // keyring that does not answer (stopped, or waiting at an unlock prompt) must not keep the
    // workers that wait on it, and with them the process, from ending.
    void stopAllCalls() { m_quit.request_stop(); }

private:
    std::stop_source m_quit;
};

} // namespace tavren
