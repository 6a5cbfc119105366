#pragma once

// Locks the session keyring's default collection over D-Bus for a test's length, as a screen
// locker or the user would (org.freedesktop.Secret.Service.Lock), and unlocks it again without a
// prompt through gnome-keyring's own interface with the session's password (the single newline
// scripts/desktop-session.sh unlocks it with).

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariant>

namespace tavren::test {

class KeyringLock {
public:
    KeyringLock() {
        QDBusInterface service(kService, kPath, QStringLiteral("org.freedesktop.Secret.Service"),
                               QDBusConnection::sessionBus());
        const QDBusReply<QDBusObjectPath> alias =
            service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
        if (!alias.isValid() || alias.value().path() == QLatin1String("/"))
            return;
        m_collection = alias.value().path();
        const QDBusMessage reply = service.call(
            QStringLiteral("Lock"),
            QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(m_collection)}));
        m_locked = reply.type() == QDBusMessage::ReplyMessage && isLocked();
    }
    ~KeyringLock() { unlock(); }
    KeyringLock(const KeyringLock&) = delete;
    KeyringLock& operator=(const KeyringLock&) = delete;

    bool locked() const { return m_locked; }

    bool isLocked() const {
        QDBusInterface collection(kService, m_collection,
                                  QStringLiteral("org.freedesktop.Secret.Collection"),
                                  QDBusConnection::sessionBus());
        return collection.property("Locked").toBool();
    }

    bool unlock() {
        if (m_collection.isEmpty())
            return false;
        const auto bus = QDBusConnection::sessionBus();
        QDBusInterface service(kService, kPath, QStringLiteral("org.freedesktop.Secret.Service"),
                               bus);
        const QDBusMessage opened =
            service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                         QVariant::fromValue(QDBusVariant(QString())));
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2)
            return false;
        const auto session = opened.arguments().at(1).value<QDBusObjectPath>();
        QDBusArgument secret;
        secret.beginStructure();
        secret << session << QByteArray() << QByteArray("\n") << QStringLiteral("text/plain");
        secret.endStructure();
        QDBusInterface internal(
            kService, kPath,
            QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"), bus);
        const QDBusMessage unlocked = internal.call(
            QStringLiteral("UnlockWithMasterPassword"),
            QVariant::fromValue(QDBusObjectPath(m_collection)), QVariant::fromValue(secret));
        m_locked = isLocked();
        return unlocked.type() == QDBusMessage::ReplyMessage && !m_locked;
    }

private:
    static constexpr const char* kService = "org.freedesktop.secrets";
    static constexpr const char* kPath = "/org/freedesktop/secrets";

    QString m_collection;
    bool m_locked = false;
};

} // namespace tavren::test
