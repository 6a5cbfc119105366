#include "platform/dbus/dbusdesktoplockstate.h"

#include "core/clock.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace tavren {
namespace {

using Source = DesktopLockRecord::Source;

// A screen saver service: its name is also its interface's.
struct ScreenSaverService {
    Source source;
    const char* name;
    const char* path;
};
constexpr ScreenSaverService kScreenSavers[] = {
    {Source::freedesktopScreenSaver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {Source::gnomeScreenSaver, "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
    {Source::cinnamonScreenSaver, "org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver"},
};

// A service that does not answer within this is taken as telling nothing.
constexpr int kCallTimeoutMs = 5000;

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLockedHint = QStringLiteral("LockedHint");

// A call that never starts a service that is not running: asking whether the screen is locked
// must not start a screen saver.
QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    message.setAutoStartService(false);
    return message;
}

// The one boolean a reply carries, also inside a variant (a property's value).
std::optional<bool> booleanIn(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return std::nullopt;
    QVariant value = reply.arguments().first();
    if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

} // namespace

// Receives the services' signals on the main thread: QtDBus hands a signal to its receiver's
// thread's event loop, and wants a slot to call.
class DBusLockListener final : public QObject {
    Q_OBJECT

public:
    std::function<void(const QDBusMessage&)> onActiveChanged;
    std::function<void(const QDBusMessage&)> onPropertiesChanged;

public Q_SLOTS:
    void activeChanged(const QDBusMessage& message) { onActiveChanged(message); }
    void propertiesChanged(const QDBusMessage& message) { onPropertiesChanged(message); }
};

struct DBusDesktopLockState::Impl {
    const Clock& clock;
    QDBusConnection session;
    QDBusConnection system;
    DesktopLockRecord record;
    DBusLockListener listener;
    std::vector<std::unique_ptr<QDBusServiceWatcher>> watchers;
    // Counts each service's changes of hands: an answer asked of an owner gone since is stale.
    std::array<std::uint64_t, static_cast<std::size_t>(Source::count)> owners{};
    QString sessionPath; // logind's object of this process's session, once known

    Impl(const Clock& c, const Buses& buses)
        : clock(c), session(buses.session ? QDBusConnection(QString::fromStdString(*buses.session))
                                          : QDBusConnection::sessionBus()),
          system(buses.system ? QDBusConnection(QString::fromStdString(*buses.system))
                              : QDBusConnection::systemBus()) {
        listener.onActiveChanged = [this](const QDBusMessage& message) { activeChanged(message); };
        listener.onPropertiesChanged = [this](const QDBusMessage& message) {
            sessionPropertiesChanged(message);
        };
        if (session.isConnected()) {
            for (const ScreenSaverService& saver : kScreenSavers)
                followScreenSaver(saver);
        }
        if (system.isConnected())
            findSession();
    }

    void told(Source source, ScreenLockState state) { record.told(source, clock.uptime(), state); }

    std::uint64_t& ownerOf(Source source) { return owners.at(static_cast<std::size_t>(source)); }

    // Runs `answered` with the reply to `message` on the main thread, unless the object went.
    void ask(QDBusConnection& bus, const QDBusMessage& message,
             std::function<void(const QDBusMessage&)> answered) {
        auto* watcher =
            new QDBusPendingCallWatcher(bus.asyncCall(message, kCallTimeoutMs), &listener);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &listener,
                         [answered = std::move(answered)](QDBusPendingCallWatcher* call) {
                             call->deleteLater();
                             answered(call->reply());
                         });
    }

    void followScreenSaver(const ScreenSaverService& saver) {
        const QString name = QString::fromLatin1(saver.name);
        auto watcher = std::make_unique<QDBusServiceWatcher>(
            name, session, QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, &listener,
                         [this, saver](const QString&, const QString&, const QString& owner) {
                             ++ownerOf(saver.source);
                             if (owner.isEmpty())
                                 told(saver.source, ScreenLockState::unknown);
                             else
                                 askScreenSaver(saver);
                         });
        watchers.push_back(std::move(watcher));
        session.connect(name, QString::fromLatin1(saver.path), name,
                        QStringLiteral("ActiveChanged"), &listener,
                        SLOT(activeChanged(QDBusMessage)));
        askScreenSaver(saver);
    }

    void askScreenSaver(const ScreenSaverService& saver) {
        const QString name = QString::fromLatin1(saver.name);
        const std::uint64_t owner = ownerOf(saver.source);
        ask(session, call(name, QString::fromLatin1(saver.path), name, QStringLiteral("GetActive")),
            [this, saver, owner](const QDBusMessage& reply) {
                if (owner != ownerOf(saver.source))
                    return;
                // An error (no owner, no such method, no answer in time) tells nothing.
                const std::optional<bool> active = booleanIn(reply);
                told(saver.source, !active   ? ScreenLockState::unknown
                                   : *active ? ScreenLockState::locked
                                             : ScreenLockState::unlocked);
            });
    }

    void activeChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 1 || arguments.first().typeId() != QMetaType::Bool)
            return;
        for (const ScreenSaverService& saver : kScreenSavers) {
            if (message.interface() == QLatin1String(saver.name))
                told(saver.source, arguments.first().toBool() ? ScreenLockState::locked
                                                              : ScreenLockState::unlocked);
        }
    }

    // logind's object of the session this process runs in: the one $XDG_SESSION_ID names, else
    // the one of our process.
    void findSession() {
        const QString path = QStringLiteral("/org/freedesktop/login1");
        const QString manager = QStringLiteral("org.freedesktop.login1.Manager");
        const QByteArray id = qgetenv("XDG_SESSION_ID");
        const QDBusMessage message =
            id.isEmpty() ? call(kLogin, path, manager, QStringLiteral("GetSessionByPID"),
                                {QVariant::fromValue(static_cast<uint>(getpid()))})
                         : call(kLogin, path, manager, QStringLiteral("GetSession"),
                                {QString::fromLocal8Bit(id)});
        ask(system, message, [this](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
                return; // no session of ours: logind tells nothing
            sessionPath = reply.arguments().first().value<QDBusObjectPath>().path();
            if (sessionPath.isEmpty())
                return;
            system.connect(kLogin, sessionPath, kProperties, QStringLiteral("PropertiesChanged"),
                           {kLoginSession}, QString(), &listener,
                           SLOT(propertiesChanged(QDBusMessage)));
            askLockedHint();
        });
    }

    void askLockedHint() {
        ask(system,
            call(kLogin, sessionPath, kProperties, QStringLiteral("Get"),
                 {kLoginSession, kLockedHint}),
            [this](const QDBusMessage& reply) { lockedHintTold(booleanIn(reply)); });
    }

    // A hint that is not set tells nothing: the lockers of bare window managers never set it.
    void lockedHintTold(std::optional<bool> hint) {
        told(Source::logind,
             hint.value_or(false) ? ScreenLockState::locked : ScreenLockState::unknown);
    }

    void sessionPropertiesChanged(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() != 3 || arguments.at(0).toString() != kLoginSession)
            return;
        const auto changed = qdbus_cast<QVariantMap>(arguments.at(1));
        if (const auto hint = changed.constFind(kLockedHint); hint != changed.constEnd()) {
            const QVariant value =
                hint->canConvert<QDBusVariant>() && hint->userType() == qMetaTypeId<QDBusVariant>()
                    ? hint->value<QDBusVariant>().variant()
                    : *hint;
            lockedHintTold(value.typeId() == QMetaType::Bool ? std::optional(value.toBool())
                                                             : std::nullopt);
        } else if (arguments.at(2).toStringList().contains(kLockedHint)) {
            askLockedHint();
        }
    }
};

DBusDesktopLockState::DBusDesktopLockState(const Clock& clock, Buses buses)
    : m_impl(std::make_unique<Impl>(clock, buses)) {}

DBusDesktopLockState::~DBusDesktopLockState() = default;

ScreenLockState DBusDesktopLockState::stateAt(double uptime) const {
    return m_impl->record.stateAt(uptime);
}

ScreenLockState DBusDesktopLockState::stateNow() const {
    return m_impl->record.stateNow();
}

} // namespace tavren

#include "dbusdesktoplockstate.moc"
