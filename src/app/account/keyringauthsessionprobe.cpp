#include "app/account/keyringauthsessionprobe.h"

#include "account/supabasesessionstore.h"

#include "core/scheduler.h"

namespace tavren {

KeyringAuthSessionProbe::KeyringAuthSessionProbe(SupabaseSessionStore& store, Scheduler& worker,
                                                 Scheduler& mainQueue)
    : m_store(store), m_worker(worker), m_mainQueue(mainQueue) {}

void KeyringAuthSessionProbe::readStoredSession(
    std::function<void(const SupabaseSessionChange&)> done) {
    // The job holds what it uses, not the probe: at quit the probe may go before the worker
    // has finished a slow keyring read.
    m_worker.post([store = &m_store, mainQueue = &m_mainQueue, done = std::move(done)]() mutable {
        SupabaseSessionChange stored;
        if (const auto session = store->load())
            stored = {true, session->userID, session->email, session->displayName};
        mainQueue->post([done = std::move(done), stored] { done(stored); });
    });
}

} // namespace tavren
