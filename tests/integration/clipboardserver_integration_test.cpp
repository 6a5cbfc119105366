// The clipboard on a real X server (the virtual desktop): QtClipboard in this process, other
// programs as processes of their own (tests/integration/support/helpers/clipboardrequester.cpp,
// clipboardclients, the silent and hostile selection owners). What they get, what this process
// reports of their requests (in the server's order, who asked, whether it was answered), that a
// time from the future never keeps the clipboard from us, that a hostile MULTIPLE stays cheap,
// that an unreadable clipboard says why, and the hand-over to a clipboard manager at a quit. Run
// inside scripts/desktop-session.sh; waits are bounded, for outside effects only, and hold on a
// busy two-core machine.
#include "core/diagnosticlog.h"
#include "integration/support/sentselectionrequest.h"
#include "platform/qtclipboard/qtclipboard.h"
#include "platform/x11/x11selectionprobe.h"
#include "platform/x11/x11selectionreader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace tavren;

namespace {

using namespace std::chrono_literals;

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < limit.count()) {
        if (condition())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A helper program driven by its stdin, its stdout read line by line.
class Helper {
public:
    Helper(const QString& program, const QStringList& arguments) {
        m_process.start(program, arguments);
    }
    ~Helper() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    std::int64_t pid() const { return m_process.processId(); }
    void send(const QString& line) {
        m_process.write((line + '\n').toUtf8());
        m_process.waitForBytesWritten(1000);
    }
    // The words after `prefix` of the first line that starts with it, running the event loop
    // meanwhile; nothing when it does not come within `limit`.
    std::optional<QStringList> waitLine(const QString& prefix,
                                        std::chrono::milliseconds limit = 10s) {
        std::optional<QStringList> words;
        pumpUntil([&] { return (words = take(prefix)).has_value(); }, limit);
        return words;
    }
    // The same while this thread stays away from the event loop: Qt handles no event meanwhile,
    // as when the main thread is busy.
    std::optional<QStringList> waitLineHeld(const QString& prefix,
                                            std::chrono::milliseconds limit = 10s) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < limit.count()) {
            if (auto words = take(prefix))
                return words;
            m_process.waitForReadyRead(50);
        }
        return take(prefix);
    }

private:
    std::optional<QStringList> take(const QString& prefix) {
        while (m_process.canReadLine())
            m_lines.push_back(QString::fromUtf8(m_process.readLine()).trimmed());
        for (auto line = m_lines.begin(); line != m_lines.end(); ++line) {
            if (line->startsWith(prefix)) {
                const QStringList words = line->mid(prefix.size()).split(' ', Qt::SkipEmptyParts);
                m_lines.erase(line);
                return words;
            }
        }
        return std::nullopt;
    }

    QProcess m_process;
    std::vector<QString> m_lines;
};

// clipboardrequester: another program that asks for our selections and sends messages.
class Requester : public Helper {
public:
    Requester() : Helper(TAVREN_TEST_CLIPBOARD_REQUESTER, {}) {}
    bool ready() { return waitLine("ready ").has_value(); }
    // What it got for a read it asked for: "got <text>", "refused", "nothing", "noanswer",
    // "converted <n>".
    std::optional<QString> answer(const QString& id, std::chrono::milliseconds limit = 15s) {
        const auto words = waitLine(id + ' ', limit);
        return words ? std::optional(words->join(' ')) : std::nullopt;
    }
    std::optional<QString> read(const QString& id, const QString& time, const QString& over = {}) {
        send(QStringLiteral("read %1 clipboard UTF8_STRING %2 %3").arg(id, time, over));
        if (!waitLine("asked " + id))
            return std::nullopt;
        return answer(id);
    }
};

// Counts what Qt writes to stderr (its warnings) while it lives.
class QtMessages {
public:
    QtMessages() {
        s_bytes = 0;
        s_previous = qInstallMessageHandler(&handle);
    }
    ~QtMessages() { qInstallMessageHandler(s_previous); }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;
    std::size_t bytes() const { return s_bytes; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        s_bytes += static_cast<std::size_t>(message.toUtf8().size()) + 1;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline std::size_t s_bytes = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

std::size_t logLinesContaining(const std::string& text) {
    std::size_t count = 0;
    for (const LogRecord& record : LogRing::shared().all())
        count += record.message.find(text) != std::string::npos ? 1 : 0;
    return count;
}

class ClipboardServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(
            clipboard.observeReads([this](const SelectionRead& read) { reads.push_back(read); }));
        ASSERT_TRUE(requester.ready());
    }
    void TearDown() override { clipboard.observeReads({}); }

    // Puts `text` on the clipboard as the paste does; its result once the server has answered.
    std::optional<ClipboardWriteResult::Status> write(const std::string& text) {
        std::optional<ClipboardWriteResult::Status> status;
        clipboard.setStringLater(ClipboardSelection::clipboard, text, {},
                                 [&](ClipboardWriteResult result) { status = result.status; });
        pumpUntil([&] { return status.has_value(); });
        return status;
    }
    // The requests of the requester for the text, as reported.
    std::vector<SelectionRead> textReadsOf(std::int64_t pid) const {
        std::vector<SelectionRead> found;
        for (const SelectionRead& read : reads) {
            if (read.process == pid && read.kind == SelectionRequestKind::text)
                found.push_back(read);
        }
        return found;
    }

    QtClipboard clipboard{std::make_unique<X11SelectionProbe>(),
                          std::make_unique<X11SelectionReader>()};
    std::vector<SelectionRead> reads;
    Requester requester;
};

// The mark goes just before the paste chord: a request the server passed on before it counts as
// before the chord however late this process handles it, one passed on after it as after.
TEST_F(ClipboardServerTest, ARequestHandledLateKeepsItsPlaceBeforeOrAfterTheMark) {
    ASSERT_EQ(write("marked"), ClipboardWriteResult::Status::written);
    reads.clear();
    // From here the main thread stays away from the event loop, as a busy one does.
    requester.send("read 1 clipboard UTF8_STRING now");
    ASSERT_TRUE(requester.waitLineHeld("asked 1"));
    const std::uint64_t mark = clipboard.markRequestOrder();
    requester.send("read 2 clipboard UTF8_STRING now");
    ASSERT_TRUE(requester.waitLineHeld("asked 2"));

    EXPECT_EQ(requester.answer("1"), "got marked");
    EXPECT_EQ(requester.answer("2"), "got marked");
    const auto text = textReadsOf(requester.pid());
    ASSERT_EQ(text.size(), 2u);
    EXPECT_LT(text[0].marksBefore, mark);
    EXPECT_LT(text[0].marksBeforeCause.value_or(mark), mark);
    EXPECT_GE(text[1].marksBefore, mark);
    EXPECT_GE(text[1].marksBeforeCause.value_or(0), mark);
}

// Another program takes the clipboard while this process is busy, and Qt's own time is from
// before: a write made with it would be refused by the server.
TEST_F(ClipboardServerTest, AWriteRacingAnOwnerChangeNotYetSeenIsOwnedWithAFreshTime) {
    ASSERT_EQ(write("before the race"), ClipboardWriteResult::Status::written);
    std::this_thread::sleep_for(50ms); // the other's take comes later on the server's clock
    requester.send("own clipboard 1");
    ASSERT_TRUE(requester.waitLineHeld("owned"));
    std::optional<ClipboardWriteResult> result;
    clipboard.setStringLater(ClipboardSelection::clipboard, "raced", {},
                             [&](ClipboardWriteResult r) { result = r; });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->status, ClipboardWriteResult::Status::written);
    EXPECT_TRUE(clipboard.holdsWrite(ClipboardSelection::clipboard, result->id));
    EXPECT_EQ(requester.read("after", "now"), "got raced");
}

