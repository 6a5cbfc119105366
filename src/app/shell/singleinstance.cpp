#include "app/shell/singleinstance.h"

#include "core/diagnosticlog.h"
#include "core/paths.h"
#include "core/text.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <QThread>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavren {

namespace {

constexpr char kActivate[] = "activate";
constexpr char kOpenPrefix[] = "open ";

bool isTavrenUrl(const QString& text) {
    return text.startsWith(QLatin1String("tavren:"));
}

} // namespace

SingleInstance::SingleInstance(std::filesystem::path socketPath, QObject* parent,
                               int clientTimeoutMs)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_clientTimeoutMs(clientTimeoutMs) {
    if (m_socketPath.empty()) {
        if (auto path = defaultSocketPath())
            m_socketPath = *path;
    }
}

SingleInstance::~SingleInstance() {
    // The socket goes while the lock is still held: no later primary's socket can be at the name.
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

std::optional<std::filesystem::path> SingleInstance::defaultSocketPath() {
    const auto folder = Paths::runtimeDir();
    if (folder.empty())
        return std::nullopt;
    return folder / "instance.socket";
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
    const auto folder = m_socketPath.parent_path();
    if (auto checked = Paths::ensureOwnPrivateDir(folder); !checked) {
        DiagnosticLog::app().error("single instance folder unavailable reason=" +
                                   checked.error().code);
        return Role::unguarded;
    }
    const auto lockPath = folder / "instance.lock";
    m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        DiagnosticLog::app().error(
            concat("single instance lock unavailable reason=", std::strerror(errno)));
        return Role::unguarded;
    }
    int locked = 0;
    do {
        locked = ::flock(m_lockFd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        if (error != EWOULDBLOCK) {
            DiagnosticLog::app().error(
                concat("single instance lock unavailable reason=", std::strerror(error)));
            return Role::unguarded;
        }
        if (forward(request))
            return Role::forwarded;
        // Stopped or hung: a second primary would answer every shortcut twice.
        DiagnosticLog::app().error("single instance running but not answering; not starting");
        return Role::unanswered;
    }
    if (listen())
        return Role::primary;
    DiagnosticLog::app().error("single instance socket unavailable");
    return Role::unguarded;
}

bool SingleInstance::forward(const QByteArray& request) {
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(m_clientTimeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
                .count();
        if (left <= 0)
            return false;
        QLocalSocket socket;
        socket.connectToServer(QString::fromStdString(m_socketPath.string()));
        if (socket.waitForConnected(static_cast<int>(left)))
            return forwardOnce(socket, request, deadline);
        const auto error = socket.error();
        if (error != QLocalSocket::ServerNotFoundError &&
            error != QLocalSocket::ConnectionRefusedError)
            return false;
        // The primary holds the lock but is not listening yet.
        QThread::msleep(50);
    }
}

bool SingleInstance::forwardOnce(QLocalSocket& socket, const QByteArray& request,
                                 std::chrono::steady_clock::time_point deadline) {
    const auto left = [&] {
        return static_cast<int>(
            std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count()));
    };
    socket.write(request);
    if (!socket.waitForBytesWritten(left()))
        return false;
    // The running instance answers once it has taken the request.
    while (!socket.canReadLine()) {
        if (std::chrono::steady_clock::now() >= deadline || !socket.waitForReadyRead(left()))
            return false;
    }
    return socket.readLine().trimmed() == "ok";
}

bool SingleInstance::listen() {
    const QString path = QString::fromStdString(m_socketPath.string());
    // We hold the lock, so a socket file at the name belongs to a process that has ended.
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        delete server;
        return false;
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
