// Proves that the virtual desktop session of scripts/desktop-session.sh offers every service the
// integration tests rely on. Run it inside that session (scripts/test.sh does).
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

// Xlib last: its macros (None, Status, Bool) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr int kProcessTimeoutMs = 10000;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

struct ProcessResult {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

ProcessResult runTool(const QString& program, const QStringList& arguments,
                      const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    ProcessResult result;
    if (!process.waitForStarted(kProcessTimeoutMs)) {
        return result;
    }
    process.write(input);
    process.closeWriteChannel();
    result.finished = process.waitForFinished(kProcessTimeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = process.readAllStandardOutput();
    return result;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

class DesktopSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(env("DISPLAY").empty()) << "run inside scripts/desktop-session.sh run -- ...";
    }
};

TEST_F(DesktopSessionTest, xDisplayOpens) {
    DisplayPtr display(XOpenDisplay(nullptr));
    ASSERT_NE(display, nullptr) << "cannot open " << env("DISPLAY");
    EXPECT_GT(DisplayWidth(display.get(), DefaultScreen(display.get())), 0);
}

TEST_F(DesktopSessionTest, sessionBusAnswersAndAccessibilityIsOn) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();

    const QDBusMessage ping = bus.call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Peer", "Ping"));
    EXPECT_EQ(ping.type(), QDBusMessage::ReplyMessage) << ping.errorMessage().toStdString();

    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                      "org.freedesktop.DBus.Properties", "Get");
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusMessage enabled = bus.call(get);
    ASSERT_EQ(enabled.type(), QDBusMessage::ReplyMessage) << enabled.errorMessage().toStdString();
    ASSERT_EQ(enabled.arguments().size(), 1);
    EXPECT_TRUE(enabled.arguments().at(0).value<QDBusVariant>().variant().toBool());
}

TEST_F(DesktopSessionTest, pulseAudioHasTheVirtualDevices) {
    const QString mic = QString::fromStdString(env("TAVREN_TEST_MIC"));
    const QString feed = QString::fromStdString(env("TAVREN_TEST_MIC_FEED"));
    const QString speaker = QString::fromStdString(env("TAVREN_TEST_SPEAKER"));
    ASSERT_FALSE(mic.isEmpty() || feed.isEmpty() || speaker.isEmpty());

    const ProcessResult sources = runTool("pactl", {"list", "short", "sources"});
    ASSERT_TRUE(sources.finished);
    ASSERT_EQ(sources.exitCode, 0);
    EXPECT_TRUE(sources.output.contains(("\t" + mic + "\t").toUtf8())) << sources.output.data();

    const ProcessResult sinks = runTool("pactl", {"list", "short", "sinks"});
    ASSERT_EQ(sinks.exitCode, 0);
    EXPECT_TRUE(sinks.output.contains(("\t" + feed + "\t").toUtf8())) << sinks.output.data();
    EXPECT_TRUE(sinks.output.contains(("\t" + speaker + "\t").toUtf8())) << sinks.output.data();

    EXPECT_EQ(runTool("pactl", {"get-default-source"}).output.trimmed(), mic.toUtf8());
    EXPECT_EQ(runTool("pactl", {"get-default-sink"}).output.trimmed(), speaker.toUtf8());
}

TEST_F(DesktopSessionTest, virtualMicrophoneDeliversAudio) {
    const QString mic = QString::fromStdString(env("TAVREN_TEST_MIC"));
    QProcess parec;
    parec.start("parec", {"--device=" + mic, "--latency-msec=20", "--raw", "--rate=16000",
                          "--channels=1", "--format=s16le"});
    ASSERT_TRUE(parec.waitForStarted(kProcessTimeoutMs));
    QByteArray audio;
    // 100 ms of 16 kHz mono s16 audio.
    while (audio.size() < 3200 && parec.waitForReadyRead(3000)) {
        audio += parec.readAllStandardOutput();
    }
    parec.kill();
    parec.waitForFinished();
    EXPECT_GE(audio.size(), 3200);
}

TEST_F(DesktopSessionTest, keyringStoresAndLooksUpASecret) {
    const QStringList attributes = {"tavren-test", "desktop-session"};
    const ProcessResult stored = runTool(
        "secret-tool", QStringList{"store", "--label=Tavren session test"} + attributes, "s3cret");
    ASSERT_TRUE(stored.finished) << "secret-tool store hung: is the keyring unlocked?";
    ASSERT_EQ(stored.exitCode, 0);

    const ProcessResult looked = runTool("secret-tool", QStringList{"lookup"} + attributes);
    ASSERT_TRUE(looked.finished);
    ASSERT_EQ(looked.exitCode, 0);
    EXPECT_EQ(looked.output, QByteArray("s3cret"));

    EXPECT_EQ(runTool("secret-tool", QStringList{"clear"} + attributes).exitCode, 0);
}

TEST_F(DesktopSessionTest, windowManagerRunsWhenStarted) {
    if (env("TAVREN_TEST_WM").empty()) {
        GTEST_SKIP() << "the session was started without a window manager";
    }
    DisplayPtr display(XOpenDisplay(nullptr));
    ASSERT_NE(display, nullptr);
    const Atom check = XInternAtom(display.get(), "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), check, 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data);
    ASSERT_EQ(status, Success);
    std::unique_ptr<unsigned char, decltype(&XFree)> owned(data, XFree);
    ASSERT_EQ(count, 1u) << "no window manager announces itself on the root window";
    EXPECT_NE(*reinterpret_cast<Window*>(data), 0u);
}

} // namespace
