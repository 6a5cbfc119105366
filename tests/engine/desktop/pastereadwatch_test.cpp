// The watch over one posted paste, on the fakes and a manual clock: who reads, when the outcome
// is told and when the user's clipboard may come back, and what ends it early.
#include "engine/desktop/pastereadwatch.h"

#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakeinsertioncontextsource.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tavren;

namespace {

constexpr std::uint64_t kTargetClient = 0x1400000;
constexpr std::int64_t kTargetProcess = 5555;
constexpr std::uint64_t kManager = 0x1600000;
constexpr std::int64_t kManagerProcess = 7777;
constexpr std::uint64_t kFreshTime = std::numeric_limits<std::uint64_t>::max();
constexpr double kLimit = PasteReadWatch::kReadLimit;
constexpr double kGrace = PasteReadWatch::kReadGrace;
const std::string kField = ":1.42 /org/a11y/atspi/accessible/7";

using End = PasteReadWatch::End;

// What one watch told, in seconds from its chord.
struct Watched {
    std::optional<std::optional<PasteFailure>> told;
    double toldAt = -1;
    std::optional<End> end;
    double endAt = -1;
};

// The field a paste went into, as the paste's reading named it.
enum class Field { none, plain, password };

// A posted paste of `text` ("words") into a target of known process, watched from its chord.
class WatchBench {
public:
    explicit WatchBench(bool chromium = false, Field field = Field::none,
                        bool reportsChanges = false, const std::string& text = "words")
        : m_context(m_scheduler) {
        LogRing::shared().clear();
        m_clipboard.setReadsVisible(true);
        m_clipboard.setProcessOfClient(kTargetClient, kTargetProcess);
        m_clipboard.setProcessOfClient(kManager, kManagerProcess);
        m_clipboard.setStringLater(ClipboardSelection::clipboard, text,
                                   {field == Field::password, 0},
                                   [this](ClipboardWriteResult result) { m_write = result.id; });
        m_context.setReportsChanges(reportsChanges);
        m_context.setElement(kField);
        m_clipboard.observeReads([this](const SelectionRead& read) {
            if (m_watch)
                m_watch->requested(read);
        });
        PasteReadWatch::Paste paste;
        paste.text = text;
        paste.characters = static_cast<int>(text.size());
        paste.secret = field == Field::password;
        if (field != Field::none)
            paste.field = PastedField{kTargetProcess, kField, field == Field::plain};
        paste.chromium = chromium;
        paste.write = m_write;
        auto target = std::make_shared<PasteTarget>(PasteTarget::ServesClipboard{});
        target->addWindow(kTargetClient, kTargetProcess);
        paste.facts.target = target;
        PasteReadWatch::Events events;
        events.told = [this](std::optional<PasteFailure> failure) {
            EXPECT_FALSE(m_watched.told) << "told twice";
            m_watched.told = failure;
            m_watched.toldAt = m_clock.uptime() - m_chordAt;
        };
        events.ended = [this](End end) {
            EXPECT_FALSE(m_watched.end) << "ended twice";
            m_watched.end = end;
            m_watched.endAt = m_clock.uptime() - m_chordAt;
            m_watch.reset();
        };
        m_chordAt = m_clock.uptime();
        m_watch = std::make_unique<PasteReadWatch>(m_clipboard, m_scheduler, m_clock, &m_context,
                                                   std::move(paste), std::move(events));
        m_watch->posted();
    }
    ~WatchBench() { m_clipboard.observeReads({}); }

