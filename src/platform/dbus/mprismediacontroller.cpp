#include "platform/dbus/mprismediacontroller.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSet>
#include <QStringList>

namespace tavren {

namespace {

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kPlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString kPlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

Error mediaError(std::string code, const QString& detail) {
    return Error::make("MediaControlError", std::move(code), "MPRIS: " + detail.toStdString());
}

QDBusMessage busCall(const QString& method, const QVariantList& arguments, int timeoutMs) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, timeoutMs);
}

PlaybackStatus parseStatus(const QString& status) {
    if (status == QLatin1String("Playing"))
        return PlaybackStatus::playing;
    if (status == QLatin1String("Paused"))
        return PlaybackStatus::paused;
    if (status == QLatin1String("Stopped"))
        return PlaybackStatus::stopped;
    return PlaybackStatus::unknown;
}

} // namespace

MprisMediaController::MprisMediaController(int callTimeoutMs) : m_timeoutMs(callTimeoutMs) {}

Result<std::vector<MediaPlayer>> MprisMediaController::players() {
    if (!QDBusConnection::sessionBus().isConnected())
        return mediaError("busUnavailable", QStringLiteral("no session bus"));
    const QDBusMessage names = busCall(QStringLiteral("ListNames"), {}, m_timeoutMs);
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty())
        return mediaError("busUnavailable", names.errorMessage());
    std::vector<MediaPlayer> players;
    QSet<QString> seen;
    for (const QString& name : names.arguments().constFirst().toStringList()) {
        if (!name.startsWith(kPlayerPrefix))
            continue;
        const QDBusMessage owner = busCall(QStringLiteral("GetNameOwner"), {name}, m_timeoutMs);
        if (owner.type() != QDBusMessage::ReplyMessage || owner.arguments().isEmpty())
            continue; // the player quit meanwhile
        const QString id = owner.arguments().constFirst().toString();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        players.push_back({id.toStdString(), name.toStdString(), status(id.toStdString())});
    }
    return players;
}

PlaybackStatus MprisMediaController::status(const std::string& playerId) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromStdString(playerId), kPlayerPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({kPlayerInterface, QStringLiteral("PlaybackStatus")});
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(message, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return PlaybackStatus::unknown;
    return parseStatus(reply.arguments().constFirst().value<QDBusVariant>().variant().toString());
}

Status MprisMediaController::pause(const std::string& playerId) {
    return command(playerId, "Pause");
}

Status MprisMediaController::play(const std::string& playerId) {
    return command(playerId, "Play");
}

Status MprisMediaController::command(const std::string& playerId, const char* method) {
    const QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromStdString(playerId), kPlayerPath,
                                       kPlayerInterface, QString::fromLatin1(method));
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(message, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return mediaError("refused", reply.errorMessage());
    return {};
}

} // namespace tavren
