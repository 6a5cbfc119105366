// A paste counts only when the target's own program took the text: another program's read of
// the clipboard after the chord (a clipboard manager that polls) settles nothing, neither for a
// window that never pastes nor for a target too busy to read before the limit; a clipboard
// manager that keeps an item of its own gets no chord posted over it; one that copies every new
// clipboard over still gives the user's clipboard back; a request sent in the target's name is
// no read, and a clipboard taken back after the chord is no success. Run inside
// scripts/desktop-session.sh; waits are bounded, for outside effects only, and hold on a busy
// two-core machine.
#include "integration/support/clipboardclient.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/sentselectionrequest.h"
#include "integration/support/stoppedprocess.h"

#include "core/diagnosticlog.h"
#include "engine/desktop/textinserter.h"
#include "support/logcapture.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tavren;
using namespace tavren::test;

namespace {

using Steady = std::chrono::steady_clock;
using PasteFailure = TextInserter::PasteFailure;
using Outcome = std::optional<std::optional<PasteFailure>>;

const QString kOld = "the user's old clipboard";
const QString kDictated = "dictated words";

// The longest a paste waits for its read: the limit, moved on at most to twice it by requests
// for the formats.
constexpr auto kLongestReadWait =
    std::chrono::milliseconds(static_cast<int>(2 * TextInserter::kReadLimit * 1000));

// Runs an action the moment a log line containing its text is written, on the thread that logs
// it: the test acts at an exact step of the paste, however late its own loop comes round.
class AtLogLines {
public:
    using Action = std::pair<QString, std::function<void()>>;
    explicit AtLogLines(std::vector<Action> actions) {
        s_actions = std::move(actions);
        m_previous = qInstallMessageHandler(&handle);
        s_previous = m_previous;
    }
    ~AtLogLines() {
        qInstallMessageHandler(m_previous);
        s_actions.clear();
    }
    AtLogLines(const AtLogLines&) = delete;
    AtLogLines& operator=(const AtLogLines&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        for (auto& [text, action] : s_actions)
            if (action && message.contains(text))
                std::exchange(action, {})();
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline std::vector<Action> s_actions;
    static inline QtMessageHandler s_previous = nullptr;
    QtMessageHandler m_previous;
};

class PasteProofTest : public DesktopTest {
protected:
    // Another client's clipboard, the user's, as the last thing they copied.
    void userCopies(std::optional<SelectionOwner>& owner, const QString& text) {
        owner.emplace("clipboard", text);
        ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == text.toStdString(); }));
    }
    // Returns once the poller has read `text` once more: the insertion that follows has a whole
    // interval before the next poll, so that the poller reads the dictation first after the
    // chord (on a machine too busy for that, the tests still hold for the sound behaviour).
    static void rightAfterAPoll(ClipboardClient& poller, const QString& text) {
        const QString line = "polled " + percentEncoded(text);
        const int before = poller.count(line);
        ASSERT_TRUE(pumpUntil([&] { return poller.count(line) > before; }))
            << "the poller never read the clipboard";
    }
    // Inserts the dictation into `target` with the clipboard's restore asked for; `outcome` is
    // set once the paste's outcome is told.
    void insert(TextInserter& inserter, const AppInfo& target, Outcome& outcome) {
        inserter.insert(kDictated.toStdString(), target, true,
                        [&outcome](std::optional<PasteFailure> why) { outcome = why; });
    }
};

// A window that never pastes (a viewer) with a clipboard manager that polls, TARGETS and then
// the text every half second, each with a fresh time, from a process of its own: the manager's
// reads after the chord are not the viewer's, so the paste ends as not read and the dictation
// stays on the clipboard past the limit, for the user to paste by hand.
TEST_F(PasteProofTest, AClipboardManagersReadIsNotAPasteIntoAWindowThatNeverPastes) {
    ClipboardClient poller({"poll", "500"});
    ASSERT_TRUE(poller.waitLine("ready"));
    GtkClient viewer(GtkClient::Kind::recorder);
    const auto window = waitForFocusedField(viewer);
    ASSERT_TRUE(window) << "the viewer never took the focus";
    std::optional<SelectionOwner> old;
    userCopies(old, kOld);
    rightAfterAPoll(poller, kOld);

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    Outcome outcome;
    insert(inserter, targetFor(viewer.pid(), *window, "viewer"), outcome);
    // The chord reached the viewer; the poller's reads from then on are after it.
    const QString polledDictation = "polled " + percentEncoded(kDictated);
    std::optional<int> pollsAtChord;
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto& keys = viewer.keys();
            if (!pollsAtChord && std::find(keys.begin(), keys.end(), "key ctrl v") != keys.end())
                pollsAtChord = poller.count(polledDictation);
            return pollsAtChord && outcome;
        },
        kLongestReadWait + std::chrono::seconds(10)))
        << "chord seen: " << pollsAtChord.has_value() << ", outcome told: " << outcome.has_value();
    // One read may have been under way at the chord: two more are surely after it.
    EXPECT_TRUE(pumpUntil([&] { return poller.count(polledDictation) >= *pollsAtChord + 2; }))
        << "the poller did not read the dictation after the chord";
    EXPECT_EQ(*outcome, PasteFailure::notRead) << "another program's read settled the paste";

    // Past the limit (the restore's line, when one comes, is logged at the paste's end).
    pumpUntil([] { return loggedAnywhere("clipboard restore"); },
              kLongestReadWait + std::chrono::seconds(5));
    EXPECT_EQ(xclipOut().value_or("(nothing)").toStdString(), kDictated.toStdString())
        << "the dictation is not on the clipboard past the limit";
}