// As the X server knows the processes: both connections of one program, and the creator of a
// window; not a resource of the server's own.
TEST_F(ClipboardServerTest, ARequestAndAWindowNameTheProcessOfTheirClient) {
    ASSERT_EQ(write("who asks"), ClipboardWriteResult::Status::written);
    EXPECT_EQ(requester.read("1", "now"), "got " + encoded("who asks"));
    EXPECT_EQ(requester.read("2", "now", "second"), "got " + encoded("who asks"));
    const auto text = textReadsOf(requester.pid());
    ASSERT_EQ(text.size(), 2u) << "requests reported: " << reads.size();
    ASSERT_TRUE(text[0].client && text[1].client);
    EXPECT_NE(*text[0].client, *text[1].client);

    requester.send("window");
    const auto window = requester.waitLine("window ");
    ASSERT_TRUE(window && !window->isEmpty());
    EXPECT_EQ(clipboard.processOfWindow(window->front().toULongLong()), requester.pid());
    QWindow own;
    own.create();
    EXPECT_EQ(clipboard.processOfWindow(own.winId()), ::getpid());
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x11->connection())).data->root;
    EXPECT_EQ(clipboard.processOfWindow(root), std::nullopt);
    EXPECT_EQ(clipboard.processOfWindow(0), std::nullopt);
}

// A client may send a SelectionRequest as an event of its own (SendEvent), naming any window as
// the requestor: the requester's here. It is reported as sent, so that the window's client is
// never taken for the one that asked; the requester's own request is not.
TEST_F(ClipboardServerTest, ARequestSentAsAnEventIsReportedAsSent) {
    ASSERT_EQ(write("sent"), ClipboardWriteResult::Status::written);
    requester.send("window");
    const auto window = requester.waitLine("window ");
    ASSERT_TRUE(window && !window->isEmpty());
    const xcb_window_t named = window->front().toUInt();
    reads.clear();

    ASSERT_TRUE(test::sendSelectionRequest(named));
    ASSERT_TRUE(pumpUntil([&] { return !reads.empty(); }));
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(reads[0].sent);
    EXPECT_EQ(reads[0].kind, SelectionRequestKind::text);
    // The window it names is the requester's: by its client alone, it would pass for its read.
    EXPECT_EQ(reads[0].process, requester.pid());

    reads.clear();
    EXPECT_EQ(requester.read("own", "now"), "got sent");
    const auto text = textReadsOf(requester.pid());
    ASSERT_EQ(text.size(), 1u);
    EXPECT_FALSE(text[0].sent);
}

struct VerdictCase {
    const char* name;
    const char* command; // the requester's, %1 the request's id
    const char* answer;  // what the requester got, as its answer starts
    SelectionRequestKind kind;
    bool answered;
};

void PrintTo(const VerdictCase& c, std::ostream* out) {
    *out << c.name;
}

class VerdictTest : public ClipboardServerTest,
                    public ::testing::WithParamInterface<VerdictCase> {};

// The report says what Qt does with the request: a refused request for the text is no read.
TEST_P(VerdictTest, TheReportSaysWhetherQtAnswersTheRequest) {
    const VerdictCase& c = GetParam();
    ASSERT_EQ(write("answered"), ClipboardWriteResult::Status::written);
    reads.clear();
    requester.send(QString::fromLatin1(c.command).arg("r"));
    ASSERT_TRUE(requester.waitLine("asked r"));
    const auto answer = requester.answer("r");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->startsWith(QLatin1String(c.answer))) << answer->toStdString();
    std::vector<SelectionRead> reported;
    for (const SelectionRead& read : reads) {
        if (read.process == requester.pid())
            reported.push_back(read);
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].kind, c.kind);
    EXPECT_EQ(reported[0].answered, c.answered);
}

