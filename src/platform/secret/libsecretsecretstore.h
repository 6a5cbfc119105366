#pragma once

#include "platform/secretstore.h"

#include <stop_token>

namespace tavren {

// The Secret Service (gnome-keyring, KWallet's bridge, KeePassXC) through libsecret. Items go
// to the default collection with the attributes "service" and "account"; nothing is cached.
// Every call runs libsecret's asynchronous API on the keyring thread and waits for it with a
// deadline: a locked collection whose unlock prompt nobody can answer, or a daemon that hangs,
// fails the call with "timedOut" instead of holding the caller (and the quit) for ever.
class LibsecretSecretStore final : public SecretStore {
public:
    // Long enough for a user to type the keyring's password into an unlock prompt.
    static constexpr double kCallDeadlineSeconds = 30;

    explicit LibsecretSecretStore(double deadlineSeconds = kCallDeadlineSeconds);

    Result<std::optional<std::string>> load(const SecretItemId& id,
                                            std::stop_token stop = {}) override;
    Status save(const SecretItemId& id, std::string_view label, std::string_view secret,
                std::stop_token stop = {}) override;
    Status remove(const SecretItemId& id, std::stop_token stop = {}) override;

    // Any thread. Ends the calls waiting now and refuses later ones as cancelled: at quit, a
    // keyring that does not answer (stopped, or waiting at an unlock prompt) must not keep the
    // workers that wait on it, and with them the process, from ending.
    void stopAllCalls() { m_quit.request_stop(); }

private:
    double m_deadlineSeconds;
    std::stop_source m_quit;
};

} // namespace tavren
