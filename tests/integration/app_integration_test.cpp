#include "integration/support/audiotestsupport.h"
#include "integration/support/tavrenprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// The tavren executable on the virtual desktop: it starts, shows its window, keeps to one
// instance (a second start hands over its URL and exits, and never runs beside a stopped first
// one), clears what a killed run left, and quits cleanly on SIGTERM.

namespace {

using tavren::test::TavrenHome;
using tavren::test::TavrenProcess;
using tavren::test::visibleWindowsOf;

constexpr int kStartLimitMs = 30000;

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

void quitWithSigterm(TavrenProcess& tavren) {
    const auto exit = tavren.quit();
    ASSERT_TRUE(exit.finished) << tavren.log().toStdString();
    EXPECT_TRUE(exit.normal && exit.code == 0) << "exit code " << exit.code << "\n"
                                               << tavren.log().toStdString();
    EXPECT_TRUE(tavren.log().contains("app terminate")) << tavren.log().toStdString();
}

TEST(AppIntegrationTest, StartsShowsItsWindowAndQuitsOnSigterm) {
    SCOPED_TRACE(qEnvironmentVariable("TAVREN_TEST_WM").isEmpty() ? "no window manager"
                                                                  : "openbox");
    TavrenHome home;
    ASSERT_TRUE(home.isValid());
    TavrenProcess tavren(home);
    ASSERT_TRUE(tavren.waitStarted());
    ASSERT_TRUE(waitFor([] { return !visibleTavrenWindows().isEmpty(); }, kStartLimitMs))
        << tavren.log().toStdString();
    EXPECT_TRUE(tavren.waitForLog("app launch"));
    EXPECT_TRUE(tavren.isRunning());
    // The speech threads' short spin reached libgomp: the process ran itself again with it (the
    // environment it was executed with; its own copy no longer holds it).
    std::ifstream environ("/proc/" + std::to_string(tavren.pid()) + "/environ");
    const std::string executedWith{std::istreambuf_iterator<char>(environ), {}};
    EXPECT_NE(executedWith.find(std::string("GOMP_SPINCOUNT=3000") + '\0'), std::string::npos);
    // Found by its name, as pgrep, killall and system monitors look for it.
    std::ifstream comm("/proc/" + std::to_string(tavren.pid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "tavren");
    QProcess pgrep;
    pgrep.start("pgrep", {"-x", "tavren"});
    ASSERT_TRUE(pgrep.waitForFinished(5000));
    EXPECT_TRUE(QString::fromLatin1(pgrep.readAllStandardOutput())
                    .split('\n', Qt::SkipEmptyParts)
                    .contains(QString::number(tavren.pid())));
    quitWithSigterm(tavren);
    EXPECT_TRUE(visibleTavrenWindows().isEmpty());
}

// Help and the version are answered as any command-line program answers them: printed, then an
// exit, with no display needed and no app started.
TEST(AppIntegrationTest, HelpAndVersionPrintAndExit) {
    struct Case {
        QString argument;
        QByteArray expected;
    };
    const Case cases[] = {
        {"--help", "--version"},
        {"-h", "tavren [--verbose] [--help | --version | URL]"},
        {"--version", "Tavren "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        TavrenHome home;
        ASSERT_TRUE(home.isValid());
        TavrenProcess tavren(home, {{c.argument}, {}, {{"DISPLAY", ""}, {"LANGUAGE", "en"}}});
        ASSERT_TRUE(tavren.waitForEnd(std::chrono::milliseconds(kStartLimitMs)))
            << tavren.log().toStdString();
        EXPECT_EQ(tavren.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tavren.process().exitCode(), 0) << tavren.log().toStdString();
        EXPECT_TRUE(tavren.log().contains(c.expected)) << tavren.log().toStdString();
        EXPECT_FALSE(tavren.log().contains("app launch"));
    }
}

// A wrong option and a missing display end at once with a word on stderr and the exit codes
// scripts look for: 2 for a usage error, 1 for no display, never Qt's abort.
TEST(AppIntegrationTest, AWrongOptionOrNoDisplayEndsAtOnceWithAClearWord) {
    struct Case {
        const char* name;
        QStringList arguments;
        std::optional<QString> display; // none: DISPLAY unset
        int code;
        QByteArray expected;
        bool oneLine;
    };
    const QString session = qEnvironmentVariable("DISPLAY");
    const Case cases[] = {
        {"unknown option", {"--bogus"}, session, 2, "--bogus", false},
        {"unknown option without a display", {"--bogus"}, std::nullopt, 2, "tavren [", false},
        {"DISPLAY unset", {}, std::nullopt, 1, "no X display was found (DISPLAY=)", true},
        {"DISPLAY empty", {}, QString(), 1, "no X display was found (DISPLAY=)", true},
        {"a display nobody serves", {}, QString(":97"), 1, "(DISPLAY=:97)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavrenHome home;
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = home.environment();
        env.insert("LANGUAGE", "en");
        if (c.display)
            env.insert("DISPLAY", *c.display);
        else
            env.remove("DISPLAY");
        QProcess tavren;
        tavren.setProcessEnvironment(env);
        tavren.start(TavrenProcess::executable(), c.arguments);
        ASSERT_TRUE(tavren.waitForFinished(kStartLimitMs));
        const QByteArray out = tavren.readAllStandardOutput();
        const QByteArray err = tavren.readAllStandardError();
        EXPECT_EQ(tavren.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(tavren.exitCode(), c.code) << err.toStdString();
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        EXPECT_TRUE(err.contains(c.expected)) << err.toStdString();
        if (c.oneLine)
            EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        else
            EXPECT_TRUE(err.contains("--version")) << "the usage follows\n" << err.toStdString();
    }
}

// Started from a terminal or the desktop, the app writes only warnings and errors to stderr;
// TAVREN_LOG=info and --verbose write every line there as well.
TEST(AppIntegrationTest, StderrCarriesTheInfoLinesOnlyWhenAskedTo) {
    struct Case {
        const char* name;
        QStringList arguments;
        QString logSetting;
        bool infoLines;
    };
    const Case cases[] = {
        {"by default", {}, "", false},
        {"TAVREN_LOG=info", {}, "info", true},
        {"--verbose", {"--verbose"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavrenHome home;
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(home.writeSettings(tavren::DictationModelKind::whisperTiny));
        TavrenProcess tavren(home, {c.arguments, {}, {{"TAVREN_LOG", c.logSetting}}});
        ASSERT_TRUE(tavren.waitStarted());
        ASSERT_TRUE(
            waitFor([&] { return !visibleWindowsOf(tavren.pid()).isEmpty(); }, kStartLimitMs))
            << tavren.log().toStdString();
        const auto exit = tavren.quit();
        EXPECT_TRUE(exit.finished && exit.normal && exit.code == 0) << tavren.log().toStdString();
        EXPECT_EQ(tavren.log().contains(" info: app launch"), c.infoLines)
            << tavren.log().toStdString();
        EXPECT_EQ(tavren.log().contains(" info: "), c.infoLines) << tavren.log().toStdString();
    }
}

// A home prepared by the test helper reads as the app's own: its settings and onboarding flag
// are taken, and the shortcut monitor runs.
TEST(AppIntegrationTest, PreparedHomeIsReadAsTheAppsOwn) {
    TavrenHome home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(home.writeSettings(tavren::DictationModelKind::parakeetV3));
    TavrenProcess tavren(home);
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << tavren.log().toStdString();
    EXPECT_TRUE(tavren.log().contains("onboarding=true")) << tavren.log().toStdString();
    EXPECT_TRUE(tavren.log().contains("model start channel=")) << tavren.log().toStdString();
    EXPECT_TRUE(tavren.log().contains(" model=parakeetV3")) << tavren.log().toStdString();
    quitWithSigterm(tavren);
}

TEST(AppIntegrationTest, SecondStartHandsItsUrlToTheFirstAndExits) {
    TavrenHome home;
    ASSERT_TRUE(home.isValid());
    TavrenProcess first(home);
    ASSERT_TRUE(first.waitStarted());
    ASSERT_TRUE(waitFor([] { return !visibleTavrenWindows().isEmpty(); }, kStartLimitMs))
        << first.log().toStdString();

    const QString url = "tavren://auth/callback?code=SECRET-CODE-123&state=STATE-456";
    TavrenProcess second(home, {{url}, {}, {}});
    ASSERT_TRUE(second.waitForEnd(std::chrono::milliseconds(kStartLimitMs)))
        << second.log().toStdString();
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_FALSE(second.log().contains("app launch")) << "the second start ran the app";

    EXPECT_TRUE(first.waitForLog("single instance url received scheme=tavren"))
        << first.log().toStdString();
    EXPECT_EQ(visibleTavrenWindows().size(), 1);
    EXPECT_TRUE(first.isRunning());

    quitWithSigterm(first);
    for (const QByteArray& text : {first.log(), second.log()}) {
        EXPECT_FALSE(text.contains("SECRET-CODE-123"));
        EXPECT_FALSE(text.contains("STATE-456"));
    }
}

TEST(AppIntegrationTest, AStoppedFirstStartIsNeverJoinedByASecondApp) {
    TavrenHome home;
    ASSERT_TRUE(home.isValid());
    TavrenProcess first(home);
    ASSERT_TRUE(first.waitStarted());
    ASSERT_TRUE(first.waitForLog("app launch")) << first.log().toStdString();

    ::kill(static_cast<pid_t>(first.pid()), SIGSTOP);
    TavrenProcess second(home);
    const bool ended = second.waitForEnd(std::chrono::milliseconds(kStartLimitMs));
    ::kill(static_cast<pid_t>(first.pid()), SIGCONT);
    ASSERT_TRUE(ended) << second.log().toStdString();
    EXPECT_EQ(second.process().exitCode(), 1);
    EXPECT_FALSE(second.log().contains("app launch")) << "the second start ran the app";
    EXPECT_TRUE(second.log().contains("single instance running but not answering"))
        << second.log().toStdString();

    // Running again, the first one still takes the next start's request.
    TavrenProcess third(home);
    ASSERT_TRUE(third.waitForEnd(std::chrono::milliseconds(kStartLimitMs)))
        << third.log().toStdString();
    EXPECT_EQ(third.process().exitCode(), 0);
    EXPECT_FALSE(third.log().contains("app launch"));
    quitWithSigterm(first);
}

TEST(AppIntegrationTest, AKilledRunLeavesNothingBehindForTheNextStart) {
    TavrenHome home;
    ASSERT_TRUE(home.isValid());
    {
        TavrenProcess killed(home);
        ASSERT_TRUE(killed.waitStarted());
        ASSERT_TRUE(killed.waitForLog("app launch")) << killed.log().toStdString();
        // What a run killed mid-recording leaves: its recording, then SIGKILL (no clean-up).
        std::ofstream(home.recordingsFolder() / "Tavren-3F2504E0-4F89-11D3-9A0C-0305E82C3301.wav")
            << "RIFF";
        ::kill(static_cast<pid_t>(killed.pid()), SIGKILL);
        ASSERT_TRUE(killed.waitForEnd(std::chrono::milliseconds(5000)));
    }
    ASSERT_EQ(home.recordings().size(), 1u);

    // The kernel released the dead process's lock: the next start is the app, not a hand-over.
    TavrenProcess next(home);
    ASSERT_TRUE(next.waitStarted());
    ASSERT_TRUE(next.waitForLog("startup leftovers removed recordings=1"))
        << next.log().toStdString();
    EXPECT_TRUE(home.recordings().empty());
    EXPECT_TRUE(next.waitForLog("app launch")) << next.log().toStdString();
    quitWithSigterm(next);
}

// Settings that cannot be read (a FIFO at the name; a mode-000 file reads for root) are not the
// user's: the app writes no autostart entry from the defaults, and says once, beside its window,
// that the file could not be read.
TEST(AppIntegrationTest, UnreadableSettingsChangeNothingOutsideTheStoreAndAreTold) {
    namespace fs = std::filesystem;
    TavrenHome home;
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(home.writeSettings(tavren::DictationModelKind::whisperTiny));
    const fs::path file = home.defaultsFile();
    fs::rename(file, file.string() + ".saved");
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

    TavrenProcess tavren(home);
    ASSERT_TRUE(tavren.waitForLog("app launch")) << tavren.log().toStdString();
    EXPECT_TRUE(waitFor([&] { return visibleWindowsOf(tavren.pid()).size() >= 2; }, kStartLimitMs))
        << "no notice beside the main window\n"
        << tavren.log().toStdString();
    EXPECT_TRUE(tavren.waitForLog("launch at login left as it is; settings unreadable"))
        << tavren.log().toStdString();
    EXPECT_FALSE(fs::exists(home.root() / "config" / "autostart" / "tavren.desktop"));
    quitWithSigterm(tavren);
    EXPECT_TRUE(fs::is_fifo(file)) << "the file is left as it is";
}

// The process that owns the keyring's bus name, asked of the session bus; 0 when none does.
pid_t keyringDaemon() {
    QProcess ask;
    ask.start("dbus-send",
              {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
               "org.freedesktop.DBus.GetConnectionUnixProcessID",
               "string:org.freedesktop.secrets"});
    ask.waitForFinished(5000);
    const QString reply = QString::fromLatin1(ask.readAllStandardOutput());
    const auto at = reply.indexOf("uint32 ");
    return at < 0 ? 0 : reply.mid(at + 7).trimmed().toInt();
}

// A keyring that does not answer (stopped) keeps the start-up's session read waiting; SIGTERM
// then still ends the application cleanly.
TEST(AppIntegrationTest, QuitsCleanlyWhileTheKeyringReadWaits) {
    const pid_t keyring = keyringDaemon();
    ASSERT_GT(keyring, 0) << "run inside the desktop session";
    TavrenHome home;
    ASSERT_TRUE(home.isValid());
    ::kill(keyring, SIGSTOP);
    TavrenProcess tavren(home);
    const bool launched = tavren.waitStarted() && tavren.waitForLog("app launch");
    const auto exit = tavren.quit();
    ::kill(keyring, SIGCONT);
    ASSERT_TRUE(launched) << tavren.log().toStdString();
    ASSERT_TRUE(exit.finished) << tavren.log().toStdString();
    EXPECT_TRUE(exit.normal && exit.code == 0) << "exit code " << exit.code << "\n"
                                               << tavren.log().toStdString();
}

} // namespace
