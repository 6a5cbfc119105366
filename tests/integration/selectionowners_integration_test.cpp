// The running tavren executable while other programs take the primary selection or the
// clipboard and then answer badly: late (a busy program), never (a hung or stopped one), with a
// million made-up formats, or with a transfer in pieces that stalls, crawls or ends with its
// owner. A selection taken while Tavren is idle, its window open or closed, is never read on its
// main thread: no stall is logged, and a dictation held right after it arrives in the focused
// field; no owner makes it write a flood of log lines. Run inside scripts/desktop-session.sh with
// its window manager; waits are bounded and only for outside effects.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"

#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros break Qt headers included after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

// What one dictation with its owner may add to the log (every line is written, TAVREN_LOG=info):
// a dictation writes a few hundred; Qt reading a million made-up formats wrote a million.
constexpr qsizetype kLogLinesPerCase = 1000;

// Another program owning selections, as tests/integration/support/helpers make them; killed with
// the object.
class OwnerProcess {
public:
    OwnerProcess(const QString& program, const QStringList& arguments) {
        m_process.start(program, arguments);
    }
    ~OwnerProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    OwnerProcess(const OwnerProcess&) = delete;
    OwnerProcess& operator=(const OwnerProcess&) = delete;

    // True once it owns its selections.
    bool waitReady() {
        return pumpUntil([this] {
            m_output += m_process.readAllStandardOutput();
            return m_output.startsWith("ready ");
        });
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

struct OwnerCase {
    const char* name;
    const char* program;
    QStringList arguments;
};

const OwnerCase kBusyPrimaryOwner = {
    "a busy owner of the primary selection, answering after 6 s",
    TAVREN_TEST_SILENT_OWNER,
    {"--answer-after", "6000", "words selected elsewhere", "PRIMARY"}};

const OwnerCase kHostileOwners[] = {
    kBusyPrimaryOwner,
    {"an owner of both that never answers", TAVREN_TEST_SILENT_OWNER, {"PRIMARY", "CLIPBOARD"}},
    {"an owner of both offering a million made-up formats",
     TAVREN_TEST_HOSTILE_OWNER,
     {"--formats", "1000000", "PRIMARY", "CLIPBOARD"}},
    {"an owner of both whose transfer in pieces stalls",
     TAVREN_TEST_HOSTILE_OWNER,
     {"--incr-stall", "PRIMARY", "CLIPBOARD"}},
    {"an owner of both whose transfer in pieces crawls",
     TAVREN_TEST_HOSTILE_OWNER,
     {"--incr-crawl", "PRIMARY", "CLIPBOARD"}},
    {"an owner of both that ends in the middle of a transfer",
     TAVREN_TEST_HOSTILE_OWNER,
     {"--incr-die", "PRIMARY", "CLIPBOARD"}},
};

// The "main thread stall detected" lines of `said`.
std::vector<std::string> stallLines(const QByteArray& said) {
    std::vector<std::string> stalls;
    for (const QByteArray& line : said.split('\n'))
        if (line.contains("main thread stall detected"))
            stalls.push_back(line.toStdString());
    return stalls;
}

// Asks the window manager to close `window`, as its close button does.
void closeWindow(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XCloseDisplay(display);
}

class SelectionOwnersTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    // The field's window focused, its text empty.
    void focusEmptyField(TextField& field, WindowId window) {
        ASSERT_TRUE(windows.activate(window));
        ASSERT_TRUE(waitForFocus(field.pid()));
        ASSERT_TRUE(field.waitFocused());
        ASSERT_TRUE(field.send("clear"));
    }

    // The owner takes its selections while Tavren is idle; right after, a dictation is held
    // into the field. It arrives, and nothing of it waited on the owner.
    void dictateAfter(const OwnerCase& owner, TavrenProcess& tavren, TextField& field) {
        SCOPED_TRACE(owner.name);
        const auto log = [&tavren] { return tavren.log().toStdString(); };
        const qsizetype from = tavren.log().size();
        OwnerProcess selections(QString::fromUtf8(owner.program), owner.arguments);
        ASSERT_TRUE(selections.waitReady()) << "the owner never took its selections";
        // Tavren hears of the new owners at once; a read would start now.
        pumpUntil([] { return false; }, std::chrono::milliseconds(300));

        const auto pressedAt = std::chrono::steady_clock::now();
        injector.key(kXRightCtrl, true);
        const bool recording =
            pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit);
        if (recording) {
            EXPECT_TRUE(m_speech.play());
        }
        const auto held = std::chrono::steady_clock::now() - pressedAt;
        if (held < kHoldAtLeast)
            QThread::msleep(
                static_cast<unsigned long>((kHoldAtLeast - held) / std::chrono::milliseconds(1)));
        injector.key(kXRightCtrl, false);
        ASSERT_TRUE(recording) << "the press started no recording\n" << log();
        EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit))
            << "the dictation never arrived\n"
            << log();

        const QByteArray said = tavren.log().mid(from);
        EXPECT_EQ(stallLines(said), std::vector<std::string>{});
        EXPECT_LT(said.count('\n'), kLogLinesPerCase) << said.left(4000).toStdString();
        const long long lines = said.count('\n');
        std::printf("[ measure  ] %s: %lld log lines with the dictation\n", owner.name, lines);
    }

    TavrenHome m_home;
    Speech m_speech;
};

TEST_F(SelectionOwnersTest, NoOwnerHoldsTheMainThreadWithTheWindowOpenOrClosed) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    TextField field;
    const auto fieldWindow = waitForFocusedField(field);
    ASSERT_TRUE(fieldWindow) << "the field never took the focus";

    {
        SCOPED_TRACE("window open");
        for (const OwnerCase& owner : kHostileOwners) {
            focusEmptyField(field, *fieldWindow);
            dictateAfter(owner, tavren, field);
        }
    }

    // Closed, the window (and the notice that it keeps running, when shown) is gone from the
    // screen; the pages are still there.
    ASSERT_TRUE(pumpUntil(
        [&] {
            for (const QString& window : visibleWindowsOf(tavren.pid()))
                closeWindow(window.toULong());
            return visibleWindowsOf(tavren.pid()).isEmpty();
        },
        std::chrono::seconds(15)))
        << log();
    ASSERT_TRUE(tavren.isRunning()) << log();
    {
        SCOPED_TRACE("window closed");
        focusEmptyField(field, *fieldWindow);
        dictateAfter(kBusyPrimaryOwner, tavren, field);
    }

    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace
