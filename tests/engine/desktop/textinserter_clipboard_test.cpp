// The paste's clipboard where the platform shows which client asks for our selection (X11):
// which request is the target's read of the text, how the clipboard is written against
// clipboard managers, what a restore does, a field that hides its text, and a quit.
#include "pastetestsupport.h"

#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"
#include "engine/desktop/userinputcounter.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakeinsertioncontextsource.h"
#include "platform/fake/fakekeysynthesizer.h"
#include "platform/fake/fakewindowsystem.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr double kSecretGrace = TextInserter::kSecretReadGrace;

using Kind = SelectionRequestKind;

class ClipboardPasteTest : public ::testing::Test, protected PasteBench {
protected:
    static AppInfo editor() { return appOf(kEditor); }
};

// One request for our selection, in seconds from the chord.
struct Request {
    double at; // negative: before the chord; 0: as the chord arrives
    std::uint64_t client;
    Kind kind = Kind::text;
    // Sent at `at` but handled only just after the chord (our main thread was busy).
    bool handledLate = false;
    // Caused by something before the chord (a clipboard manager late with the owner change),
    // though sent after it.
    bool causedBefore = false;
};

// Only the target's request for the text itself, sent after the chord, settles the paste; the
// formats, a refused format, a request sent before the chord (handled late or not), a client that
// read the text before the chord or asks because of the owner change do not. With no process
// told (as here), another client's text request after the chord (a second connection) is a read,
// but the restore then waits for the target's own request, or the limit. Whatever comes, every
// text request of the target finds the dictation, never the user's old clipboard.
TEST_F(ClipboardPasteTest, ThePasteIsReadByTheTextItselfAfterTheChord) {
    struct Case {
        const char* name;
        std::vector<Request> requests;
        std::optional<double> readAt;     // from the chord; none: not read
        std::optional<double> restoredAt; // from the chord; none: the text stays
        bool targetKnown = true;
    };
    const Case cases[] = {
        {"the text only", {{0.3, kEditorClient}}, 0.3, 0.3 + kGrace},
        {"the formats, then the text",
         {{0, kEditorClient, Kind::formats}, {0.6, kEditorClient}},
         0.6,
         0.6 + kGrace},
        {"a refused format, then the text",
         {{0, kEditorClient, Kind::other}, {0.5, kEditorClient}},
         0.5,
         0.5 + kGrace},
        {"the formats only", {{0, kEditorClient, Kind::formats}}, std::nullopt, std::nullopt},
        {"the formats just before the limit, the text after it",
         {{kLimit - 0.1, kEditorClient, Kind::formats}, {kLimit + 0.5, kEditorClient}},
         kLimit + 0.5,
         kLimit + 0.5 + kGrace},
        {"the text sent before the chord, handled after it",
         {{-0.1, kEditorClient, Kind::text, true}},
         std::nullopt,
         std::nullopt},
        {"the text sent before the chord, handled after it, then the paste's",
         {{-0.1, kEditorClient, Kind::text, true}, {0.5, kEditorClient}},
         0.5,
         0.5 + kGrace},
        {"another connection's text", {{0.2, kSecondConnection}}, 0.2, kLimit},
        {"another connection's text, then the target's own",
         {{0.2, kSecondConnection}, {1.0, kEditorClient}},
         0.2,
         1.0 + kGrace},
        {"a manager that read before the chord reads again",
         {{-0.03, kManager}, {0.1, kManager}},
         std::nullopt,
         std::nullopt},
        {"a manager late with the owner change",
         {{0.1, kManager, Kind::text, false, true}},
         std::nullopt,
         std::nullopt},
        {"no target known: a manager that read before the chord, then the target",
         {{-0.03, kManager}, {0.1, kManager}, {0.6, kEditorClient}},
         0.6,
         0.6 + kGrace,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        clipboard.copyFromAnotherClient({kUsers});
        windows.setActiveWindow(c.targetKnown ? kEditor : 0);
        makeInserter();
        const double start = clock.uptime();
        std::vector<std::string> targetFound; // what each text request of the target found
        const auto send = [&](const Request& r) {
            if (r.client == kEditorClient && r.kind == Kind::text)
                targetFound.push_back(clipboard.string().value_or("(nothing)"));
            clipboard.sendRequest(
                SelectionRead{ClipboardSelection::clipboard, r.client, r.kind, 0,
                              r.causedBefore ? std::optional<std::uint64_t>(0) : std::nullopt});
            if (!r.handledLate)
                clipboard.deliverRequests();
        };
        keys.setOnPost([&](KeyChord) {
            for (const Request& r : c.requests)
                if (r.at == 0)
                    send(r);
        });
        const double chordAt = c.targetKnown ? kChord : TextInserter::kPasteDelayWithoutTarget;
        for (const Request& r : c.requests) {
            if (r.at != 0)
                scheduler.postAfter(chordAt + r.at, [&send, r] { send(r); });
            if (r.handledLate)
                scheduler.postAfter(chordAt + 0.01, [this] { clipboard.deliverRequests(); });
        }
        std::optional<std::optional<Failure>> outcome;
        double outcomeAt = -1;
        inserter->insert("words", c.targetKnown ? std::optional<AppInfo>(editor()) : std::nullopt,
                         true, [&](std::optional<Failure> why) {
                             EXPECT_FALSE(outcome) << "told twice";
                             outcome = why;
                             outcomeAt = clock.uptime() - start;
                         });
        std::optional<double> restoredAt;
        while (clock.uptime() - start < 3 * kLimit) {
            scheduler.advance(0.01);
            if (!restoredAt && restored())
                restoredAt = clock.uptime() - start;
        }
        ASSERT_EQ(keys.posted().size(), 1u);
        ASSERT_TRUE(outcome);
        if (c.readAt) {
            EXPECT_EQ(*outcome, std::nullopt);
            EXPECT_NEAR(outcomeAt - chordAt, *c.readAt, 0.011);
        } else {
            EXPECT_EQ(*outcome, Failure::notRead);
        }
        if (c.restoredAt) {
            EXPECT_TRUE(restoredAt);
            if (restoredAt) {
                EXPECT_NEAR(*restoredAt - chordAt, *c.restoredAt, 0.011);
            }
        } else {
            EXPECT_FALSE(restoredAt);
            EXPECT_EQ(clipboard.string(), "words");
        }
        for (const auto& found : targetFound)
            EXPECT_EQ(found, "words") << "the target was handed the user's old clipboard";
        keys = FakeKeySynthesizer();
    }
}

// The user copies the words just dictated (or anything else) after the target's read and before
// the restore: theirs is the newest copy, and it stands, whatever its text.
TEST_F(ClipboardPasteTest, TheUsersOwnCopyRightAfterThePasteStands) {
    keys.setOnPost(
        [&](KeyChord) { clipboard.readBy(ClipboardSelection::clipboard, kEditorClient); });
    inserter->insert("words", editor(), true);
    scheduler.advance(kChord + 0.1);
    clipboard.copyFromAnotherClient({FakeClipboard::textItem("words")});
    scheduler.runAll();
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{FakeClipboard::textItem("words")});
    EXPECT_FALSE(clipboard.ownsSelection(ClipboardSelection::clipboard));
    EXPECT_TRUE(logged("clipboard restore skipped reason=changedSinceInsertion"));
    EXPECT_FALSE(logged("clipboard restored"));
}

