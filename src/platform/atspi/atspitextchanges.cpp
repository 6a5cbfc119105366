#include "platform/atspi/atspitextchanges.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <vector>

namespace tavren {

// Receives the reports on the main thread: QtDBus hands a signal to its receiver's thread's
// event loop.
class AtspiTextChangeListener final : public QObject {
    Q_OBJECT

public:
    explicit AtspiTextChangeListener(AtspiTextChanges& changes) : m_changes(changes) {}

public Q_SLOTS:
    // object:text-changed; its first argument is the kind ("insert" or "delete", a toolkit may
    // add ":system").
    void textChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.isEmpty())
            return;
        const QString kind = arguments.at(0).toString();
        if (!kind.startsWith(QLatin1String("insert")) && !kind.startsWith(QLatin1String("delete")))
            return;
        m_changes.changed(message.service(), message.path());
    }

private:
    AtspiTextChanges& m_changes;
};

AtspiTextChanges::AtspiTextChanges() = default;
AtspiTextChanges::~AtspiTextChanges() = default;

bool AtspiTextChanges::listen(const QString& connectionName) {
    m_listening = false;
    {
        // Names of another bus's applications.
        std::lock_guard lock(m_mutex);
        m_parts.clear();
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (!m_listener) {
        m_listener = std::make_unique<AtspiTextChangeListener>(*this);
        m_listener->moveToThread(app->thread());
    }
    QDBusConnection bus(connectionName);
    const QString registry = QStringLiteral("org.a11y.atspi.Registry");
    if (!bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                     QStringLiteral("TextChanged"), m_listener.get(),
                     SLOT(textChanged(QDBusMessage))))
        return false;
    auto message =
        QDBusMessage::createMethodCall(registry, QStringLiteral("/org/a11y/atspi/registry"),
                                       registry, QStringLiteral("RegisterEvent"));
    message.setArguments({QStringLiteral("object:text-changed")});
    const QDBusMessage reply = bus.call(message, QDBus::Block, 1000);
    m_listening = reply.type() == QDBusMessage::ReplyMessage;
    return m_listening;
}

std::uint64_t AtspiTextChanges::subscribe(const QString& service, const QString& path,
                                          Heard heard) {
    std::lock_guard lock(m_mutex);
    const std::uint64_t subscription = ++m_nextSubscription;
    m_subscriptions.emplace(subscription, Subscription{service, path, std::move(heard)});
    return subscription;
}

void AtspiTextChanges::unsubscribe(std::uint64_t subscription) {
    std::lock_guard lock(m_mutex);
    m_subscriptions.erase(subscription);
}

void AtspiTextChanges::readInside(const QString& service, const QString& path,
                                  const QStringList& parts) {
    std::lock_guard lock(m_mutex);
    const std::pair key(service, path);
    if (parts.isEmpty()) {
        m_parts.erase(key);
        return;
    }
    if (m_parts.size() >= kMaxElementsWithParts && !m_parts.contains(key))
        m_parts.clear();
    m_parts[key] = parts;
}

void AtspiTextChanges::changed(const QString& service, const QString& path) {
    std::vector<Heard> heard;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [number, subscription] : m_subscriptions) {
            if (subscription.service != service)
                continue;
            const auto parts = m_parts.find({service, subscription.path});
            if (subscription.path == path ||
                (parts != m_parts.end() && parts->second.contains(path)))
                heard.push_back(subscription.heard);
        }
    }
    // Outside the lock: a subscriber may end its subscription as it hears.
    for (const auto& tell : heard)
        tell();
}

AtspiTextChangeWatches::AtspiTextChangeWatches(Scheduler& mainQueue, AtspiTextChanges& changes)
    : m_mainQueue(mainQueue), m_changes(changes) {}

AtspiTextChangeWatches::~AtspiTextChangeWatches() {
    for (auto& [number, watch] : m_watches) {
        m_changes.unsubscribe(watch.subscription);
        watch.timeout.cancel();
    }
}

std::uint64_t AtspiTextChangeWatches::watch(const std::string& element, double timeoutSeconds,
                                            Done done) {
    const std::uint64_t id = ++m_nextWatch;
    std::weak_ptr<int> alive = m_alive;
    Watch& watch = m_watches[id];
    watch.done = std::move(done);
    const QString named = QString::fromStdString(element);
    const qsizetype space = named.indexOf(QLatin1Char(' '));
    if (space <= 0 || space + 1 >= named.size()) {
        watch.timeout = m_mainQueue.post([this, alive, id] {
            if (!alive.expired())
                end(id, false);
        });
        return id;
    }
    // Told on a turn of its own, not inside the bus's dispatch.
    watch.subscription =
        m_changes.subscribe(named.left(space), named.mid(space + 1), [this, alive, id] {
            if (alive.expired())
                return;
            m_mainQueue.post([this, alive, id] {
                if (!alive.expired())
                    end(id, true);
            });
        });
    watch.timeout = m_mainQueue.postAfter(timeoutSeconds, [this, alive, id] {
        if (!alive.expired())
            end(id, false);
    });
    return id;
}

void AtspiTextChangeWatches::end(std::uint64_t watch, bool changed) {
    const auto found = m_watches.find(watch);
    if (found == m_watches.end())
        return;
    Watch ended = std::move(found->second);
    m_watches.erase(found);
    m_changes.unsubscribe(ended.subscription);
    ended.timeout.cancel();
    if (ended.done)
        ended.done(changed);
}

void AtspiTextChangeWatches::cancel(std::uint64_t watch) {
    const auto found = m_watches.find(watch);
    if (found == m_watches.end())
        return;
    m_changes.unsubscribe(found->second.subscription);
    found->second.timeout.cancel();
    m_watches.erase(found);
}

} // namespace tavren

#include "atspitextchanges.moc"
