#include "app/shell/singleinstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>

namespace tavren {
namespace {

using Role = SingleInstance::Role;

// The second start runs its blocking hand-over on a thread while the first one's event loop
// answers on this one.
Role claimFromAnotherStart(const std::filesystem::path& socket, std::optional<QString> url) {
    auto done = std::async(std::launch::async, [socket, url] {
        SingleInstance second(socket);
        return second.claim(url);
    });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done.get();
}

// Sends raw bytes as a misbehaving client would; returns what came back before the close.
QByteArray sendRaw(const std::filesystem::path& socket, QByteArray bytes) {
    auto done = std::async(std::launch::async, [socket, bytes] {
        QLocalSocket client;
        client.connectToServer(QString::fromStdString(socket.string()));
        if (!client.waitForConnected(2000))
            return QByteArray("no connection");
        client.write(bytes);
        client.waitForBytesWritten(2000);
        QByteArray answer;
        while (client.waitForReadyRead(1500))
            answer += client.readAll();
        return answer;
    });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done.get();
}

class SingleInstanceTest : public ::testing::Test {
protected:
    std::filesystem::path socketPath() const {
        return std::filesystem::path(m_dir.path().toStdString()) / "Tavren" / "instance.socket";
    }
    QTemporaryDir m_dir;
};

TEST_F(SingleInstanceTest, UrlArgumentTakesOnlyOurScheme) {
    struct Case {
        QStringList arguments;
        std::optional<QString> url;
    };
    const Case cases[] = {
        {{"tavren"}, std::nullopt},
        {{"tavren", "tavren://auth/callback?code=1"}, QString("tavren://auth/callback?code=1")},
        {{"tavren", "--flag", "tavren:x"}, QString("tavren:x")},
        {{"tavren", "TAVREN://auth/callback"}, std::nullopt},
        {{"tavren", "https://example.com"}, std::nullopt},
        {{"tavren:not-the-program-name-only"}, std::nullopt}, // argv[0] is the program
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(SingleInstance::urlArgument(c.arguments), c.url);
    }
}

TEST_F(SingleInstanceTest, SecondStartHandsItsUrlToTheFirstAndExits) {
    SingleInstance first(socketPath());
    ASSERT_EQ(first.claim(std::nullopt), Role::primary);
    QSignalSpy urls(&first, &SingleInstance::urlReceived);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    EXPECT_EQ(claimFromAnotherStart(socketPath(), QString("tavren://auth/callback?code=abc")),
              Role::forwarded);
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0][0].toString(), "tavren://auth/callback?code=abc");
    EXPECT_EQ(activations.size(), 1);

    EXPECT_EQ(claimFromAnotherStart(socketPath(), std::nullopt), Role::forwarded);
    EXPECT_EQ(urls.size(), 1);
    EXPECT_EQ(activations.size(), 2);
}

TEST_F(SingleInstanceTest, SocketAndFolderAreTheUsersOnly) {
    SingleInstance first(socketPath());
    ASSERT_EQ(first.claim(std::nullopt), Role::primary);
    struct stat folder {};
    ASSERT_EQ(::stat(socketPath().parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat socket {};
    ASSERT_EQ(::stat(socketPath().c_str(), &socket), 0);
    EXPECT_EQ(socket.st_mode & 0077, 0u);
}

TEST_F(SingleInstanceTest, MalformedRequestsAreRefused) {
    SingleInstance first(socketPath());
    ASSERT_EQ(first.claim(std::nullopt), Role::primary);
    QSignalSpy urls(&first, &SingleInstance::urlReceived);
    QSignalSpy activations(&first, &SingleInstance::activationRequested);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"another scheme", "open https://example.com/\n"},
        {"the scheme in capitals", "open TAVREN://auth/callback\n"},
        {"an unknown command", "quit\n"},
        {"too long",
         "open tavren:" + QByteArray(SingleInstance::kMaxMessageBytes + 10, 'a') + "\n"},
        {"no end of line, longer than the limit",
         QByteArray(SingleInstance::kMaxMessageBytes + 10, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(sendRaw(socketPath(), c.bytes).contains("ok"));
    }
    EXPECT_EQ(urls.size(), 0);
    EXPECT_EQ(activations.size(), 0);
    // Still serving after the refusals.
    EXPECT_EQ(claimFromAnotherStart(socketPath(), std::nullopt), Role::forwarded);
}

TEST_F(SingleInstanceTest, SocketLeftByAnEndedProcessIsTakenOver) {
    {
        SingleInstance crashed(socketPath());
        ASSERT_EQ(crashed.claim(std::nullopt), Role::primary);
        // Leave the file behind as a killed process would.
        ASSERT_EQ(::link(socketPath().c_str(), (socketPath().string() + ".kept").c_str()), 0);
    }
    std::filesystem::rename(socketPath().string() + ".kept", socketPath());
    SingleInstance next(socketPath());
    EXPECT_EQ(next.claim(std::nullopt), Role::primary);
}

TEST_F(SingleInstanceTest, NoRuntimeFolderMeansNoGuard) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    for (const char* value : {"", "relative/path"}) {
        SCOPED_TRACE(value);
        qputenv("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(SingleInstance::defaultSocketPath(), std::nullopt);
        SingleInstance instance{std::filesystem::path()};
        EXPECT_EQ(instance.claim(std::nullopt), Role::unguarded);
    }
    qputenv("XDG_RUNTIME_DIR", saved);
}

} // namespace
} // namespace tavren
