#pragma once

#include "app/appmodelservices.h"

namespace tavren {

class Scheduler;
class SupabaseSessionStore;

// Reads the stored session from the keyring on a worker and answers on the main queue, so a
// slow or locked keyring never holds up the main thread. The store and both schedulers must
// outlive every read.
class KeyringAuthSessionProbe final : public AuthSessionProbe {
public:
    KeyringAuthSessionProbe(SupabaseSessionStore& store, Scheduler& worker, Scheduler& mainQueue);
    void readStoredSession(std::function<void(const SupabaseSessionChange&)> done) override;

private:
    SupabaseSessionStore& m_store;
    Scheduler& m_worker;
    Scheduler& m_mainQueue;
};

} // namespace tavren
