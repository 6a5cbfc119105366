// The selection reader against owners that push its limits, on a real X server: a clipboard
// larger than it keeps is unreadable, never an empty clipboard (after a paste the dictated text
// stays); a flood of targets, real or made up, neither holds the reader nor reaches the process's
// X error handler; and a late piece of a transfer that a read gave up never counts for a later
// read. Run inside scripts/desktop-session.sh; waits are bounded, for outside effects only.
#include "integration/support/desktoptestsupport.h"

#include "core/diagnosticlog.h"
#include "engine/desktop/textinserter.h"
#include "support/logcapture.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include <poll.h>

// Xlib last: its macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace tavren;
using namespace tavren::test;

namespace {

using Steady = std::chrono::steady_clock;
using Items = std::optional<std::vector<ClipboardItem>>;

// A connection of the test's own for atoms, which are the server's.
Display* testDisplay() {
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

Atom atom(const std::string& name) {
    return XInternAtom(testDisplay(), name.c_str(), False);
}

// Errors that reached the process's handler, from any thread.
std::atomic<int> g_processErrors{0};
int countError(Display*, XErrorEvent*) {
    ++g_processErrors;
    return 0;
}

// Another client owning the clipboard, on an X connection and a thread of its own. It answers
// TARGETS with a list of atom ids as they are (real or made up), and every other target in
// pieces (INCR), as told by `answer`.
class ClipboardOwner {
public:
    // The next piece of a transfer; "" ends it, nothing sends nothing more. Owner's thread.
    using Pieces = std::function<std::optional<std::string>()>;
    // The pieces for one request, or none to refuse it. Owner's thread.
    using Answer = std::function<Pieces(const XSelectionRequestEvent&)>;

    ClipboardOwner(std::vector<long> targets, Answer answer)
        : m_targets(std::move(targets)), m_answer(std::move(answer)) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        m_window =
            XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        m_clipboard = XInternAtom(m_display, "CLIPBOARD", False);
        m_targetsAtom = XInternAtom(m_display, "TARGETS", False);
        m_incr = XInternAtom(m_display, "INCR", False);
        XSetSelectionOwner(m_display, m_clipboard, m_window, CurrentTime);
        m_owns = XGetSelectionOwner(m_display, m_clipboard) == m_window;
        m_thread = std::thread([this] { run(); });
    }
    ~ClipboardOwner() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    ClipboardOwner(const ClipboardOwner&) = delete;
    ClipboardOwner& operator=(const ClipboardOwner&) = delete;

    bool owns() const { return m_owns; }
    // How many times a requestor took the TARGETS answer from its window.
    int targetsTaken() const { return m_targetsTaken; }

    // A new value of a property of another client's window, as a piece of a transfer is sent.
    // Owner's thread.
    void write(Window window, Atom property, Atom type, const std::string& data) {
        XChangeProperty(m_display, window, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
    }

private:
    struct Transfer {
        Atom type = None;
        Pieces pieces;
    };

    void run() {
        pollfd connection{ConnectionNumber(m_display), POLLIN, 0};
        while (!m_stop) {
            while (XPending(m_display) > 0) {
                XEvent event;
                XNextEvent(m_display, &event);
                handle(event);
            }
            XFlush(m_display);
            ::poll(&connection, 1, 20);
        }
    }

    void handle(const XEvent& event) {
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
            if (std::pair(event.xproperty.window, event.xproperty.atom) == m_targetsAnswer) {
                m_targetsAnswer = {};
                ++m_targetsTaken;
                return;
            }
            // The requestor took the last piece: the next one follows.
            const auto found = m_transfers.find({event.xproperty.window, event.xproperty.atom});
            if (found == m_transfers.end())
                return;
            const auto piece = found->second.pieces();
            if (!piece)
                return;
            write(event.xproperty.window, event.xproperty.atom, found->second.type, *piece);
            if (piece->empty())
                m_transfers.erase(found);
            return;
        }
        if (event.type != SelectionRequest)
            return;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        const Atom property = request.property != None ? request.property : request.target;
        bool answered = false;
        if (request.target == m_targetsAtom) {
            XChangeProperty(m_display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_targets.data()),
                            static_cast<int>(m_targets.size()));
            answered = true;
            XSelectInput(m_display, request.requestor, PropertyChangeMask);
            m_targetsAnswer = {request.requestor, property};
        } else if (Pieces pieces = m_answer(request)) {
            XSelectInput(m_display, request.requestor, PropertyChangeMask);
            const long lowerBound = 0;
            XChangeProperty(m_display, request.requestor, property, m_incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&lowerBound), 1);
            m_transfers[{request.requestor, property}] = {request.target, std::move(pieces)};
            answered = true;
        }
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = m_display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = answered ? property : None;
        XSendEvent(m_display, request.requestor, False, NoEventMask,
                   reinterpret_cast<XEvent*>(&reply));
    }

    std::vector<long> m_targets;
    Answer m_answer;
    Display* m_display = nullptr;
    Window m_window = None;
    Atom m_clipboard = None;
    Atom m_targetsAtom = None;
    Atom m_incr = None;
    bool m_owns = false;
    std::atomic<bool> m_stop{false};
    std::pair<Window, Atom> m_targetsAnswer{None, None};
    std::atomic<int> m_targetsTaken{0};
    std::map<std::pair<Window, Atom>, Transfer> m_transfers;
    std::thread m_thread;
};