using Kind = SelectionRequestKind;
INSTANTIATE_TEST_SUITE_P(
    Requests, VerdictTest,
    ::testing::Values(
        VerdictCase{"TextAsUtf8", "read %1 clipboard UTF8_STRING now", "got answered", Kind::text,
                    true},
        VerdictCase{"TextAsGtkAsksFirst", "read %1 clipboard text/plain;charset=utf-8 now",
                    "got answered", Kind::text, true},
        VerdictCase{"TextAsLatin1", "read %1 clipboard STRING now", "got answered", Kind::text,
                    true},
        VerdictCase{"TextWithoutATime", "read %1 clipboard UTF8_STRING current", "got answered",
                    Kind::text, true},
        VerdictCase{"TheFormats", "read %1 clipboard TARGETS now", "got", Kind::formats, true},
        VerdictCase{"TheTimeOfOwnership", "read %1 clipboard TIMESTAMP now", "got", Kind::formats,
                    true},
        // Qt names the property in its answer and writes nothing into it.
        VerdictCase{"AFormatNotOffered", "read %1 clipboard image/png now", "nothing", Kind::other,
                    false},
        VerdictCase{"AFormatNobodyKnows", "read %1 clipboard application/x-tavren-none now",
                    "nothing", Kind::other, false},
        VerdictCase{"TextFromBeforeWeTookIt", "read %1 clipboard UTF8_STRING -5000", "refused",
                    Kind::text, false},
        VerdictCase{"TextInAMultiple", "multiple %1 clipboard image/png,UTF8_STRING now",
                    "converted 1", Kind::text, true},
        VerdictCase{"NothingOfferedInAMultiple",
                    "multiple %1 clipboard image/png,application/x-tavren-none now", "converted 0",
                    Kind::other, false},
        VerdictCase{"AMultipleFromBeforeWeTookIt", "multiple %1 clipboard UTF8_STRING -5000",
                    "refused", Kind::text, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct FutureCase {
    const char* name;
    const char* poison; // the requester's command, %1 our window
    const char* sent;   // the line that tells it went out
};

void PrintTo(const FutureCase& c, std::ostream* out) {
    *out << c.name;
}

std::string caseName(const char* name) {
    std::string out;
    for (const char c : std::string(name))
        if (std::isalnum(static_cast<unsigned char>(c)))
            out.push_back(c);
    return out;
}

class FutureTimeTest : public ClipboardServerTest,
                       public ::testing::WithParamInterface<FutureCase> {};

// Qt only ever moves its time forward, and takes selections with it: one message stamped 1,000 s
// ahead would keep every later write of ours from the clipboard.
TEST_P(FutureTimeTest, ATimeFromTheFutureNeverKeepsTheClipboardFromUs) {
    const FutureCase& c = GetParam();
    QWindow window;
    window.create();
    ASSERT_EQ(write("before"), ClipboardWriteResult::Status::written);
    QString poison = QString::fromLatin1(c.poison);
    requester.send(poison.contains("%1") ? poison.arg(window.winId()) : poison);
    ASSERT_TRUE(requester.waitLine(c.sent));

    ASSERT_EQ(write(std::string("after ") + c.name), ClipboardWriteResult::Status::written);
    reads.clear();
    EXPECT_EQ(requester.read("now", "now"), "got " + encoded(QString("after ") + c.name));
    // Stamped before we took the clipboard: Qt refuses it, and it is no read.
    EXPECT_EQ(requester.read("old", "-5000"), "refused");
    const auto text = textReadsOf(requester.pid());
    ASSERT_EQ(text.size(), 2u);
    EXPECT_TRUE(text[0].answered);
    EXPECT_FALSE(text[1].answered);
    EXPECT_GE(logLinesContaining("X time from the future replaced"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FutureTimeTest,
    ::testing::Values(FutureCase{"SelectionRequest", "read poison clipboard UTF8_STRING +1000000",
                                 "poison "},
                      FutureCase{"WM_TAKE_FOCUS", "send %1 take-focus +1000000", "sent"},
                      FutureCase{"XEMBED", "send %1 xembed +1000000", "sent"}),
    [](const auto& testInfo) { return caseName(testInfo.param.name); });

// One MULTIPLE naming 200,000 atoms that do not exist: Qt would look up each one's name, one round
// trip and one warning each, for twenty seconds.
TEST_F(ClipboardServerTest, AMultipleNamingAFloodOfTargetsIsRefusedAtOnce) {
    ASSERT_EQ(write("flood"), ClipboardWriteResult::Status::written);
    LogRing::shared().clear();
    reads.clear();
    QtMessages messages;
    QElapsedTimer elapsed;
    elapsed.start();
    requester.send("multiple flood clipboard 200000 now");
    ASSERT_TRUE(requester.waitLine("asked flood"));
    EXPECT_EQ(requester.answer("flood"), "refused");
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(logLinesContaining("selection request refused reason=tooManyTargets pairs=100000"),
              1u);
    EXPECT_LT(messages.bytes(), 4096u);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_FALSE(reads[0].answered);
    EXPECT_EQ(reads[0].process, requester.pid());

    EXPECT_EQ(requester.read("next", "now"), "got flood");
}

struct UnreadableCase {
    const char* name;
    const char* program; // null: the requester owns 65 MiB of text
    QStringList arguments;
    double deadline;
    ClipboardUnreadable reason;
};

void PrintTo(const UnreadableCase& c, std::ostream* out) {
    *out << c.name;
}

class UnreadableTest : public ClipboardServerTest,
                       public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableTest, AClipboardThatCannotBeReadSaysWhy) {
    const UnreadableCase& c = GetParam();
    std::optional<Helper> owner;
    if (c.program) {
        owner.emplace(QString::fromLatin1(c.program), c.arguments);
        ASSERT_TRUE(owner->waitLine("ready "));
    } else {
        requester.send("own clipboard 65");
        ASSERT_TRUE(requester.waitLine("owned"));
    }
    std::optional<ClipboardRead> read;
    clipboard.readItemsLater(c.deadline, [&](ClipboardRead r) { read = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return read.has_value(); }, 30s));
    EXPECT_EQ(read->items, std::nullopt);
    EXPECT_EQ(read->unreadable, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, UnreadableTest,
    ::testing::Values(
        UnreadableCase{
            "Silent", TAVREN_TEST_SILENT_OWNER, {"CLIPBOARD"}, 1.0, ClipboardUnreadable::noAnswer},
        UnreadableCase{"ThousandsOfTargets",
                       TAVREN_TEST_HOSTILE_OWNER,
                       {"--formats", "2000", "CLIPBOARD"},
                       15.0,
                       ClipboardUnreadable::tooManyFormats},
        UnreadableCase{"LargerThanKept", nullptr, {}, 20.0, ClipboardUnreadable::tooLarge}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct HandOverCase {
    const char* name;
    QStringList manager; // clipboardclients' arguments; empty: no manager
    double limit;
    bool kept;
    std::chrono::milliseconds atLeast;
    std::chrono::milliseconds within;
};

void PrintTo(const HandOverCase& c, std::ostream* out) {
    *out << c.name;
}

class HandOverTest : public ClipboardServerTest,
                     public ::testing::WithParamInterface<HandOverCase> {};

// At a quit: the manager gets the clipboard if it answers in time; either way this process owns
// nothing afterwards, so that Qt waits for nobody at exit.
TEST_P(HandOverTest, TheClipboardGoesToTheManagerWithinTheLimit) {
    const HandOverCase& c = GetParam();
    std::optional<Helper> manager;
    if (!c.manager.isEmpty()) {
        manager.emplace(TAVREN_TEST_CLIPBOARD_CLIENTS, c.manager);
        ASSERT_TRUE(manager->waitLine("ready"));
    }
    const std::string text = std::string("handed ") + c.name;
    ASSERT_EQ(write(text), ClipboardWriteResult::Status::written);
    ASSERT_TRUE(clipboard.setPrimarySelectionString("selected"));

    std::optional<bool> kept;
    int calls = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    clipboard.handOverToManager(c.limit, [&](bool k) {
        kept = k;
        ++calls;
    });
    EXPECT_FALSE(kept.has_value()); // never from inside the call
    ASSERT_TRUE(pumpUntil([&] { return kept.has_value(); }, c.within + 5s));
    const auto took = std::chrono::milliseconds(elapsed.elapsed());
    EXPECT_EQ(*kept, c.kept);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.within);
    EXPECT_FALSE(clipboard.ownsSelection(ClipboardSelection::clipboard));
    EXPECT_FALSE(clipboard.ownsSelection(ClipboardSelection::primary));
    if (c.kept) {
        EXPECT_TRUE(manager->waitLine("saved " + encoded(QString::fromStdString(text))));
        EXPECT_EQ(requester.read("kept", "now"), "got " + encoded(QString::fromStdString(text)));
    } else {
        // Nobody owns it: the server itself refuses.
        EXPECT_EQ(requester.read("kept", "now"), "refused");
    }
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(calls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Managers, HandOverTest,
    ::testing::Values(
        HandOverCase{"NeverAnswers", {"save-targets", "never"}, 1.0, false, 900ms, 3500ms},
        HandOverCase{"AnswersInASecond", {"save-targets", "1000"}, 4.0, true, 0ms, 3900ms},
        HandOverCase{"NoManager", {}, 4.0, false, 0ms, 1000ms}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
