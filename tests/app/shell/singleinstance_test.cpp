#include "app/shell/singleinstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavren {
namespace {

using Role = SingleInstance::Role;

// The second start runs its blocking hand-over on a thread while the first one's event loop
// answers on this one.
// `answer` false: the first start's loop does not run, as when that process is stopped.
Role claimFromAnotherStart(const std::filesystem::path& socket, std::optional<QString> url,
                           bool answer = true, int timeoutMs = SingleInstance::kClientTimeoutMs) {
    auto done = std::async(std::launch::async, [socket, url, timeoutMs] {
        SingleInstance second(socket, nullptr, timeoutMs);
        return second.claim(url);
    });
    while (done.wait_for(std::chrono::milliseconds(answer ? 0 : 20)) != std::future_status::ready) {
        if (answer)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done.get();
}

ino_t inodeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Another process that holds the instance lock (and never listens) until the object goes.
class LockHolder {
public:
    explicit LockHolder(const std::filesystem::path& lockFile) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_release[1]); // else the read below never sees the parent's end close
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(m_release[0], &c, 1); // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char ok = '0';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        m_locked = ok == '1';
    }
    ~LockHolder() {
        if (m_pid > 0) {
            ::close(m_release[1]);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool locked() const { return m_locked; }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_locked = false;
};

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

TEST_F(SingleInstanceTest, AStoppedOrSocketlessPrimaryIsNeverJoinedByASecond) {
    struct Case {
        const char* name;
        bool removeSocket; // as a temp cleaner would
    };
    for (const Case& c : {Case{"stopped primary", false}, Case{"socket file removed", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto socket =
            std::filesystem::path(dir.path().toStdString()) / "Tavren" / "instance.socket";
        auto first = std::make_unique<SingleInstance>(socket);
        ASSERT_EQ(first->claim(std::nullopt), Role::primary);
        const auto inode = inodeOf(socket);
        if (c.removeSocket)
            std::filesystem::remove(socket);

        EXPECT_EQ(claimFromAnotherStart(socket, std::nullopt, /*answer=*/false, 300),
                  Role::unanswered);
        EXPECT_EQ(inodeOf(socket), c.removeSocket ? 0 : inode) << "the first one's socket stays";
        if (!c.removeSocket) {
            // Running again, the first one takes the next start's request.
            EXPECT_EQ(claimFromAnotherStart(socket, std::nullopt), Role::forwarded);
        }
        first.reset();
        EXPECT_EQ(claimFromAnotherStart(socket, std::nullopt), Role::primary)
            << "the lock went with the first one";
    }
}

TEST_F(SingleInstanceTest, ALockHeldByAnotherProcessKeepsThisOneFromStarting) {
    std::filesystem::create_directory(socketPath().parent_path());
    ::chmod(socketPath().parent_path().c_str(), 0700);
    {
        LockHolder other(socketPath().parent_path() / "instance.lock");
        ASSERT_TRUE(other.locked());
        SingleInstance second(socketPath(), nullptr, 300);
        EXPECT_EQ(second.claim(std::nullopt), Role::unanswered);
        EXPECT_FALSE(std::filesystem::exists(socketPath())) << "no socket of a non-primary";
    }
    // The other process has ended: the kernel released its lock.
    SingleInstance next(socketPath());
    EXPECT_EQ(next.claim(std::nullopt), Role::primary);
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderOneFixedFolderPerUserGuards) {
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", m_dir.path().toUtf8());
    const auto expected = std::filesystem::path(m_dir.path().toStdString()) /
                          ("Tavren-" + std::to_string(::geteuid())) / "instance.socket";
    EXPECT_EQ(SingleInstance::defaultSocketPath(), expected);
    {
        SingleInstance first;
        EXPECT_EQ(first.claim(std::nullopt), Role::primary);
        EXPECT_EQ(claimFromAnotherStart(expected, std::nullopt), Role::forwarded);
    }
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTemp);
    if (savedTemp.isEmpty())
        qunsetenv("TMPDIR");
}

TEST_F(SingleInstanceTest, AFolderThatIsNotPrivateIsNotUsed) {
    std::filesystem::create_directory(socketPath().parent_path());
    ::chmod(socketPath().parent_path().c_str(), 0777);
    SingleInstance instance(socketPath());
    EXPECT_EQ(instance.claim(std::nullopt), Role::unguarded);
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
}

} // namespace
} // namespace tavren