// `total` bytes of `fill` in pieces of `piece` bytes, then the empty piece.
ClipboardOwner::Pieces piecesOf(std::size_t total, std::size_t piece, char fill) {
    auto left = std::make_shared<std::size_t>(total);
    auto chunk = std::make_shared<const std::string>(piece, fill);
    return [left, chunk]() -> std::optional<std::string> {
        const std::size_t size = std::min(*left, chunk->size());
        *left -= size;
        return chunk->substr(0, size);
    };
}

// An owner of `formats` formats ("UTF8_STRING" alone when one), each `bytes` long, sent in
// pieces of `piece` bytes.
std::unique_ptr<ClipboardOwner> largeOwner(int formats, std::size_t bytes, std::size_t piece) {
    std::vector<long> targets{static_cast<long>(atom("TARGETS"))};
    if (formats == 1) {
        targets.push_back(static_cast<long>(atom("UTF8_STRING")));
    } else {
        for (int i = 0; i < formats; ++i)
            targets.push_back(
                static_cast<long>(atom("application/x-tavren-test-" + std::to_string(i))));
    }
    return std::make_unique<ClipboardOwner>(targets, [bytes, piece](const XSelectionRequestEvent&) {
        return piecesOf(bytes, piece, 'x');
    });
}

// What one read gives, waiting for it at most `limit` (outside the reader's own deadline).
struct ReadResult {
    bool done = false;
    Items items;
};
ReadResult readClipboard(X11SelectionReader& reader, double deadline,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto answer = std::make_shared<std::promise<Items>>();
    auto future = answer->get_future();
    reader.read(SelectionReader::Selection::clipboard, deadline,
                [answer](Items items) { answer->set_value(std::move(items)); });
    if (future.wait_for(limit) != std::future_status::ready)
        return {};
    return {true, future.get()};
}

class SelectionReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testDisplay())
            GTEST_SKIP() << "needs an X server";
    }
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

