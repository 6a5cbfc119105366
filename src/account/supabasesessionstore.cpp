#include "account/supabasesessionstore.h"

#include "account/supabaseautherror.h"
#include "core/jsoncoding.h"

#include <vector>

namespace tavren {

namespace {

constexpr std::string_view kItemLabel = "Tavren Supabase Session";

Error storeFailure(const Error& error) {
    if (error.isCancellation())
        return error;
    return SupabaseAuthError::requestFailed(error.localizedDescription).toError();
}

} // namespace

const SecretItemId& SupabaseSessionStore::itemId() {
    static const SecretItemId kItem{"Tavren Supabase Session", "default"};
    return kItem;
}

SupabaseSessionStore::SupabaseSessionStore(SecretStore& secrets) : m_secrets(secrets) {}

std::optional<SupabaseSession> SupabaseSessionStore::load(std::stop_token stop) const {
    auto session = read(stop);
    return session.ok() ? std::move(*session) : std::nullopt;
}

Result<std::optional<SupabaseSession>> SupabaseSessionStore::read(std::stop_token stop) const {
    auto secret = m_secrets.load(itemId(), stop);
    if (!secret.ok())
        return secret.error();
    if (!secret->has_value())
        return std::optional<SupabaseSession>();
    // A corrupt item reads as signed out; nothing of it is logged (it may hold a token).
    auto json = nlohmann::json::parse(**secret, nullptr, false);
    if (json.is_discarded())
        return std::optional<SupabaseSession>();
    try {
        return std::optional<SupabaseSession>(sessionFromJson(json));
    } catch (const JsonDecodingError&) {
        return std::optional<SupabaseSession>();
    }
}

Status SupabaseSessionStore::save(const SupabaseSession& session, std::stop_token stop) {
    std::lock_guard lock(m_writeMutex);
    auto saved = saveLocked(session, stop);
    if (saved.ok())
        notify({true, session.userID, session.email, session.displayName});
    return saved;
}

Status SupabaseSessionStore::remove(std::stop_token stop) {
    std::lock_guard lock(m_writeMutex);
    auto removed = removeLocked(stop);
    if (removed.ok())
        notify({});
    return removed;
}

Result<bool> SupabaseSessionStore::replaceIf(const Predicate& stillCurrent,
                                             const std::optional<SupabaseSession>& next,
                                             std::stop_token stop) {
    std::lock_guard lock(m_writeMutex);
    auto current = read(stop);
    if (!current.ok())
        return storeFailure(current.error());
    if (!stillCurrent(*current))
        return false;
    auto written = next ? saveLocked(*next, stop) : removeLocked(stop);
    if (!written.ok())
        return written.error();
    if (next)
        notify({true, next->userID, next->email, next->displayName});
    else
        notify({});
    return true;
}

Status SupabaseSessionStore::saveLocked(const SupabaseSession& session, std::stop_token stop) {
    const auto secret =
        toJson(session).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto status = m_secrets.save(itemId(), kItemLabel, secret, stop);
    if (!status.ok())
        return storeFailure(status.error());
    return Status::success();
}

Status SupabaseSessionStore::removeLocked(std::stop_token stop) {
    auto status = m_secrets.remove(itemId(), stop);
    if (!status.ok())
        return storeFailure(status.error());
    return Status::success();
}

int SupabaseSessionStore::addObserver(Observer observer) {
    std::lock_guard lock(m_observerMutex);
    const int id = m_nextObserverId++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void SupabaseSessionStore::removeObserver(int id) {
    std::lock_guard lock(m_observerMutex);
    m_observers.erase(id);
}

void SupabaseSessionStore::notify(const SupabaseSessionChange& change) {
    std::vector<Observer> observers;
    {
        std::lock_guard lock(m_observerMutex);
        for (const auto& [id, observer] : m_observers)
            observers.push_back(observer);
    }
    for (const auto& observer : observers)
        observer(change);
}

} // namespace tavren
