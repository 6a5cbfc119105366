#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

// The tavren executable on the virtual desktop: it starts, shows its window, keeps to one
// instance (a second start hands over its URL and exits) and quits cleanly on SIGTERM.

namespace {

constexpr int kStartLimitMs = 30000;
constexpr int kQuitLimitMs = 15000;

// A private home for one run: fresh settings and data, its own runtime folder for the socket.
class TavrenHome {
public:
    TavrenHome() {
        for (const char* name : {"config", "data", "cache", "runtime"})
            QDir(m_dir.path()).mkpath(QLatin1String(name));
        ::chmod(QDir(m_dir.path()).filePath("runtime").toLocal8Bit().constData(), 0700);
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QDir dir(m_dir.path());
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.remove("QT_QPA_PLATFORM");
        return env;
    }

private:
    QTemporaryDir m_dir;
};

std::unique_ptr<QProcess> startTavren(const TavrenHome& home, const QStringList& arguments = {}) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(home.environment());
    process->start(QStringLiteral(TAVREN_EXECUTABLE), arguments);
    return process;
}

// The ids of visible windows named "Tavren", read with xdotool.
QStringList visibleTavrenWindows() {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^Tavren$"});
    search.waitForFinished(5000);
    return QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

template <typename Condition> bool waitFor(Condition condition, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired()) {
        if (condition())
            return true;
        // QProcess reads the child's output from the event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    }
    return condition();
}

// Everything the process wrote to stderr so far, kept across reads.
struct Log {
    QProcess* process;
    QByteArray text;
    const QByteArray& read() {
        text += process->readAllStandardError();
        return text;
    }
};

void quitWithSigterm(QProcess& process, Log& log) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(kQuitLimitMs)) << log.read().toStdString();
    log.read();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(log.text.contains("app terminate")) << log.text.toStdString();
}

TEST(AppIntegrationTest, StartsShowsItsWindowAndQuitsOnSigterm) {
    SCOPED_TRACE(qEnvironmentVariable("TAVREN_TEST_WM").isEmpty() ? "no window manager"
                                                                  : "openbox");
    TavrenHome home;
    auto tavren = startTavren(home);
    Log log{tavren.get(), {}};
    ASSERT_TRUE(tavren->waitForStarted(kStartLimitMs));
    ASSERT_TRUE(waitFor([] { return !visibleTavrenWindows().isEmpty(); }, kStartLimitMs))
        << log.read().toStdString();
    EXPECT_TRUE(waitFor([&] { return log.read().contains("app launch"); }, kStartLimitMs));
    EXPECT_EQ(tavren->state(), QProcess::Running);
    quitWithSigterm(*tavren, log);
    EXPECT_TRUE(visibleTavrenWindows().isEmpty());
}

TEST(AppIntegrationTest, SecondStartHandsItsUrlToTheFirstAndExits) {
    TavrenHome home;
    auto first = startTavren(home);
    Log firstLog{first.get(), {}};
    ASSERT_TRUE(first->waitForStarted(kStartLimitMs));
    ASSERT_TRUE(waitFor([] { return !visibleTavrenWindows().isEmpty(); }, kStartLimitMs))
        << firstLog.read().toStdString();

    const QString url = "tavren://auth/callback?code=SECRET-CODE-123&state=STATE-456";
    auto second = startTavren(home, {url});
    Log secondLog{second.get(), {}};
    ASSERT_TRUE(second->waitForFinished(kStartLimitMs)) << secondLog.read().toStdString();
    secondLog.read();
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(secondLog.text.contains("app launch")) << "the second start ran the app";

    EXPECT_TRUE(waitFor(
        [&] { return firstLog.read().contains("single instance url received scheme=tavren"); },
        kStartLimitMs))
        << firstLog.text.toStdString();
    EXPECT_EQ(visibleTavrenWindows().size(), 1);
    EXPECT_EQ(first->state(), QProcess::Running);

    quitWithSigterm(*first, firstLog);
    for (const QByteArray& text : {firstLog.text, secondLog.text}) {
        EXPECT_FALSE(text.contains("SECRET-CODE-123"));
        EXPECT_FALSE(text.contains("STATE-456"));
    }
}

} // namespace