// A clipboard within the limit is read whole, in pieces; one larger than the limit, in one
// format or spread over many, is unreadable rather than read in part or as empty.
TEST_F(SelectionReaderTest, AClipboardLargerThanTheLimitIsUnreadableNotEmpty) {
    struct Case {
        const char* name;
        int formats;
        std::size_t bytes; // each
        std::size_t piece;
        bool whole;
    };
    const Case cases[] = {
        {"10 MB of text", 1, 10 * kMiB, kMiB, true},
        {"200 MB of text", 1, 200 * kMiB, kMiB, false},
        {"100 MB over 40 formats", 40, 5 * kMiB / 2, 256 * 1024, false},
        {"70 MB over 20 formats", 20, 7 * kMiB / 2, 256 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = largeOwner(c.formats, c.bytes, c.piece);
        ASSERT_TRUE(owner->owns());
        X11SelectionReader reader;
        const ReadResult read = readClipboard(reader, 20.0);
        ASSERT_TRUE(read.done);
        if (!c.whole) {
            EXPECT_FALSE(read.items) << "read as " << read.items->size() << " items";
            continue;
        }
        ASSERT_TRUE(read.items);
        ASSERT_EQ(read.items->size(), 1u);
        ASSERT_EQ(read.items->front().entries.size(), 1u);
        EXPECT_EQ(read.items->front().entries[0].type, "text/plain");
        EXPECT_EQ(read.items->front().entries[0].data, std::string(c.bytes, 'x'));
    }
}

// An older program that offers its text only as STRING (ISO Latin-1) is read as that text, in
// UTF-8: taken for an empty clipboard, a restore after a paste would lose it. Where UTF8_STRING
// is offered too, that is what is kept.
TEST_F(SelectionReaderTest, TextOfferedOnlyAsStringIsKeptAsUtf8) {
    struct Case {
        const char* name;
        std::vector<const char*> targets;
        std::string sent;
        std::string kept;
    };
    const Case cases[] = {
        {"STRING alone", {"STRING"}, "caf\xe9 cr\xe8me", "caf\xc3\xa9 cr\xc3\xa8me"},
        {"STRING beside UTF8_STRING", {"STRING", "UTF8_STRING"}, "caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<long> targets{static_cast<long>(atom("TARGETS"))};
        for (const char* target : c.targets)
            targets.push_back(static_cast<long>(atom(target)));
        const std::string sent = c.sent;
        const auto owner = std::make_unique<ClipboardOwner>(
            targets, [sent](const XSelectionRequestEvent&) -> ClipboardOwner::Pieces {
                auto given = std::make_shared<bool>(false);
                return [sent, given]() -> std::optional<std::string> {
                    return std::exchange(*given, true) ? std::string() : sent;
                };
            });
        ASSERT_TRUE(owner->owns());
        X11SelectionReader reader;
        const ReadResult read = readClipboard(reader, 5.0);
        ASSERT_TRUE(read.done);
        ASSERT_TRUE(read.items);
        ASSERT_EQ(read.items->size(), 1u);
        EXPECT_EQ(read.items->front().entries,
                  (std::vector<ClipboardEntry>{{"text/plain", c.kept}}));
    }
}

// An owner that answers TARGETS with a flood (made-up atom ids, or more real ones than the
// reader looks at) makes the clipboard unreadable at once: the read ends well before its
// deadline, and nothing of it reaches the process's X error handler.
TEST_F(SelectionReaderTest, AFloodOfTargetsIsUnreadableAndRaisesNoErrorInTheProcess) {
    struct Case {
        const char* name;
        int count;
        bool madeUp;
    };
    const Case cases[] = {
        {"a million made-up targets", 1000000, true},
        {"a thousand made-up targets", 1000, true},
        {"two thousand real targets", 2000, false},
    };
    const XErrorHandler previous = XSetErrorHandler(countError);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<long> targets{static_cast<long>(atom("TARGETS"))};
        for (int i = 0; i < c.count; ++i) {
            targets.push_back(c.madeUp ? 0x10000000L + i
                                       : static_cast<long>(atom("application/x-tavren-flood-" +
                                                                std::to_string(i))));
        }
        ClipboardOwner owner(std::move(targets), [](const XSelectionRequestEvent&) {
            return ClipboardOwner::Pieces{}; // refused
        });
        ASSERT_TRUE(owner.owns());
        g_processErrors = 0;
        X11SelectionReader reader;
        const auto asked = Steady::now();
        const ReadResult read = readClipboard(reader, 10.0);
        ASSERT_TRUE(read.done);
        EXPECT_FALSE(read.items);
        EXPECT_LT(Steady::now() - asked, std::chrono::seconds(5)) << "held to its deadline";
        EXPECT_EQ(g_processErrors, 0);
    }
    XSetErrorHandler(previous);
}

// Going away, the reader does not wait for an owner's flood of targets to be looked at.
TEST_F(SelectionReaderTest, TheReaderGoesAtOnceWhileItReadsAFloodOfTargets) {
    const XErrorHandler previous = XSetErrorHandler(countError);
    std::vector<long> targets{static_cast<long>(atom("TARGETS"))};
    for (long i = 0; i < 1000000; ++i)
        targets.push_back(0x10000000L + i);
    ClipboardOwner owner(std::move(targets),
                         [](const XSelectionRequestEvent&) { return ClipboardOwner::Pieces{}; });
    ASSERT_TRUE(owner.owns());
    auto reader = std::make_unique<X11SelectionReader>();
    reader->read(SelectionReader::Selection::clipboard, 30.0, [](Items) {});
    const auto taken = Steady::now() + std::chrono::seconds(10);
    while (owner.targetsTaken() == 0 && Steady::now() < taken)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(owner.targetsTaken(), 1);
    const auto quit = Steady::now();
    reader.reset();
    // Looking through the flood would take far longer (and the read's deadline is 30 s).
    EXPECT_LT(Steady::now() - quit, std::chrono::seconds(5));
    XSetErrorHandler(previous);
}

// A read that gave up in the middle of a transfer in pieces leaves its owner free to send the
// next piece later; that piece lands where no later read looks, even two reads on.
TEST_F(SelectionReaderTest, ALatePieceOfAnAbandonedTransferNeverCountsForALaterRead) {
    const Atom utf8 = atom("UTF8_STRING");
    std::atomic<ClipboardOwner*> self{nullptr};
    std::atomic<int> requests{0};
    Window firstWindow = None;
    Atom firstProperty = None;
    auto owner = std::make_unique<ClipboardOwner>(
        std::vector<long>{static_cast<long>(atom("TARGETS")), static_cast<long>(utf8)},
        [&](const XSelectionRequestEvent& request) -> ClipboardOwner::Pieces {
            switch (++requests) {
            case 1: // starts, then goes quiet
                firstWindow = request.requestor;
                firstProperty = request.property;
                return [] { return std::nullopt; };
            case 2:
                return [sent = 0]() mutable -> std::optional<std::string> {
                    return sent++ == 0 ? "second" : "";
                };
            default:
                // The first transfer's next piece turns up in the middle of this one.
                return [&, sent = 0]() mutable -> std::optional<std::string> {
                    switch (sent++) {
                    case 0:
                        return "fresh-";
                    case 1:
                        self.load()->write(firstWindow, firstProperty, utf8, "stale");
                        return "piece";
                    default:
                        return "";
                    }
                };
            }
        });
    self = owner.get();
    ASSERT_TRUE(owner->owns());
    X11SelectionReader reader;

    const ReadResult first = readClipboard(reader, 0.3);
    ASSERT_TRUE(first.done);
    EXPECT_FALSE(first.items) << "the quiet transfer missed its deadline";
    const auto text = [](const ReadResult& read) -> std::string {
        if (!read.items || read.items->size() != 1 || read.items->front().entries.size() != 1)
            return "(no one text)";
        return read.items->front().entries[0].data;
    };
    const ReadResult second = readClipboard(reader, 5.0);
    ASSERT_TRUE(second.done);
    EXPECT_EQ(text(second), "second");
    const ReadResult third = readClipboard(reader, 5.0);
    ASSERT_TRUE(third.done);
    EXPECT_EQ(text(third), "fresh-piece");
    EXPECT_EQ(requests, 3);
}

// A dictation pasted while another program holds a clipboard larger than the limit: the
// clipboard is not emptied; it keeps the dictated text.
TEST_F(DesktopTest, AClipboardLargerThanTheLimitKeepsTheDictatedTextAfterAPaste) {
    struct Case {
        const char* name;
        int formats;
        std::size_t bytes;
        std::size_t piece;
    };
    const Case cases[] = {
        {"200 MB of text", 1, 200 * kMiB, kMiB},
        {"100 MB over 40 formats", 40, 5 * kMiB / 2, 256 * 1024},
    };
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        field.send("clear");
        const auto before = clipboard.changeCount();
        const auto owner = largeOwner(c.formats, c.bytes, c.piece);
        ASSERT_TRUE(owner->owns());
        // Seen as the clipboard's new owner, so that the save made while the user speaks holds.
        ASSERT_TRUE(pumpUntil([&] {
            return clipboard.changeCount() != before &&
                   !QGuiApplication::clipboard()->ownsClipboard();
        }));

        LogRing::shared().clear();
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
        inserter.prepare();                                               // the recording starts
        pumpUntil([] { return false; }, std::chrono::milliseconds(2500)); // the user speaks
        inserter.insert("dictated words", targetFor(field.pid(), *window, "field"), true);
        ASSERT_TRUE(pumpUntil([&] { return field.text() == "dictated words"; }))
            << field.text().toStdString();
        ASSERT_TRUE(pumpUntil([] {
            return loggedAnywhere("clipboard restored") ||
                   loggedAnywhere("clipboard restore skipped");
        }));
        EXPECT_EQ(clipboard.string(), "dictated words");
    }
}

