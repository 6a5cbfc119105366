#include "platform/atspi/atspifocusrecord.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

namespace tavren {

// Receives the focus events on the main thread: QtDBus hands a signal to its receiver's
// thread's event loop.
class AtspiFocusListener final : public QObject {
    Q_OBJECT

public:
    explicit AtspiFocusListener(AtspiFocusRecord& record) : m_record(record) {}

public Q_SLOTS:
    // object:state-changed:focused; its arguments begin with the detail and whether the state
    // is now set.
    void stateChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String("focused"))
            return;
        m_record.focusChanged(message.service(), message.path(), arguments.at(1).toInt() != 0);
    }

private:
    AtspiFocusRecord& m_record;
};

AtspiFocusRecord::AtspiFocusRecord() = default;
AtspiFocusRecord::~AtspiFocusRecord() = default;

void AtspiFocusRecord::listen(const QString& connectionName) {
    {
        std::lock_guard lock(m_mutex);
        m_focused.clear();
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (!m_listener) {
        m_listener = std::make_unique<AtspiFocusListener>(*this);
        m_listener->moveToThread(app->thread());
    }
    QDBusConnection bus(connectionName);
    const QString registry = QStringLiteral("org.a11y.atspi.Registry");
    bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                QStringLiteral("StateChanged"), {QStringLiteral("focused")}, QString(),
                m_listener.get(), SLOT(stateChanged(QDBusMessage)));
    auto message =
        QDBusMessage::createMethodCall(registry, QStringLiteral("/org/a11y/atspi/registry"),
                                       registry, QStringLiteral("RegisterEvent"));
    message.setArguments({QStringLiteral("object:state-changed:focused")});
    bus.call(message, QDBus::Block, 1000);
}

void AtspiFocusRecord::focusChanged(const QString& service, const QString& path, bool focused) {
    std::lock_guard lock(m_mutex);
    if (focused) {
        // Entries of applications that have gone would pile up over a long session.
        if (m_focused.size() >= kMaxApplications && !m_focused.contains(service))
            m_focused.clear();
        m_focused.insert(service, path);
    } else if (m_focused.value(service) == path) {
        m_focused.remove(service);
    }
}

std::optional<QString> AtspiFocusRecord::lastFocused(const QString& service) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_focused.constFind(service);
    if (found == m_focused.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace tavren

#include "atspifocusrecord.moc"