// A clipboard manager that takes an emptied clipboard at once with what it last kept (diodon):
// the text goes on the clipboard without emptying it first, so the manager has nothing to refill
// and the paste carries the dictation; the user's clipboard comes back afterwards.
TEST_F(ClipboardPasteTest, AManagerThatRefillsAnEmptiedClipboardDoesNotStopThePaste) {
    clipboard.setRefillsEmptyClipboard(
        std::vector<ClipboardItem>{FakeClipboard::textItem("the manager's last item")});
    std::vector<std::string> pasted;
    keys.setOnPost([&](KeyChord) {
        pasted.push_back(clipboard.string().value_or(""));
        clipboard.readBy(ClipboardSelection::clipboard, kEditorClient);
    });
    std::optional<std::optional<Failure>> outcome;
    inserter->insert("words", editor(), true, [&](std::optional<Failure> why) { outcome = why; });
    scheduler.runAll();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(pasted, std::vector<std::string>{"words"});
    EXPECT_TRUE(restored());
    EXPECT_FALSE(logged("pasteboard set string failed"));
}

// A clipboard manager that takes each new clipboard over (it serves a copy of its own) before the
// chord has it taken back, so that the target's read shows; one that keeps taking it wins after
// a few tries, and the paste then counts as one whose read cannot be seen. Its copy is exactly
// the dictation: the user's clipboard goes back over it.
TEST_F(ClipboardPasteTest, AManagerThatTakesTheClipboardBeforeTheChordHasItTakenBack) {
    struct Case {
        const char* name;
        int takes;
        bool watched;
        int writes; // of the dictation
    };
    const Case cases[] = {
        {"takes it once", 1, true, 2},
        {"takes it every time", 100, false, 1 + TextInserter::kRetakes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        clipboard.copyFromAnotherClient({kUsers});
        makeInserter();
        int taken = 0;
        int dictationWrites = 0;
        clipboard.setAfterWrite([&](ClipboardSelection) {
            if (clipboard.string() != "words")
                return; // the restore
            ++dictationWrites;
            if (taken++ < c.takes)
                clipboard.copyFromAnotherClient({FakeClipboard::textItem("words")});
        });
        keys.setOnPost(
            [&](KeyChord) { clipboard.readBy(ClipboardSelection::clipboard, kEditorClient); });
        std::optional<std::optional<Failure>> outcome;
        inserter->insert("words", editor(), true,
                         [&](std::optional<Failure> why) { outcome = why; });
        scheduler.runAll();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, std::nullopt);
        EXPECT_EQ(dictationWrites, c.writes);
        EXPECT_EQ(logged("paste read chars=5"), c.watched);
        EXPECT_EQ(logged("paste read not watched reason=selectionTakenOver"), !c.watched);
        EXPECT_TRUE(restored());
        clipboard.setAfterWrite({});
        keys = FakeKeySynthesizer();
    }
}