    // Runs `step` at `at` seconds from the chord.
    void at(double at, std::function<void()> step) {
        m_scheduler.postAfter(at - (m_clock.uptime() - m_chordAt), std::move(step));
    }
    // A request for the clipboard by `client`, with a current time, handled at once.
    void request(std::uint64_t client, SelectionRequestKind kind = SelectionRequestKind::text,
                 bool sent = false) {
        SelectionRead read{ClipboardSelection::clipboard, client, kind, 0, kFreshTime};
        read.sent = sent;
        m_clipboard.sendRequest(read);
        m_clipboard.deliverRequests();
    }
    Watched run(double seconds) {
        m_scheduler.advance(seconds);
        return m_watched;
    }
    PasteReadWatch* watch() { return m_watch.get(); }
    FakeClipboard& clipboard() { return m_clipboard; }
    FakeInsertionContextSource& context() { return m_context; }

private:
    ManualClock m_clock;
    ManualScheduler m_scheduler{m_clock};
    FakeClipboard m_clipboard;
    FakeInsertionContextSource m_context;
    std::uint64_t m_write = 0;
    double m_chordAt = 0;
    Watched m_watched;
    std::unique_ptr<PasteReadWatch> m_watch;
};

// The target's own read tells the outcome, and the user's clipboard may come back a grace later
// (or once the field reports the text, for a field that reports). Without a read by the limit
// the paste was not taken; a request for the formats moves the limit on. Another program's
// read, and a request some client sent as an event of its own naming the target's window, are
// no read. A clipboard another program took before the target read is no success, unless it
// serves exactly the text (a manager's copy, which the target pastes).
TEST(PasteReadWatchTest, TheTargetsReadTellsTheOutcomeAndWhenTheClipboardMayComeBack) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, std::function<void(WatchBench&)>>> script;
        std::optional<PasteFailure> told;
        double toldAt;
        End end;
        double endAt;
        bool chromium = false;
        Field field = Field::none;
        bool reportsChanges = false;
    };
    const auto read = [](std::uint64_t client) {
        return [client](WatchBench& bench) { bench.request(client); };
    };
    const auto formats = [](WatchBench& bench) {
        bench.request(kTargetClient, SelectionRequestKind::formats);
    };
    const auto sent = [](WatchBench& bench) {
        bench.request(kTargetClient, SelectionRequestKind::text, true);
    };
    const auto changed = [](WatchBench& bench) { bench.context().changeText(kField); };
    const auto takenWith = [](std::string text) {
        return [text](WatchBench& bench) {
            bench.clipboard().copyFromAnotherClient({FakeClipboard::textItem(text)});
        };
    };
    const double chromiumGrace = PasteReadWatch::kChromiumReadGrace;
    const Case cases[] = {
        {"the target reads",
         {{0.1, read(kTargetClient)}},
         std::nullopt,
         0.1,
         End::taken,
         0.1 + kGrace},
        {"nobody reads", {}, PasteFailure::notRead, kLimit, End::notTaken, kLimit},
        {"the formats just before the limit",
         {{3.5, formats}},
         PasteFailure::notRead,
         4.5,
         End::notTaken,
         4.5},
        {"the formats, then the text",
         {{3.5, formats}, {4.2, read(kTargetClient)}},
         std::nullopt,
         4.2,
         End::taken,
         4.2 + kGrace},
        {"another program polls",
         {{0.2, read(kManager)}, {0.7, read(kManager)}},
         PasteFailure::notRead,
         kLimit,
         End::notTaken,
         kLimit},
        {"a request sent as an event, naming the target's window",
         {{0.1, sent}},
         PasteFailure::notRead,
         kLimit,
         End::notTaken,
         kLimit},
        {"a manager takes its own item back before the target's read",
         {{0.3, takenWith("the manager's item")}},
         PasteFailure::clipboardTakenOver,
         kLimit,
         End::notTaken,
         kLimit},
        {"a manager takes the clipboard over with a copy of the text",
         {{0.3, takenWith("words")}},
         std::nullopt,
         kLimit,
         End::unseen,
         kLimit},
        {"a field that reports its change",
         {{0.1, read(kTargetClient)}, {0.3, changed}},
         std::nullopt,
         0.1,
         End::taken,
         0.3 + kGrace,
         false,
         Field::plain,
         true},
        {"Chromium: a password field that reports, its page busy 2 s",
         {{0.1, read(kTargetClient)}, {2.1, changed}},
         std::nullopt,
         2.1,
         End::taken,
         2.1,
         true,
         Field::password,
         true},
        {"Chromium: a password field that reports, no report by the limit",
         {{0.1, read(kTargetClient)}},
         PasteFailure::notRead,
         kLimit,
         End::notTaken,
         kLimit,
         true,
         Field::password,
         true},
        {"Chromium: a password field that cannot report",
         {{0.1, read(kTargetClient)}},
         std::nullopt,
         0.1,
         End::taken,
         0.1 + chromiumGrace,
         true,
         Field::password,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchBench bench(c.chromium, c.field, c.reportsChanges);
        for (const auto& [at, step] : c.script)
            bench.at(at, [&bench, step = step] { step(bench); });
        const Watched watched = bench.run(2 * kLimit + 1);
        ASSERT_TRUE(watched.told);
        EXPECT_EQ(*watched.told, c.told);
        EXPECT_NEAR(watched.toldAt, c.toldAt, 1e-6);
        ASSERT_TRUE(watched.end);
        EXPECT_EQ(*watched.end, c.end);
        EXPECT_NEAR(watched.endAt, c.endAt, 1e-6);
        EXPECT_EQ(bench.context().watchesWaiting(), 0u);
    }
}