// Another program takes the clipboard from us a moment before the save that starts with a
// recording, before Qt has read its SelectionClear: the save still goes to the reader's thread,
// so the main thread never waits on that program, and an owner that does not answer makes the
// clipboard unreadable, never empty (which would empty the user's clipboard after the paste).
TEST_F(DesktopTest, AClipboardTakenJustBeforeTheSaveIsReadOffTheMainThread) {
    ASSERT_TRUE(clipboard.setString("our own words"));
    ASSERT_TRUE(pumpUntil([] { return QGuiApplication::clipboard()->ownsClipboard(); }));

    // A silent owner: nothing reads this connection's events.
    Display* display = testDisplay();
    const Window owner =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, atom("CLIPBOARD"), owner, CurrentTime);
    XSync(display, False);
    ASSERT_EQ(XGetSelectionOwner(display, atom("CLIPBOARD")), owner);
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard()) << "Qt already saw the change";

    // A read made on the main thread would wait for the silent owner until the deadline; the
    // call itself asks only the X server, which answers within moments also on a busy machine.
    constexpr double kDeadline = 2.0;
    std::optional<ClipboardRead> read;
    const auto started = Steady::now();
    clipboard.readItemsLater(kDeadline, [&read](ClipboardRead r) { read = std::move(r); });
    const auto waited = Steady::now() - started;
    EXPECT_LT(waited, std::chrono::duration<double>(kDeadline / 2))
        << "the main thread waited "
        << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    EXPECT_TRUE(pumpUntil([&] { return read.has_value(); }));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->items) << "read as " << read->items->size() << " items";

    XDestroyWindow(display, owner);
    XSync(display, False);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
