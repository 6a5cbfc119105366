#include "platform/fake/fakesecretstore.h"

namespace tavren {

Result<std::optional<std::string>> FakeSecretStore::load(const SecretItemId& id,
                                                         std::stop_token stop) {
    if (stop.stop_requested())
        return Error::cancellation();
    std::unique_lock lock(m_mutex);
    if (!waitWhileHanging(lock, stop))
        return Error::cancellation();
    if (m_failure)
        return secretStoreError(*m_failure);
    auto it = m_items.find(keyOf(id));
    if (it == m_items.end())
        return std::optional<std::string>();
    return std::optional<std::string>(it->second.secret);
}

Status FakeSecretStore::save(const SecretItemId& id, std::string_view label,
                             std::string_view secret, std::stop_token stop) {
    if (stop.stop_requested())
        return Error::cancellation();
    std::unique_lock lock(m_mutex);
    if (!waitWhileHanging(lock, stop))
        return Error::cancellation();
    ++m_saves;
    if (m_failure)
        return secretStoreError(*m_failure);
    if (m_nextSaveFailure) {
        auto code = std::move(*m_nextSaveFailure);
        m_nextSaveFailure.reset();
        return secretStoreError(code);
    }
    m_items[keyOf(id)] = Item{std::string(label), std::string(secret)};
    if (m_carryOutTimedOutSave) {
        m_carryOutTimedOutSave = false;
        return secretStoreError(kSecretStoreTimedOut);
    }
    return Status::success();
}

Status FakeSecretStore::remove(const SecretItemId& id, std::stop_token stop) {
    if (stop.stop_requested())
        return Error::cancellation();
    std::unique_lock lock(m_mutex);
    if (!waitWhileHanging(lock, stop))
        return Error::cancellation();
    ++m_removes;
    if (m_failure)
        return secretStoreError(*m_failure);
    if (m_nextRemoveFailure) {
        auto code = std::move(*m_nextRemoveFailure);
        m_nextRemoveFailure.reset();
        return secretStoreError(code);
    }
    m_items.erase(keyOf(id));
    return Status::success();
}

bool FakeSecretStore::waitWhileHanging(std::unique_lock<std::mutex>& lock, std::stop_token stop) {
    if (!m_hangs)
        return true;
    ++m_waiting;
    m_hangChanged.notify_all();
    const bool released = m_hangChanged.wait(lock, stop, [this] { return !m_hangs; });
    --m_waiting;
    return released;
}

void FakeSecretStore::setHangs(bool hangs) {
    {
        std::lock_guard lock(m_mutex);
        m_hangs = hangs;
    }
    m_hangChanged.notify_all();
}

int FakeSecretStore::waitingCalls() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void FakeSecretStore::setFailure(std::optional<std::string> code) {
    std::lock_guard lock(m_mutex);
    m_failure = std::move(code);
}

void FakeSecretStore::failNextSave(std::string code) {
    std::lock_guard lock(m_mutex);
    m_nextSaveFailure = std::move(code);
}

void FakeSecretStore::failNextRemove(std::string code) {
    std::lock_guard lock(m_mutex);
    m_nextRemoveFailure = std::move(code);
}

void FakeSecretStore::plant(const SecretItemId& id, std::string secret, std::string label) {
    std::lock_guard lock(m_mutex);
    m_items[keyOf(id)] = Item{std::move(label), std::move(secret)};
}

std::optional<std::string> FakeSecretStore::secret(const SecretItemId& id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(keyOf(id));
    return it == m_items.end() ? std::nullopt : std::optional<std::string>(it->second.secret);
}

std::optional<std::string> FakeSecretStore::label(const SecretItemId& id) const {
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(keyOf(id));
    return it == m_items.end() ? std::nullopt : std::optional<std::string>(it->second.label);
}

std::size_t FakeSecretStore::itemCount() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

void FakeSecretStore::timeOutNextSaveButCarryItOut() {
    std::lock_guard lock(m_mutex);
    m_carryOutTimedOutSave = true;
}

int FakeSecretStore::saveCount() const {
    std::lock_guard lock(m_mutex);
    return m_saves;
}

int FakeSecretStore::removeCount() const {
    std::lock_guard lock(m_mutex);
    return m_removes;
}

} // namespace tavren