// A Chromium page that shows its text is read once more after the grace: a paste it does not
// end with was dropped. Only text the field can read tells: a rich editor's stand-ins for its
// paragraphs (U+FFFC), another element, or no answer cannot tell, and the paste counts as taken.
TEST(PasteReadWatchTest, ADroppedPasteIsToldOnlyFromTextTheFieldCanRead) {
    struct Case {
        const char* name;
        Result<InsertionContext> later;
        std::optional<PasteFailure> told;
        End end;
        std::string elementLater = kField; // the focused element then
        std::string pasted = "words";
    };
    const auto before = [](std::string text) {
        return Result<InsertionContext>(InsertionContext{std::move(text), {}});
    };
    const Case cases[] = {
        {"the text went in", before("ab words"), std::nullopt, End::taken},
        {"the page dropped it", before("ab"), PasteFailure::notRead, End::notTaken},
        {"paragraphs as embedded objects", before("\xEF\xBF\xBC\xEF\xBF\xBC"), std::nullopt,
         End::taken},
        {"another element has the focus", before("ab"), std::nullopt, End::taken, ":1.42 /other"},
        {"no answer", Result<InsertionContext>(FakeInsertionContextSource::noAnswer()),
         std::nullopt, End::taken},
        // A rich editor's reading holds the caret's paragraph, the last line pasted.
        {"two lines, the editor's last paragraph", before("words"), std::nullopt, End::taken,
         kField, "first line\nwords"},
        {"two lines, dropped", before("ab"), PasteFailure::notRead, End::notTaken, kField,
         "first line\nwords"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchBench bench(true, Field::plain, false, c.pasted);
        bench.at(0.1, [&] {
            bench.request(kTargetClient);
            bench.context().setResult(c.later);
            bench.context().setElement(c.elementLater);
        });
        const Watched watched = bench.run(2 * kLimit + 1);
        ASSERT_TRUE(watched.told);
        EXPECT_EQ(*watched.told, c.told);
        ASSERT_TRUE(watched.end);
        EXPECT_EQ(*watched.end, c.end);
        EXPECT_NEAR(watched.endAt, 0.1 + PasteReadWatch::kChromiumReadGrace, 1e-6);
    }
}

// A newer text, and a quit, end the watch early: what the target has not read is not taken
// (a read by another client only, at a quit, keeps its text there); what it has read is.
TEST(PasteReadWatchTest, ANewerTextOrAQuitEndsTheWatch) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> readBy; // at 0.1
        std::function<void(PasteReadWatch&)> end;
        std::optional<PasteFailure> told;
        End ended;
    };
    const auto supersede = [](PasteReadWatch& watch) { watch.supersede(); };
    const auto quit = [](PasteReadWatch& watch) { watch.endForQuit(); };
    const Case cases[] = {
        {"a newer text, not read", std::nullopt, supersede, PasteFailure::notRead, End::superseded},
        {"a newer text, read", kTargetClient, supersede, std::nullopt, End::superseded},
        {"a quit, not read", std::nullopt, quit, PasteFailure::notRead, End::notTaken},
        {"a quit, read by the target", kTargetClient, quit, std::nullopt, End::taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchBench bench;
        if (c.readBy)
            bench.at(0.1, [&] { bench.request(*c.readBy); });
        bench.at(0.2, [&] { c.end(*bench.watch()); });
        const Watched watched = bench.run(0.3);
        ASSERT_TRUE(watched.told);
        EXPECT_EQ(*watched.told, c.told);
        ASSERT_TRUE(watched.end);
        EXPECT_EQ(*watched.end, c.ended);
        EXPECT_NEAR(watched.endAt, 0.2, 1e-6);
    }
}

} // namespace
