#include "app/shell/singleinstance.h"

#include "core/diagnosticlog.h"
#include "core/paths.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cstdlib>

namespace tavren {

namespace {

constexpr char kActivate[] = "activate";
constexpr char kOpenPrefix[] = "open ";

bool isTavrenUrl(const QString& text) {
    return text.startsWith(QLatin1String("tavren:"));
}

} // namespace

SingleInstance::SingleInstance(std::filesystem::path socketPath, QObject* parent)
    : QObject(parent), m_socketPath(std::move(socketPath)) {
    if (m_socketPath.empty()) {
        if (auto path = defaultSocketPath())
            m_socketPath = *path;
    }
}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close(); // removes the socket file
}

std::optional<std::filesystem::path> SingleInstance::defaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime || !std::filesystem::path(runtime).is_absolute())
        return std::nullopt;
    return std::filesystem::path(runtime) / "Tavren" / "instance.socket";
}

std::optional<QString> SingleInstance::urlArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isTavrenUrl(arguments[i]))
            return arguments[i];
    }
    return std::nullopt;
}

QByteArray SingleInstance::requestFor(const std::optional<QString>& url) {
    if (!url)
        return QByteArray(kActivate) + '\n';
    return QByteArray(kOpenPrefix) + url->toUtf8() + '\n';
}

SingleInstance::Role SingleInstance::claim(const std::optional<QString>& url) {
    if (m_socketPath.empty())
        return Role::unguarded;
    const QByteArray request = requestFor(url);
    if (request.size() > kMaxMessageBytes) {
        DiagnosticLog::app().error("single instance request too long");
        return Role::forwarded; // nothing a running instance would accept; do not start a second
    }
    if (forward(request))
        return Role::forwarded;
    if (!Paths::ensurePrivateDir(m_socketPath.parent_path()).ok()) {
        DiagnosticLog::app().error("single instance folder unavailable");
        return Role::unguarded;
    }
    if (listen())
        return Role::primary;
    // Another start may have won the race between our connect and listen.
    if (forward(request))
        return Role::forwarded;
    return Role::unguarded;
}

bool SingleInstance::forward(const QByteArray& request) {
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(m_socketPath.string()));
    if (!socket.waitForConnected(kClientTimeoutMs))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(kClientTimeoutMs))
        return false;
    // The running instance answers once it has taken the request.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(kClientTimeoutMs))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen() {
    const QString path = QString::fromStdString(m_socketPath.string());
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        // A socket file left by a process that ended without closing it: nobody answered our
        // connect, so it is dead.
        if (server->serverError() == QAbstractSocket::AddressInUseError) {
            QLocalServer::removeServer(path);
            if (!server->listen(path)) {
                delete server;
                return false;
            }
        } else {
            delete server;
            return false;
        }
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        // A client that never finishes its line is dropped.
        QTimer::singleShot(kClientTimeoutMs, socket, [socket] { socket->abort(); });
        if (socket->bytesAvailable() > 0)
            readRequest(socket);
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessageBytes)
            socket->abort();
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessageBytes + 1);
    if (!line.endsWith('\n')) {
        socket->abort();
        return;
    }
    const QByteArray request = line.chopped(1);
    if (request == kActivate) {
        socket->write("ok\n");
        socket->flush();
        socket->disconnectFromServer();
        emit activationRequested();
        return;
    }
    if (request.startsWith(kOpenPrefix)) {
        const QString url = QString::fromUtf8(request.mid(int(sizeof(kOpenPrefix)) - 1));
        if (isTavrenUrl(url)) {
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            DiagnosticLog::app().info("single instance url received scheme=tavren");
            emit activationRequested();
            emit urlReceived(url);
            return;
        }
    }
    DiagnosticLog::app().error("single instance request refused");
    socket->abort();
}

} // namespace tavren
