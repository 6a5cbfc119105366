#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tavren {

// Keeps one Tavren per user session. The first process listens on a local socket in the
// user's runtime folder (a 0700 folder, the socket itself user-only); a later process hands
// its request to that one and exits. A request is one short line: "activate", or "open " with
// a "tavren:" URL. Anything longer than kMaxMessageBytes or not such a line is dropped. Main
// thread.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxMessageBytes = 4096;
    static constexpr int kClientTimeoutMs = 3000;

    enum class Role {
        primary,   // this process listens; go on starting
        forwarded, // a running process took the request; exit
        unguarded, // no runtime folder or no socket: run without the guard
    };

    // `socketPath` empty: defaultSocketPath().
    explicit SingleInstance(std::filesystem::path socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/Tavren/instance.socket; none without a runtime folder.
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
    bool forward(const QByteArray& request);
    bool listen();
    void acceptConnections();
    void readRequest(QLocalSocket* socket);

    std::filesystem::path m_socketPath;
    QLocalServer* m_server = nullptr;
};

} // namespace tavren
