// A minimal MPRIS player for the integration tests: owns "org.mpris.MediaPlayer2.<name>" on the
// session bus, starts in the given PlaybackStatus, and answers Play, Pause, PlayPause and the
// PlaybackStatus property. Prints "ready" once registered.
//   fakemprisplayer NAME Playing|Paused|Stopped
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QTextStream>

#include <cstdio>

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

class FakePlayer final : public QDBusVirtualObject {
public:
    explicit FakePlayer(QString status) : m_status(std::move(status)) {}

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.mpris.MediaPlayer2.Player\">"
            "<method name=\"Play\"/><method name=\"Pause\"/><method name=\"PlayPause\"/>"
            "<property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QVariantList args = message.arguments();
            if (member == QLatin1String("Get") && args.size() == 2 &&
                args[1].toString() == QLatin1String("PlaybackStatus")) {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_status))));
                return true;
            }
            if (member == QLatin1String("GetAll")) {
                QVariantMap all{{QStringLiteral("PlaybackStatus"), m_status}};
                connection.send(message.createReply(all));
                return true;
            }
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), member));
            return true;
        }
        if (message.interface() != kPlayerInterface)
            return false;
        if (member == QLatin1String("Pause")) {
            if (m_status == QLatin1String("Playing"))
                m_status = QStringLiteral("Paused");
        } else if (member == QLatin1String("Play")) {
            m_status = QStringLiteral("Playing");
        } else if (member == QLatin1String("PlayPause")) {
            m_status = m_status == QLatin1String("Playing") ? QStringLiteral("Paused")
                                                            : QStringLiteral("Playing");
        } else {
            return false;
        }
        connection.send(message.createReply());
        return true;
    }

private:
    QString m_status;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s NAME Playing|Paused|Stopped\n", argv[0]);
        return 2;
    }
    FakePlayer player(QString::fromLocal8Bit(argv[2]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player) ||
        !bus.registerService(QStringLiteral("org.mpris.MediaPlayer2.") +
                             QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot register on the session bus\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