// A real target stopped from just before the chord until 5 s after it (longer than the limit),
// with the polling manager reading the dictation meanwhile: the target gets the dictation when
// it wakes, never the user's old clipboard, and the paste is never told as done while the target
// was still stopped; told as not read, the dictation waits on the clipboard for it.
TEST_F(PasteProofTest, ATargetStoppedPastTheLimitGetsTheDictationWhenItWakes) {
    struct Case {
        const char* name;
        std::function<std::int64_t()> start;
        std::function<QString()> text;
    };
    std::unique_ptr<GtkClient> gtkField;
    std::unique_ptr<TextField> qtField;
    const std::vector<Case> cases = {
        {"GTK entry",
         [&]() -> std::int64_t {
             gtkField = std::make_unique<GtkClient>(GtkClient::Kind::field);
             return waitForFocusedField(*gtkField) ? gtkField->pid() : 0;
         },
         [&] { return gtkField->text(); }},
        {"Qt field",
         [&]() -> std::int64_t {
             qtField = std::make_unique<TextField>();
             return waitForFocusedField(*qtField) ? qtField->pid() : 0;
         },
         [&] { return qtField->text(); }},
    };
    constexpr auto kStoppedAfterChord = std::chrono::seconds(5);
    static_assert(kStoppedAfterChord.count() > TextInserter::kReadLimit);
    ClipboardClient poller({"poll", "500"});
    ASSERT_TRUE(poller.waitLine("ready"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t pid = c.start();
        ASSERT_NE(pid, 0) << "the field never took the focus";
        const auto window = waitForFocus(pid);
        ASSERT_TRUE(window);
        std::optional<SelectionOwner> old;
        userCopies(old, kOld);
        rightAfterAPoll(poller, kOld);

        LogRing::shared().clear();
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
        std::optional<StoppedProcess> stopped;
        std::optional<Steady::time_point> chordAt;
        // Stopped once the text is on the clipboard, 0.16 s before the chord.
        AtLogLines at({{"paste scheduled", [&] { stopped.emplace(pid); }},
                       {"paste shortcut posted", [&] { chordAt = Steady::now(); }}});
        Outcome outcome;
        bool toldWhileStopped = false;
        inserter.insert(kDictated.toStdString(), targetFor(pid, *window, c.name), true,
                        [&](std::optional<PasteFailure> why) {
                            outcome = why;
                            toldWhileStopped = stopped && stopped->ok();
                        });
        ASSERT_TRUE(pumpUntil([&] { return chordAt.has_value(); })) << "no chord was posted";
        ASSERT_TRUE(stopped && stopped->ok()) << "the target could not be stopped";
        pumpUntil([&] { return Steady::now() >= *chordAt + kStoppedAfterChord; },
                  kStoppedAfterChord + std::chrono::seconds(1));
        stopped->resume();

        ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, kLongestReadWait));
        if (*outcome == std::nullopt)
            EXPECT_FALSE(toldWhileStopped) << "told as pasted while the target was stopped";
        else
            EXPECT_EQ(*outcome, PasteFailure::notRead);
        EXPECT_TRUE(pumpUntil([&] { return c.text() == kDictated; }, std::chrono::seconds(15)))
            << "the woken target holds: " << c.text().toStdString();
    }
}