// A restore whose write is refused is tried once more; refused again, it is logged as failed,
// never as restored, and the dictation stays where the user can paste it.
TEST_F(ClipboardPasteTest, ARefusedRestoreIsTriedAgainAndToldWhenItFails) {
    struct Case {
        const char* name;
        int refusals;
        bool restoredAfter;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"refused once",
         1,
         true,
         {"clipboard restore retried reason=refused chars=5",
          "clipboard restored chars=5 delayMs=410 previousItems=1"}},
        {"refused twice",
         2,
         false,
         {"clipboard restore retried reason=refused chars=5",
          "clipboard restore failed reason=refused chars=5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        clipboard.copyFromAnotherClient({kUsers});
        makeInserter();
        keys.setOnPost([&](KeyChord) {
            clipboard.readBy(ClipboardSelection::clipboard, kEditorClient);
            clipboard.refuseWrites(c.refusals);
        });
        inserter->insert("words", editor(), true);
        scheduler.runAll();
        EXPECT_EQ(restored(), c.restoredAfter);
        if (!c.restoredAfter) {
            EXPECT_EQ(clipboard.string(), "words");
        }
        EXPECT_EQ(test::loggedMessages("Diagnostics.TextInserter", "clipboard restore"), c.lines);
        keys = FakeKeySynthesizer();
    }
}

// The copy for a field that hides its text carries the password manager's mark, and the user's
// clipboard comes back 0.05 s after the target has read it (time for a browser to hand the text
// on to its page, which a changed clipboard would call off), not the usual grace later. Where the
// read cannot be seen, the restore keeps its delay. A plain field's copy carries no mark.
TEST_F(ClipboardPasteTest, ASecretIsMarkedAndTakenBackRightAfterItsRead) {
    struct Case {
        const char* name;
        bool callerKnows;
        bool readingTells;
        bool readsVisible;
        bool marked;
        double restoredAt; // from the chord
    };
    const double timed = TextInserter::restoreDelay(6, true) - kChord;
    const Case cases[] = {
        {"the caller knows", true, false, true, true, 0.3 + kSecretGrace},
        {"the reading at the paste tells", false, true, true, true, 0.3 + kSecretGrace},
        {"a plain field", false, false, true, false, 0.3 + kGrace},
        {"the read cannot be seen", true, false, false, true, timed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.setReadsVisible(c.readsVisible);
        clipboard.copyFromAnotherClient({kUsers});
        FakeInsertionContextSource context(scheduler);
        context.setResult(InsertionContext{"", "", c.readingTells});
        makeInserter(&context);
        std::optional<bool> markedAtRead;
        double chordAt = -1;
        keys.setOnPost([&](KeyChord) { chordAt = clock.uptime(); });
        scheduler.postAfter(kChord + TextInserter::kContextTimeout + 0.3, [&] {
            markedAtRead = clipboard.marksSecret(ClipboardSelection::clipboard);
            clipboard.readBy(ClipboardSelection::clipboard, kEditorClient);
        });
        inserter->insert(
            "Sekret", editor(), true, {}, false, [](auto) {}, c.callerKnows);
        std::optional<double> restoredAt;
        const double start = clock.uptime();
        while (clock.uptime() - start < 10) {
            scheduler.advance(0.01);
            if (!restoredAt && restored())
                restoredAt = clock.uptime() - chordAt;
        }
        ASSERT_TRUE(markedAtRead);
        EXPECT_EQ(*markedAtRead, c.marked);
        ASSERT_TRUE(restoredAt);
        // The read comes 0.3 s after the chord, which came after the field's reading.
        const double readAt = kChord + TextInserter::kContextTimeout + 0.3 - (chordAt - start);
        EXPECT_NEAR(*restoredAt, c.readsVisible ? readAt + (c.restoredAt - 0.3) : c.restoredAt,
                    0.011);
        EXPECT_FALSE(clipboard.marksSecret(ClipboardSelection::clipboard));
        keys = FakeKeySynthesizer();
    }
}

// At a quit, a paste waiting for its read may finish (read, the user's clipboard back) within
// the limit; one not read by then ends as not read, its text left on the clipboard; a restore
// that only waits for its delay is written at once. `done` runs once, when nothing waits any
// more or at the limit, never from inside the call.
TEST_F(ClipboardPasteTest, FinishPendingLetsAWaitingPasteEndWithinTheLimit) {
    struct Case {
        const char* name;
        bool insert;
        bool readsVisible;
        std::optional<double> readAt; // from the chord
        double finishAt;              // from the insertion
        double doneAt;                // from the insertion
        std::optional<Failure> outcome;
        bool restoredAfter;
    };
    const double limit = 1.0;
    const Case cases[] = {
        {"nothing pending", false, true, std::nullopt, 0, 0, std::nullopt, true},
        {"read within the limit", true, true, 0.5, kChord + 0.1, kChord + 0.5 + kGrace,
         std::nullopt, true},
        {"the paste still to come", true, true, 0.2, 0, kChord + 0.2 + kGrace, std::nullopt, true},
        {"never read", true, true, std::nullopt, kChord + 0.1, kChord + 0.1 + limit,
         Failure::notRead, false},
        {"a restore waiting for its delay", true, false, std::nullopt, kChord + 0.1, kChord + 0.1,
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        clipboard.setReadsVisible(c.readsVisible);
        clipboard.copyFromAnotherClient({kUsers});
        makeInserter();
        const double start = clock.uptime();
        if (c.readAt)
            scheduler.postAfter(kChord + *c.readAt, [&] {
                clipboard.readBy(ClipboardSelection::clipboard, kEditorClient);
            });
        std::optional<std::optional<Failure>> outcome;
        if (c.insert)
            inserter->insert("words", editor(), true,
                             [&](std::optional<Failure> why) { outcome = why; });
        scheduler.advance(c.finishAt);
        int done = 0;
        double doneAt = -1;
        inserter->finishPending(limit, [&] {
            ++done;
            doneAt = clock.uptime() - start;
        });
        EXPECT_EQ(done, 0) << "from inside the call";
        scheduler.runAll();
        EXPECT_EQ(done, 1);
        EXPECT_NEAR(doneAt, c.doneAt, 0.011);
        if (c.insert) {
            ASSERT_TRUE(outcome);
            EXPECT_EQ(*outcome, c.outcome);
        }
        EXPECT_EQ(restored(), c.restoredAfter);
        if (!c.restoredAfter) {
            EXPECT_EQ(clipboard.string(), "words");
            EXPECT_TRUE(logged("paste not read chars=5 waitedMs=1100 reason=quitting"));
        }
    }
}

} // namespace
