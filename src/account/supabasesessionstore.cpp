#include "account/supabasesessionstore.h"

#include "account/supabaseautherror.h"
#include "core/diagnosticlog.h"
#include "core/jsoncoding.h"
#include "core/text.h"

#include <vector>

namespace tavren {

namespace {

constexpr std::string_view kItemLabel = "Tavren Supabase Session";

SupabaseSessionChange changeFor(const SupabaseSession& session) {
    return {true, session.userID, session.email, session.displayName};
}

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

std::optional<SupabaseSession> SupabaseSessionStore::load(std::stop_token stop) {
    auto session = read(stop);
    return session.ok() ? std::move(*session) : std::nullopt;
}

Result<std::optional<SupabaseSession>> SupabaseSessionStore::read(std::stop_token stop) {
    if (m_hasUnsettledSave) {
        std::lock_guard lock(m_writeMutex);
        settleLocked(stop);
    }
    return readItem(stop);
}

Result<std::optional<SupabaseSession>> SupabaseSessionStore::readItem(std::stop_token stop) const {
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
    auto saved = saveLocked(session, stop, std::nullopt);
    if (saved.ok())
        notify(changeFor(session));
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
    settleLocked(stop);
    auto current = readItem(stop);
    if (!current.ok())
        return storeFailure(current.error());
    if (!stillCurrent(*current))
        return false;
    auto written = next ? saveLocked(*next, stop, *current) : removeLocked(stop);
    if (!written.ok())
        return written.error();
    notify(next ? changeFor(*next) : SupabaseSessionChange{});
    return true;
}

Status SupabaseSessionStore::saveLocked(const SupabaseSession& session, std::stop_token stop,
                                        std::optional<std::optional<SupabaseSession>> previous) {
    auto secret = toJson(session).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto status = m_secrets.save(itemId(), kItemLabel, secret, stop);
    if (!status.ok()) {
        const Error& error = status.error();
        if (error.typeName == kSecretStoreErrorType && error.code == kSecretStoreTimedOut) {
            m_unsettled = UnsettledSave{std::move(secret), std::move(previous)};
            m_hasUnsettledSave = true;
        }
        return storeFailure(error);
    }
    // This save is the item now, whatever an earlier one left.
    m_unsettled.reset();
    m_hasUnsettledSave = false;
    return Status::success();
}

Status SupabaseSessionStore::removeLocked(std::stop_token stop) {
    auto status = m_secrets.remove(itemId(), stop);
    if (!status.ok())
        return storeFailure(status.error());
    m_unsettled.reset();
    m_hasUnsettledSave = false;
    return Status::success();
}

void SupabaseSessionStore::settleLocked(std::stop_token stop) {
    if (!m_unsettled)
        return;
    auto stored = m_secrets.load(itemId(), stop);
    if (!stored.ok())
        return; // still not answering: asked again at the next call
    UnsettledSave unsettled = std::move(*m_unsettled);
    m_unsettled.reset();
    m_hasUnsettledSave = false;
    if (*stored != unsettled.secret)
        return; // the save never happened, or was replaced since
    DiagnosticLog::auth().notice("keyring carried out a save reported as failed; undoing it");
    const std::optional<SupabaseSession> previous =
        unsettled.previous ? *unsettled.previous : std::nullopt;
    Status undone = previous ? saveLocked(*previous, stop, std::nullopt) : removeLocked(stop);
    if (!undone.ok()) {
        DiagnosticLog::auth().error(
            concat("keyring save not undone reason=", undone.error().analyticsReason()));
        // Still the failed save's secret in the keyring: try again at the next call.
        if (!m_unsettled) {
            m_unsettled = std::move(unsettled);
            m_hasUnsettledSave = true;
        }
        return;
    }
    notify(previous ? changeFor(*previous) : SupabaseSessionChange{});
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
