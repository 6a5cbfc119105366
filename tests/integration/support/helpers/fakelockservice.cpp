// A desktop's lock service on the session bus, for the lock state tests:
//   fakelockservice screensaver NAME PATH   owns NAME and answers GetActive on PATH (interface
//                                           NAME), announcing each change with ActiveChanged
//   fakelockservice logind                  owns org.freedesktop.login1: GetSession and
//                                           GetSessionByPID name one session, whose LockedHint it
//                                           answers and announces with PropertiesChanged
// Starts unlocked. Lines on stdin: "lock", "unlock", "noanswer" (it keeps its name and answers no
// call any more, as a hung program). Prints "ready" once it owns its name, and "done" after each
// line was carried out.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/test");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

class LockService final : public QDBusVirtualObject {
public:
    LockService(QDBusConnection bus, bool logind, QString name, QString path)
        : m_bus(std::move(bus)), m_logind(logind), m_name(std::move(name)),
          m_path(std::move(path)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (m_silent)
            return true; // taken, never answered
        const QString member = message.member();
        if (!m_logind) {
            if (message.interface() != m_name || member != QLatin1String("GetActive"))
                return false;
            connection.send(message.createReply(m_locked));
            return true;
        }
        if (member == QLatin1String("GetSession") || member == QLatin1String("GetSessionByPID")) {
            connection.send(
                message.createReply(QVariant::fromValue(QDBusObjectPath(kSessionPath))));
            return true;
        }
        if (message.interface() == kProperties && member == QLatin1String("Get") &&
            message.path() == kSessionPath) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_locked))));
            return true;
        }
        return false;
    }

    void setLocked(bool locked) {
        m_locked = locked;
        if (!m_logind) {
            QDBusMessage signal =
                QDBusMessage::createSignal(m_path, m_name, QStringLiteral("ActiveChanged"));
            signal << locked;
            m_bus.send(signal);
            return;
        }
        QDBusMessage signal = QDBusMessage::createSignal(kSessionPath, kProperties,
                                                         QStringLiteral("PropertiesChanged"));
        signal << kLoginSession << QVariantMap{{QStringLiteral("LockedHint"), locked}}
               << QStringList();
        m_bus.send(signal);
    }

    void silence() { m_silent = true; }

private:
    QDBusConnection m_bus;
    bool m_logind;
    QString m_name;
    QString m_path;
    bool m_locked = false;
    bool m_silent = false;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool logind = argc == 2 && std::string(argv[1]) == "logind";
    if (!logind && !(argc == 4 && std::string(argv[1]) == "screensaver")) {
        std::fprintf(stderr, "usage: %s screensaver NAME PATH | logind\n", argv[0]);
        return 2;
    }
    const QString name =
        logind ? QStringLiteral("org.freedesktop.login1") : QString::fromLocal8Bit(argv[2]);
    const QString path =
        logind ? QStringLiteral("/org/freedesktop/login1") : QString::fromLocal8Bit(argv[3]);
    QDBusConnection bus = QDBusConnection::sessionBus();
    LockService service(bus, logind, name, path);
    if (!bus.registerVirtualObject(logind ? QStringLiteral("/org/freedesktop/login1") : path,
                                   &service, QDBusConnection::SubPath) ||
        !bus.registerService(name)) {
        std::fprintf(stderr, "could not own %s\n", qPrintable(name));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            app.quit();
            return;
        }
        if (line == "lock" || line == "unlock")
            service.setLocked(line == "lock");
        else if (line == "noanswer")
            service.silence();
        bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"))); // sent on
        std::printf("done\n");
        std::fflush(stdout);
    });
    return app.exec();
}
