// Other programs around a paste: a clipboard manager that polls, one that keeps an item of its
// own, one that copies every new clipboard over, and the target's program reading over a second
// connection.
#include "pastetestsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::test;

namespace {

using Kind = SelectionRequestKind;

// One request for the clipboard, in seconds from the chord.
struct Request {
    double at;
    std::uint64_t client;
    Kind kind = Kind::text;
    bool answered = true;
};

// Only a request of the target's program reads for the paste: a clipboard manager that polls the
// clipboard with fresh times (parcellite, an `xclip -o` loop) never settles it, however its polls
// fall; the paste of a window that never reads ends not read at the limit with the text left on
// the clipboard, as without a manager, and a target busy past the poll is told pasted (and its
// clipboard given back) at its own read. Any connection of the target's program is the target
// (LibreOffice reads over a second one), and so is another process running the same program
// (Wine serves every Windows program's clipboard from its desktop process): the restore follows
// it at once. A request the toolkit
// refused is no read. Where no process can be told, the clients decide as before, and the log
// says so once.
TEST(TextInserterManagersTest, OnlyTheTargetsProgramSettlesThePaste) {
    struct Case {
        const char* name;
        bool processesKnown;
        std::vector<Request> requests;
        std::optional<double> readAt;     // from the chord; none: not read
        std::optional<double> restoredAt; // from the chord; none: the text stays
        std::vector<std::string> lines;   // logged, among others
    };
    std::vector<Request> polls;
    for (double at = 0.2; at < 2 * kLimit; at += 0.5) {
        polls.push_back({at, kManager, Kind::formats});
        polls.push_back({at + 0.001, kManager});
    }
    auto pollsThenTarget = polls;
    pollsThenTarget.push_back({2.0, kEditorClient});
    const Case cases[] = {
        {"a poller, a window that never reads",
         true,
         polls,
         std::nullopt,
         std::nullopt,
         {"paste request ignored reason=otherProgram", "paste not read chars=5"}},
        {"a poller, the target stopped past its poll",
         true,
         pollsThenTarget,
         2.0,
         2.0 + kGrace,
         {"paste request ignored reason=otherProgram"}},
        {"the target's program over a second connection",
         true,
         {{0.2, kSecondConnection}},
         0.2,
         0.2 + kGrace,
         {}},
        {"the process serving the target's clipboard (Wine's desktop process)",
         true,
         {{0.2, kWineDesktopClient}},
         0.2,
         0.2 + kGrace,
         {"paste reader is the target's program reason=wineDesktopProcess"}},
        {"the target's request refused",
         true,
         {{0.3, kEditorClient, Kind::text, false}},
         std::nullopt,
         std::nullopt,
         {"paste request ignored reason=refused"}},
        {"a refused request, then the target's read",
         true,
         {{0.1, kEditorClient, Kind::text, false}, {0.6, kEditorClient}},
         0.6,
         0.6 + kGrace,
         {"paste request ignored reason=refused"}},
        {"no process known: a poller's read counts, the restore waits for the limit",
         false,
         {{0.2, kManager}},
         0.2,
         kLimit,
         {"paste read rule reason=processUnknown", "paste read chars=5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteBench bench;
        bench.clipboardServers = {{kWineDesktopProcess, kEditorProcess}};
        if (c.processesKnown)
            bench.tellProcesses();
        for (const Request& r : c.requests)
            bench.scheduler.postAfter(kChord + r.at,
                                      [&bench, r] { bench.request(r.client, r.kind, r.answered); });
        const PasteRun paste = bench.run("words", kEditor, 3 * kLimit);
        ASSERT_EQ(paste.chordsAt.size(), 1u);
        ASSERT_TRUE(paste.outcome);
        if (c.readAt) {
            EXPECT_EQ(*paste.outcome, std::nullopt);
            EXPECT_NEAR(paste.outcomeAt - kChord, *c.readAt, 0.011);
        } else {
            EXPECT_EQ(*paste.outcome, Failure::notRead);
            EXPECT_EQ(bench.clipboard.string(), "words");
        }
        EXPECT_EQ(paste.restoredAt.has_value(), c.restoredAt.has_value());
        if (paste.restoredAt && c.restoredAt) {
            EXPECT_NEAR(*paste.restoredAt - kChord, *c.restoredAt, 0.011);
        }
        for (const auto& line : c.lines)
            EXPECT_TRUE(logged(line)) << line;
        EXPECT_LE(loggedMessages("Diagnostics.TextInserter", "paste read rule").size(), 1u);
        if (c.processesKnown) {
            EXPECT_FALSE(logged("clipboard restored chars=5 delayMs=4")) << "at the limit";
        }
    }
}

// A program that still owns the clipboard once the retakes are spent: the chord would paste its
// content. One that keeps an item of its own (a "keep one item" manager, a host-to-guest sync)
// gets no chord: the paste ends taken over, with nothing to give back. One that serves exactly
// the dictated text (a manager that copies every new clipboard over) is pasted from, and the
// user's clipboard goes back over its copy after the timed delay, unless the clipboard changed
// since (the user copied the same words). A manager that read the text and took the clipboard
// over with it only after the target's read has its copy replaced by the user's clipboard too;
// the user's own copy of the same words after the read stands. One that takes the clipboard after
// the chord, before a busy target read it, is what the target pastes: its own item makes the
// paste no success; a copy of the text is pasted from, with nothing put back under it.
TEST(TextInserterManagersTest, AClipboardKeptByAnotherProgramIsPastedOnlyWhereItServesTheText) {
    enum class Manager {
        keepsOne,
        keepsOneAtOnce,
        copiesOver,
        copiesOverAfterRead,
        // Slow, with the target busy: after the chord, before the target's read.
        takesItsItemBackAfterChord,
        copiesOverAfterChord,
        none
    };
    struct Case {
        const char* name;
        Manager manager;
        bool userCopiesSameWordsAfterRead;
        bool chord;
        std::optional<Failure> outcome;
        bool restoredAfter;
        std::string clipboardAfter;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"keeps one item of its own",
         Manager::keepsOne,
         false,
         false,
         Failure::clipboardTakenOver,
         false,
         "the manager's item",
         {"paste shortcut failed chars=5 reason=clipboardTakenOver"}},
        // So quick that the write itself finds the manager holding the clipboard.
        {"keeps one item of its own, taken from the write at once",
         Manager::keepsOneAtOnce,
         false,
         false,
         Failure::clipboardTakenOver,
         false,
         "the manager's item",
         {"pasteboard set string taken over chars=5",
          "paste shortcut failed chars=5 reason=clipboardTakenOver"}},
        {"copies every clipboard over",
         Manager::copiesOver,
         false,
         true,
         std::nullopt,
         true,
         "the user's copy",
         {"clipboard kept by another program chars=5 reason=servesTheText",
          "paste read not watched reason=selectionTakenOver"}},
        {"copies every clipboard over, the user copies the same words",
         Manager::copiesOver,
         true,
         true,
         std::nullopt,
         false,
         "words",
         {"clipboard restore skipped reason=changedSinceInsertion"}},
        {"copies the clipboard over after the target's read",
         Manager::copiesOverAfterRead,
         false,
         true,
         std::nullopt,
         true,
         "the user's copy",
         {"paste request ignored reason=otherProgram", "clipboard restore over copy chars=5"}},
        {"takes its own item back after the chord, the target busy",
         Manager::takesItsItemBackAfterChord,
         false,
         true,
         Failure::clipboardTakenOver,
         false,
         "the manager's item",
         {"paste not read chars=5 reason=clipboardTakenOver"}},
        {"copies the clipboard over after the chord, the target busy",
         Manager::copiesOverAfterChord,
         false,
         true,
         std::nullopt,
         false,
         "words",
         {"paste read not watched reason=selectionTakenOver",
          "clipboard restore skipped reason=readNotSeen"}},
        {"no manager, the user copies the same words after the read",
         Manager::none,
         true,
         true,
         std::nullopt,
         false,
         "words",
         {"clipboard restore skipped reason=changedSinceInsertion"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteBench bench;
        bench.tellProcesses();
        FakeClipboard& clipboard = bench.clipboard;
        if (c.manager == Manager::keepsOneAtOnce)
            clipboard.setTakenAtOnceBy(
                std::vector<ClipboardItem>{FakeClipboard::textItem("the manager's item")});
        clipboard.setAfterWrite([&](ClipboardSelection) {
            if (clipboard.string() != "words")
                return; // the restore
            if (c.manager == Manager::keepsOne) {
                clipboard.copyFromAnotherClient({FakeClipboard::textItem("the manager's item")});
            } else if (c.manager == Manager::copiesOver) {
                clipboard.readBy(ClipboardSelection::clipboard, kManager);
                clipboard.copyFromAnotherClient({FakeClipboard::textItem("words")});
            }
        });
        const bool targetBusy = c.manager == Manager::takesItsItemBackAfterChord ||
                                c.manager == Manager::copiesOverAfterChord;
        bench.scheduler.postAfter(kChord + 0.1, [&] {
            if (c.manager == Manager::takesItsItemBackAfterChord)
                clipboard.copyFromAnotherClient({FakeClipboard::textItem("the manager's item")});
            else if (c.manager == Manager::copiesOverAfterChord)
                clipboard.copyFromAnotherClient({FakeClipboard::textItem("words")});
        });
        // The target reads where the clipboard is ours; a manager and the user act after it.
        bench.scheduler.postAfter(kChord + 0.2, [&] {
            if (!targetBusy && clipboard.ownsSelection(ClipboardSelection::clipboard))
                bench.request(kEditorClient);
        });
        bench.scheduler.postAfter(kChord + 0.22, [&] {
            if (c.manager == Manager::copiesOverAfterRead) {
                bench.request(kManager);
                clipboard.copyFromAnotherClient({FakeClipboard::textItem("words")});
            }
        });
        bench.scheduler.postAfter(kChord + 0.3, [&] {
            if (c.userCopiesSameWordsAfterRead)
                clipboard.copyFromAnotherClient({FakeClipboard::textItem("words")});
        });
        const PasteRun paste = bench.run("words", kEditor, 10);
        clipboard.setAfterWrite({});
        clipboard.setTakenAtOnceBy(std::nullopt);
        EXPECT_EQ(paste.chordsAt.size(), c.chord ? 1u : 0u);
        ASSERT_TRUE(paste.outcome);
        EXPECT_EQ(*paste.outcome, c.outcome);
        EXPECT_EQ(paste.restoredAt.has_value(), c.restoredAfter);
        EXPECT_EQ(clipboard.string(), c.clipboardAfter);
        for (const auto& line : c.lines)
            EXPECT_TRUE(logged(line)) << line;
        if (c.manager == Manager::copiesOver && !paste.chordsAt.empty() && paste.restoredAt) {
            // Timed from the chord, as for any paste whose read cannot be seen.
            EXPECT_GE(*paste.restoredAt - paste.chordsAt[0],
                      TextInserter::restoreDelay(5, true) - kChord - 0.011);
        }
    }
}

} // namespace