// A clipboard manager that keeps one item of its own, taking the clipboard back at once from
// whoever takes it: no chord is posted over its item (the field gets nothing, not the manager's
// text), and the paste ends as one whose clipboard another program took over.
TEST_F(PasteProofTest, AManagerThatKeepsItsOwnItemGetsNoChordPostedOverIt) {
    const QString kept = "the manager's own item";
    ClipboardClient manager({"keep-one", kept});
    ASSERT_TRUE(manager.waitLine("ready"));
    ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == kept.toStdString(); }));
    GtkClient field(GtkClient::Kind::field);
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window);

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    Outcome outcome;
    insert(inserter, targetFor(field.pid(), *window, "GTK"), outcome);
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, kLongestReadWait));
    EXPECT_EQ(*outcome, PasteFailure::clipboardTakenOver);
    EXPECT_TRUE(manager.saw("retook")) << "the manager never took the clipboard back";
    // A chord posted before the outcome pastes within moments; the wait leaves room for a busy
    // machine.
    pumpUntil([&] { return !field.text().isEmpty(); }, std::chrono::seconds(2));
    EXPECT_EQ(field.text().toStdString(), "") << "a chord pasted the manager's item";
    EXPECT_EQ(xclipOut().value_or("(nothing)").toStdString(), kept.toStdString());
}

// A clipboard manager that copies every new clipboard over, taking the selection with a copy of
// its text: the field gets the dictation (from the manager's copy), and the user's clipboard
// comes back afterwards instead of the dictation staying there for good.
TEST_F(PasteProofTest, AManagerThatCopiesOverStillGetsTheUsersClipboardBack) {
    ClipboardClient manager({"copy-over"});
    ASSERT_TRUE(manager.waitLine("ready"));
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window);
    std::optional<SelectionOwner> old;
    userCopies(old, kOld);
    ASSERT_TRUE(manager.waitLine("copied " + percentEncoded(kOld)));

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    Outcome outcome;
    insert(inserter, targetFor(field.pid(), *window, "field"), outcome);
    EXPECT_TRUE(pumpUntil([&] { return field.text() == kDictated; }, kLongestReadWait))
        << field.text().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, kLongestReadWait));
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_TRUE(pumpUntil([&] { return clipboard.string() == kOld.toStdString(); },
                          kLongestReadWait + std::chrono::seconds(5)))
        << clipboard.string().value_or("(nothing)");
}

// Another client sends a SelectionRequest as an event of its own, naming the target's window,
// just after the chord, to a window that never pastes (a viewer): a sent event is never the
// target's read, so the paste ends as not read, the dictation left on the clipboard.
TEST_F(PasteProofTest, ARequestSentInTheTargetsNameIsNoRead) {
    GtkClient viewer(GtkClient::Kind::recorder);
    const auto window = waitForFocusedField(viewer);
    ASSERT_TRUE(window) << "the viewer never took the focus";
    std::optional<SelectionOwner> old;
    userCopies(old, kOld);

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    bool posted = false;
    AtLogLines at({{"paste shortcut posted", [&] { posted = true; }}});
    Outcome outcome;
    insert(inserter, targetFor(viewer.pid(), *window, "viewer"), outcome);
    ASSERT_TRUE(pumpUntil([&] { return posted; })) << "no chord was posted";
    ASSERT_TRUE(sendSelectionRequest(static_cast<std::uint32_t>(*window)));
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, kLongestReadWait));
    EXPECT_EQ(*outcome, PasteFailure::notRead) << "the sent request settled the paste";
    EXPECT_TRUE(loggedAnywhere("paste request ignored reason=sent"));
    EXPECT_EQ(xclipOut().value_or("(nothing)").toStdString(), kDictated.toStdString());
}

// A clipboard manager that takes its own item back a moment after the chord (a slow "keep one
// item" setting, a host-to-guest sync), the target busy meanwhile: when the target wakes it
// pastes the manager's item, so the paste is no success; it ends as one whose clipboard another
// program took over (the words are in History).
TEST_F(PasteProofTest, AClipboardTakenBackAfterTheChordBeforeTheReadIsNoSuccess) {
    GtkClient field(GtkClient::Kind::field);
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window);
    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    std::optional<StoppedProcess> stopped;
    bool posted = false;
    AtLogLines at({{"paste scheduled", [&] { stopped.emplace(field.pid()); }},
                   {"paste shortcut posted", [&] { posted = true; }}});
    Outcome outcome;
    insert(inserter, targetFor(field.pid(), *window, "GTK"), outcome);
    ASSERT_TRUE(pumpUntil([&] { return posted; })) << "no chord was posted";
    ASSERT_TRUE(stopped && stopped->ok()) << "the target could not be stopped";
    std::optional<SelectionOwner> manager;
    manager.emplace("clipboard", QStringLiteral("the manager's own item"));
    ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == "the manager's own item"; }));
    stopped->resumeAfter(std::chrono::seconds(2));
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, kLongestReadWait));
    EXPECT_EQ(*outcome, PasteFailure::clipboardTakenOver);
    EXPECT_TRUE(loggedAnywhere("paste not read chars=14 reason=clipboardTakenOver"));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
