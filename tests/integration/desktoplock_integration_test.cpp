// The desktop's own word on its screen lock over the session's real D-Bus: a service of the
// test's own owns a screen saver name (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver,
// org.cinnamon.ScreenSaver) or logind's, answers and announces its state; the lock state follows
// it without ever waiting on it, tells nothing of a service that hangs or goes, and starts none.
// Run inside scripts/desktop-session.sh; waits are bounded, for outside effects only.
#include "core/clock.h"
#include "integration/support/desktoptestsupport.h"
#include "platform/dbus/dbusdesktoplockstate.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr auto kLocked = ScreenLockState::locked;
constexpr auto kUnlocked = ScreenLockState::unlocked;
constexpr auto kUnknown = ScreenLockState::unknown;

// One fakelockservice, told line by line.
class LockService {
public:
    explicit LockService(const QStringList& arguments) {
        m_process.start(TAVREN_TEST_LOCK_SERVICE, arguments);
        m_ready = m_process.waitForStarted(5000) && waitFor("ready");
    }
    ~LockService() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }
    bool tell(const char* line) {
        m_process.write(QByteArray(line) + '\n');
        return waitFor("done");
    }
    void quit() {
        m_process.closeWriteChannel();
        m_process.waitForFinished(5000);
    }
    std::int64_t pid() const { return m_process.processId(); }

private:
    bool waitFor(const QByteArray& word) {
        return pumpUntil([&] {
            m_output += m_process.readAllStandardOutput();
            const qsizetype at = m_output.indexOf(word + '\n');
            if (at < 0)
                return false;
            m_output.remove(0, at + word.size() + 1);
            return true;
        });
    }
    QProcess m_process;
    QByteArray m_output;
    bool m_ready = false;
};

// The session bus under a name of the test's own, standing in for the system bus too: logind is
// one of the test's services there.
class DesktopLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kBusName));
        ASSERT_TRUE(m_bus->isConnected());
    }
    void TearDown() override {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(kBusName);
    }
    std::unique_ptr<DBusDesktopLockState> watch() {
        return std::make_unique<DBusDesktopLockState>(
            SystemClock::shared(), DBusDesktopLockState::Buses{.session = kBusName.toStdString(),
                                                               .system = kBusName.toStdString()});
    }
    static inline const QString kBusName = QStringLiteral("desktop-lock-test");
    std::unique_ptr<QDBusConnection> m_bus;
};

// With no screen saver running, nothing is known, and asking starts none: the bus could start
// one (a service file names it), which would then blank or lock the screen.
TEST_F(DesktopLockTest, NoServiceTellsNothingAndNoneIsStarted) {
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/dbus-1/services";
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile entry(folder + "/org.freedesktop.ScreenSaver.service");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[D-BUS Service]\nName=org.freedesktop.ScreenSaver\nExec=" +
                QByteArray(TAVREN_TEST_LOCK_SERVICE) +
                " screensaver org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver\n");
    entry.close();
    const auto daemon = [](const char* method) {
        return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method);
    };
    ASSERT_EQ(m_bus->call(daemon("ReloadConfig")).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(m_bus->interface()->activatableServiceNames().value().contains(
        "org.freedesktop.ScreenSaver"));

    const auto state = watch();
    EXPECT_EQ(state->stateNow(), kUnknown);
    // A service started by the bus would answer (unlocked) and own the name within moments.
    EXPECT_FALSE(pumpUntil(
        [&] {
            return state->stateNow() != kUnknown ||
                   m_bus->interface()->isServiceRegistered("org.freedesktop.ScreenSaver").value();
        },
        std::chrono::seconds(2)));
    ASSERT_TRUE(entry.remove());
    ASSERT_EQ(m_bus->call(daemon("ReloadConfig")).type(), QDBusMessage::ReplyMessage);
}

TEST_F(DesktopLockTest, EachScreenSaverServiceIsFollowed) {
    struct Service {
        const char* name;
        const char* path;
    };
    const Service services[] = {
        {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
        {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
        {"org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver"},
    };
    for (const Service& service : services) {
        SCOPED_TRACE(service.name);
        // Locked before we look: GetActive tells it.
        LockService saver({"screensaver", service.name, service.path});
        ASSERT_TRUE(saver.ready());
        ASSERT_TRUE(saver.tell("lock"));
        const auto state = watch();
        EXPECT_EQ(state->stateNow(), kUnknown); // nothing waited for
        ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kLocked; }));

        // Unlocked: ActiveChanged tells it. A press made before the signal came was made at
        // the locked screen (the press that woke it).
        const double beforeTheUnlock = SystemClock::shared().uptime();
        ASSERT_TRUE(saver.tell("unlock"));
        ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kUnlocked; }));
        EXPECT_EQ(state->stateAt(beforeTheUnlock), kLocked);
        EXPECT_EQ(state->stateAt(SystemClock::shared().uptime()), kUnlocked);
        ASSERT_TRUE(saver.tell("lock"));
        ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kLocked; }));

        // The service goes: nothing is known any more.
        saver.quit();
        ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kUnknown; }));
    }
}

// A service that appears after the watch began is asked then.
TEST_F(DesktopLockTest, AServiceThatAppearsLaterIsAsked) {
    const auto state = watch();
    LockService saver({"screensaver", "org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"});
    ASSERT_TRUE(saver.ready());
    ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kUnlocked; }));
}

// A service that owns its name but answers nothing (a hung desktop shell): the watch is made and
// asked at once, telling nothing; the last answer stays until the call's time is out.
TEST_F(DesktopLockTest, AHungServiceIsNeverWaitedFor) {
    LockService saver(
        {"screensaver", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"});
    ASSERT_TRUE(saver.ready());
    ASSERT_TRUE(saver.tell("noanswer"));
    ::kill(static_cast<pid_t>(saver.pid()), SIGSTOP);
    const auto state = watch();
    EXPECT_EQ(state->stateNow(), kUnknown);
    EXPECT_EQ(state->stateAt(SystemClock::shared().uptime()), kUnknown);
    ::kill(static_cast<pid_t>(saver.pid()), SIGCONT);
}

// logind's hint: set, it locks; unset, it tells nothing (the lockers of bare window managers
// never set it), so it never says "unlocked".
TEST_F(DesktopLockTest, LogindsLockedHintLocksButNeverUnlocks) {
    LockService logind({"logind"});
    ASSERT_TRUE(logind.ready());
    const auto state = watch();
    ASSERT_TRUE(logind.tell("lock"));
    ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kLocked; }));
    ASSERT_TRUE(logind.tell("unlock"));
    ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kUnknown; }));

    // Beside a screen saver service that says unlocked, logind's lock wins.
    LockService saver({"screensaver", "org.cinnamon.ScreenSaver", "/org/cinnamon/ScreenSaver"});
    ASSERT_TRUE(saver.ready());
    ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kUnlocked; }));
    ASSERT_TRUE(logind.tell("lock"));
    ASSERT_TRUE(pumpUntil([&] { return state->stateNow() == kLocked; }));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
