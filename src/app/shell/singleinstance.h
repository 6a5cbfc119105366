#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tavren {

// Keeps one Tavren per user session. The primary is the process holding an flock on
// "instance.lock" in the user's runtime folder (a 0700 folder of ours); the kernel releases it
// when that process ends, however it ends. Only the lock holder creates, replaces or removes the
// socket beside it (user-only), so a stopped primary or a deleted socket file never lets a second
// process take over, and no process removes another's socket. A later process hands its request
// to the primary and exits. A request is one short line: "activate", or "open " with a "tavren:"
// URL. Anything longer than kMaxMessageBytes or not such a line is dropped. Main thread.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxMessageBytes = 4096;
    static constexpr int kClientTimeoutMs = 3000;

    enum class Role {
        primary,    // this process listens; go on starting
        forwarded,  // a running process took the request; exit
        unanswered, // a running process holds the lock but did not take the request; exit
        unguarded,  // no usable runtime folder, lock or socket: run without the guard
    };

    // `socketPath` empty: defaultSocketPath(). The lock file lies beside the socket.
    explicit SingleInstance(std::filesystem::path socketPath = {}, QObject* parent = nullptr,
                            int clientTimeoutMs = kClientTimeoutMs);
    ~SingleInstance() override;

    // <Paths::runtimeDir()>/instance.socket; none without a usable runtime folder.
    static std::optional<std::filesystem::path> defaultSocketPath();
    // The first argument that is a "tavren:" URL (a case-sensitive scheme), if any.
    static std::optional<QString> urlArgument(const QStringList& arguments);
    // The request line for a start with these arguments.
    static QByteArray requestFor(const std::optional<QString>& url);

    // Forwards the request to a running instance, or becomes the one that listens.
    Role claim(const std::optional<QString>& url);
    const std::filesystem::path& socketPath() const { return m_socketPath; }

signals:
    // Another start asked for the window.
    void activationRequested();
    // Another start was opened with a "tavren:" URL.
    void urlReceived(const QString& url);

private:
    // Tries until the timeout while the primary may still be starting (lock taken, socket not yet
    // listening).
    bool forward(const QByteArray& request);
    bool forwardOnce(QLocalSocket& socket, const QByteArray& request,
                     std::chrono::steady_clock::time_point deadline);
    bool listen();
    void acceptConnections();
    void readRequest(QLocalSocket* socket);

    std::filesystem::path m_socketPath;
    int m_clientTimeoutMs;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};

} // namespace tavren
