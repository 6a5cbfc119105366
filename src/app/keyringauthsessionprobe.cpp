#include "app/keyringauthsessionprobe.h"

#include "account/supabasesessionstore.h"

#include "core/scheduler.h"

namespace tavren {

KeyringAuthSessionProbe::KeyringAuthSessionProbe(SupabaseSessionStore& store, Scheduler& worker,
                                                 Scheduler& mainQueue)
    : m_store(store), m_worker(worker), m_mainQueue(mainQueue) {}

void KeyringAuthSessionProbe::readStoredSession(
    std::function<void(const SupabaseSessionChange&)> done) {
    m_worker.post([this, done = std::move(done)]() mutable {
        SupabaseSessionChange stored;
        if (const auto session = m_store.load())
            stored = {true, session->userID, session->email, session->displayName};
        m_mainQueue.post([done = std::move(done), stored] { done(stored); });
    });
}

} // namespace tavren
