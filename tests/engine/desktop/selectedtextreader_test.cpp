#include "engine/desktop/selectedtextreader.h"

#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakekeysynthesizer.h"
#include "platform/fake/fakeselectedtextsource.h"
#include "platform/fake/fakewindowsystem.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tavren;

namespace {

constexpr WindowId kEditor = 0x400001;
constexpr WindowId kTerminal = 0x500001;

AppInfo app(std::string name, WindowId window) {
    AppInfo info;
    info.name = std::move(name);
    info.desktopId = info.name;
    info.pid = static_cast<std::int64_t>(window & 0xffff);
    info.window = window;
    return info;
}

std::vector<std::string> selectedTextLines() {
    return test::loggedMessages("SelectedText");
}

FocusedSelection selection(std::vector<SelectionCandidate> candidates) {
    return FocusedSelection{std::move(candidates)};
}

class SelectedTextReaderTest : public ::testing::Test {
protected:
    SelectedTextReaderTest() {
        LogRing::shared().clear();
        windows.addWindow({kEditor, 1, "editor", "Editor", "Doc"});
        windows.addWindow({kTerminal, 2, "xterm", "XTerm", "bash"});
        clipboard.copyFromAnotherClient({earlier});
    }

    std::optional<SelectedTextInput> read() {
        bool done = false;
        std::optional<SelectedTextInput> out;
        reader.readFocusedSelection("app.tavren.Tavren",
                                    [&](std::optional<SelectedTextInput> result) {
                                        done = true;
                                        out = std::move(result);
                                    });
        EXPECT_FALSE(done) << "never inside the call";
        scheduler.runAll(5);
        EXPECT_TRUE(done);
        return out;
    }

    // What `own` finds, its answer awaited with time moving on.
    std::optional<SelectedTextInput> readWith(SelectedTextReader& own) {
        bool done = false;
        std::optional<SelectedTextInput> out;
        own.readFocusedSelection("app.tavren.Tavren", [&](std::optional<SelectedTextInput> r) {
            done = true;
            out = std::move(r);
        });
        scheduler.runAll(5);
        EXPECT_TRUE(done);
        return out;
    }

    // The focused application answers a Ctrl+C by copying `text` after `delay` seconds.
    void appCopies(std::string text, double delay) {
        keys.setOnPost([this, text, delay](KeyChord) {
            scheduler.postAfter(delay, [this, text] {
                clipboard.copyFromAnotherClient({FakeClipboard::textItem(text)});
            });
        });
    }

    const ClipboardItem earlier = FakeClipboard::textItem("user's clipboard");
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeSelectedTextSource source{scheduler};
    FakeClipboard clipboard;
    FakeKeySynthesizer keys;
    FakeWindowSystem windows;
    AppInfo target = app("Editor", kEditor);
    SelectedTextReader reader{source,
                              clipboard,
                              keys,
                              &windows,
                              scheduler,
                              clock,
                              [this](const std::optional<std::string>& excluding) {
                                  EXPECT_EQ(excluding, "app.tavren.Tavren");
                                  return target;
                              }};
};

TEST_F(SelectedTextReaderTest, AccessibilityTextKeepsItsSpacesAndSkipsBlankCandidates) {
    source.setResult(selection({{{" \n\t "}, true}, {{}, false}, {{"  hello world \n"}, true}}));
    auto result = read();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "  hello world \n");
    EXPECT_EQ(result->targetApp, target);
    EXPECT_EQ(source.requestedPids(), std::vector<std::optional<std::int64_t>>{target.pid});
    EXPECT_TRUE(keys.posted().empty());
    EXPECT_EQ(selectedTextLines(),
              std::vector<std::string>{
                  "selected text read succeeded source=accessibility chars=15 target=Editor"});
}

const char* kUnavailable = "selected text read continuing reason=accessibility_unavailable";
const char* kEmpty = "selected text read skipped reason=clipboard_fallback_empty";

// A target that says it has a selection but cannot give its text: the only case for Ctrl+C.
FocusedSelection rangeWithoutText() {
    return selection({{{}, false}, {{}, true}});
}

struct FallbackCase {
    const char* name;
    Result<FocusedSelection> accessibility;
    std::optional<std::string> copied; // what the application copies on Ctrl+C
    double copyDelay;
    bool copyPosted;
    std::optional<std::string> expected;
    std::vector<std::string> lines;
};

class SelectedTextFallbackTest : public SelectedTextReaderTest,
                                 public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(SelectedTextFallbackTest, CopiesOnlyAReportedSelectionAndRestoresTheClipboardOnce) {
    const auto& c = GetParam();
    source.setResult(c.accessibility);
    if (c.copied)
        appCopies(*c.copied, c.copyDelay);
    auto result = read();
    EXPECT_EQ(keys.posted(),
              c.copyPosted ? std::vector<KeyChord>{KeyChord::copy} : std::vector<KeyChord>{});
    EXPECT_EQ(result ? std::optional<std::string>(result->text) : std::nullopt, c.expected);
    EXPECT_EQ(selectedTextLines(), c.lines);
    if (!c.copyPosted || c.copyDelay <= SelectedTextReader::kCopyWait) {
        EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{earlier});
    } else {
        // Nothing had changed by the end of the wait, so nothing was put back; a copy landing
        // after it is not undone.
        EXPECT_EQ(clipboard.string(), c.copied);
        EXPECT_EQ(clipboard.writeCount(), 0);
        EXPECT_EQ(clipboard.laterWriteCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedTextFallbackTest,
    ::testing::Values(
        FallbackCase{"RangeWithoutTextThenCopied",
                     rangeWithoutText(),
                     " copied ",
                     0.1,
                     true,
                     " copied ",
                     {"selected text read continuing reason=range_detected_without_text "
                      "candidates=2",
                      "selected text read succeeded source=clipboard_fallback chars=8 "
                      "target=Editor"}},
        FallbackCase{"RangeWithoutTextThenNothingCopied",
                     rangeWithoutText(),
                     std::nullopt,
                     0,
                     true,
                     std::nullopt,
                     {"selected text read continuing reason=range_detected_without_text "
                      "candidates=2",
                      kEmpty}},
        FallbackCase{"OnlyBlankEverywhere",
                     selection({{{"   "}, true}}),
                     "\n \n",
                     0.05,
                     true,
                     std::nullopt,
                     {"selected text read continuing reason=range_detected_without_text "
                      "candidates=1",
                      kEmpty}},
        FallbackCase{"RangeWithoutTextAndACopyTooLate",
                     rangeWithoutText(),
                     "late",
                     0.3,
                     true,
                     std::nullopt,
                     {"selected text read continuing reason=range_detected_without_text "
                      "candidates=2",
                      kEmpty}},
        // The target answered that nothing is selected: no key reaches it.
        FallbackCase{
            "AccessibleWithoutSelection",
            selection({{{}, false}}),
            "stale",
            0.05,
            false,
            std::nullopt,
            {"selected text read continuing reason=accessibility_no_text candidates=1", kEmpty}},
        // An unknown window may bind Ctrl+C to anything: without a selection it owns, nothing.
        FallbackCase{"UnavailableIsNeverCopied",
                     FakeSelectedTextSource::unavailable(),
                     "would interrupt",
                     0.05,
                     false,
                     std::nullopt,
                     {kUnavailable, kEmpty}}),
    [](const auto& test) { return std::string(test.param.name); });

// Whose primary selection it is, and whether Ctrl+C would be safe: only the target's own
// selection is used, and no chord reaches a terminal or a window that did not report one.
struct PrimaryCase {
    const char* name;
    WindowId target;
    WindowId primaryOwner;
    bool accessibilityReportsRange;
    std::optional<std::string> expected;
};

class SelectedTextPrimaryTest : public SelectedTextReaderTest,
                                public ::testing::WithParamInterface<PrimaryCase> {};

TEST_P(SelectedTextPrimaryTest, UsesOnlyTheTargetsOwnSelection) {
    const auto& c = GetParam();
    target = app(c.target == kTerminal ? "XTerm" : "Editor", c.target);
    windows.setPrimarySelectionOwner(c.primaryOwner);
    clipboard.setPrimarySelection("selected earlier");
    if (c.accessibilityReportsRange)
        source.setResult(rangeWithoutText());
    auto result = read();
    EXPECT_EQ(result ? std::optional<std::string>(result->text) : std::nullopt, c.expected);
    EXPECT_TRUE(keys.posted().empty());
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{earlier});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedTextPrimaryTest,
    ::testing::Values(
        PrimaryCase{"TerminalOwnsIt", kTerminal, kTerminal, false, "selected earlier"},
        PrimaryCase{"TerminalButAnotherOwnsIt", kTerminal, kEditor, false, std::nullopt},
        PrimaryCase{"TerminalNobodyOwnsIt", kTerminal, 0, false, std::nullopt},
        PrimaryCase{"AccessibleTerminalWithARange", kTerminal, 0, true, std::nullopt},
        PrimaryCase{"UnknownWindowOwnsIt", kEditor, kEditor, false, "selected earlier"},
        PrimaryCase{"UnknownWindowButAnotherOwnsIt", kEditor, kTerminal, false, std::nullopt},
        PrimaryCase{"RangeAndOwnPrimaryNeedsNoChord", kEditor, kEditor, true, "selected earlier"}),
    [](const auto& test) { return std::string(test.param.name); });

// A clipboard manager that takes the clipboard the moment it is emptied (diodon does within
// about 25 ms), refilling it with its latest entry, the user's clipboard: that refill is no
// copy of the target's. The clipboard is not emptied for the copy, so the target's copy is what
// is read, and where the target copies nothing, nothing is.
TEST_F(SelectedTextReaderTest, AManagerThatRefillsAnEmptyClipboardIsNotTakenForTheCopy) {
    struct Case {
        const char* name;
        std::optional<std::string> copied;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"the target copies", "the selected words", "the selected words"},
        {"the target copies nothing", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClipboard board;
        board.copyFromAnotherClient({earlier});
        board.setRefillsEmptyClipboard(std::vector<ClipboardItem>{earlier});
        board.setRefillQueue(&scheduler, 0.025);
        FakeKeySynthesizer chords;
        if (c.copied) {
            chords.setOnPost([&](KeyChord) {
                scheduler.postAfter(0.05, [&] {
                    board.copyFromAnotherClient({FakeClipboard::textItem(*c.copied)});
                });
            });
        }
        source.setResult(rangeWithoutText());
        SelectedTextReader own(source, board, chords, &windows, scheduler, clock,
                               [this](const std::optional<std::string>&) { return target; });
        const auto result = readWith(own);
        EXPECT_EQ(chords.posted(), std::vector<KeyChord>{KeyChord::copy});
        EXPECT_EQ(result ? std::optional<std::string>(result->text) : std::nullopt, c.expected);
        EXPECT_EQ(board.items(), std::vector<ClipboardItem>{earlier});
    }
}

// Another program's selection is read off the main thread in every path: the target's primary
// selection, the user's clipboard saved before the copy, the copy itself and the decision to
// put the user's clipboard back. A read on the main thread would stand the HUD, the tray and the
// shortcut's keys still for as long as the owner takes to answer.
TEST_F(SelectedTextReaderTest, NoPathReadsAnotherProgramsSelectionOnTheMainThread) {
    struct Case {
        const char* name;
        bool primaryOfTheTarget;
        std::optional<std::string> copied;
        std::string expected;
    };
    const Case cases[] = {
        {"the target's primary selection", true, std::nullopt, "selected in the target"},
        {"the copy and the restore", false, "copied by the target", "copied by the target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.copyFromAnotherClient({earlier});
        FakeWindowSystem screen;
        screen.addWindow({kEditor, 1, "editor", "Editor", "Doc"});
        if (c.primaryOfTheTarget) {
            board.selectFromAnotherClient({FakeClipboard::textItem("selected in the target")});
            screen.setPrimarySelectionOwner(kEditor);
        }
        FakeKeySynthesizer chords;
        if (c.copied) {
            chords.setOnPost([&](KeyChord) {
                scheduler.postAfter(0.05, [&] {
                    board.copyFromAnotherClient({FakeClipboard::textItem(*c.copied)});
                });
            });
        }
        source.setResult(rangeWithoutText());
        SelectedTextReader own(source, board, chords, &screen, scheduler, clock,
                               [this](const std::optional<std::string>&) { return target; });
        const auto result = readWith(own);
        EXPECT_EQ(board.foreignReadCount(), 0);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.expected);
        EXPECT_EQ(board.items(), std::vector<ClipboardItem>{earlier});
    }
}

// The copy is the clipboard's first new owner after the chord, whatever it holds and however
// long it takes to answer within the read's deadline; the user's clipboard goes back while that
// copy (or a newer owner seen while it was read, a clipboard manager taking it over) is still
// there, told by the change count, never by the text; a copy made after it is the user's.
TEST_F(SelectedTextReaderTest, TheUsersClipboardGoesBackOnlyOverTheCopy) {
    const ClipboardItem image{{{"image/png", std::string("\x89PNG\r\n\x1a\n\0\3", 10)}}};
    const ClipboardItem copy = FakeClipboard::textItem("copied by the target");
    const ClipboardItem newer = FakeClipboard::textItem("copied by the user since");
    // What happens besides the copy: a manager owns the same content 0.01 s after it; the user
    // copies before the restore has landed; the restore is refused.
    enum class Also { nothing, managerTakesItOver, userCopiesBeforeTheRestore, restoreRefused };
    struct Case {
        const char* name;
        std::vector<ClipboardItem> user; // the user's clipboard before
        ClipboardItem copied;            // what the target copies, 0.05 s after the chord
        double copyAnswersAfter;
        Also also;
        std::optional<std::string> expected;
        std::vector<ClipboardItem> after;
        std::vector<std::string> restoreLines;
    };
    const Case cases[] = {
        {"text copied", {earlier}, copy, 0, Also::nothing, "copied by the target", {earlier}, {}},
        // A program that owned the clipboard already takes it again when it copies.
        {"the clipboard's text copied again",
         {earlier},
         earlier,
         0,
         Also::nothing,
         "user's clipboard",
         {earlier},
         {}},
        {"an image copied", {earlier}, image, 0, Also::nothing, std::nullopt, {earlier}, {}},
        {"a busy target",
         {earlier},
         copy,
         0.5,
         Also::nothing,
         "copied by the target",
         {earlier},
         {}},
        {"a target that never answers",
         {earlier},
         copy,
         60,
         Also::nothing,
         std::nullopt,
         {earlier},
         {}},
        {"a manager takes the copy over while it is read",
         {earlier},
         copy,
         0.02,
         Also::managerTakesItOver,
         "copied by the target",
         {earlier},
         {}},
        {"the user copies before the restore lands",
         {earlier},
         copy,
         0,
         Also::userCopiesBeforeTheRestore,
         "copied by the target",
         {newer},
         {"clipboard restore skipped reason=changedSinceCopy"}},
        {"the restore is refused",
         {earlier},
         copy,
         0,
         Also::restoreRefused,
         "copied by the target",
         {copy},
         {"clipboard restore failed reason=refused"}},
        // Left empty again, as it was.
        {"the user's clipboard was empty",
         {},
         copy,
         0,
         Also::nothing,
         "copied by the target",
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        ManualScheduler writes{clock};
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.setWriteQueue(&writes);
        board.copyFromAnotherClient(c.user);
        if (c.also == Also::restoreRefused)
            board.refuseWrites(1);
        FakeKeySynthesizer chords;
        chords.setOnPost([&](KeyChord) {
            scheduler.postAfter(0.05, [&] {
                board.copyFromAnotherClient({c.copied}, c.copyAnswersAfter);
                if (c.also == Also::managerTakesItOver)
                    scheduler.postAfter(0.01, [&] { board.copyFromAnotherClient({c.copied}); });
            });
        });
        source.setResult(rangeWithoutText());
        SelectedTextReader own(source, board, chords, &windows, scheduler, clock,
                               [this](const std::optional<std::string>&) { return target; });
        bool answered = false;
        std::optional<SelectedTextInput> result;
        own.readFocusedSelection("app.tavren.Tavren", [&](std::optional<SelectedTextInput> r) {
            answered = true;
            result = std::move(r);
        });
        scheduler.runAll(5);
        // The answer comes once the user's clipboard is back.
        EXPECT_EQ(answered, writes.pendingCount() == 0);
        if (c.also == Also::userCopiesBeforeTheRestore)
            board.copyFromAnotherClient({newer});
        writes.runAll(1);
        EXPECT_TRUE(answered);
        EXPECT_EQ(result ? std::optional<std::string>(result->text) : std::nullopt, c.expected);
        EXPECT_EQ(board.readItems(100), c.after);
        EXPECT_EQ(test::loggedMessages("SelectedText", "clipboard restore"), c.restoreLines);
    }
}

// The process ends while the reader waits for the target's copy. Before the copy has come the
// user's clipboard is still there and is left alone (a copy the target makes later is nobody's
// to undo); once it has come (its read still under way), the user's clipboard is put back at
// once; a copy made since by the user stays.
TEST_F(SelectedTextReaderTest, AReaderGoneDuringTheCopyLeavesTheUsersClipboard) {
    const ClipboardItem newer = FakeClipboard::textItem("copied by the user since");
    struct Case {
        const char* name;
        double goneAfter; // from the chord
        bool userCopiesFirst;
        std::vector<ClipboardItem> after;
        int writes;
    };
    const Case cases[] = {
        {"before the copy", 0.02, false, {earlier}, 0},
        {"while the copy is read", 0.1, false, {earlier}, 1},
        {"after the user copied again", 0.1, true, {newer}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.copyFromAnotherClient({earlier});
        FakeKeySynthesizer chords;
        double chordAt = -1;
        chords.setOnPost([&](KeyChord) {
            chordAt = clock.uptime();
            scheduler.postAfter(0.05, [&] {
                // The copy answers slowly: its read is still under way when the reader goes.
                board.copyFromAnotherClient({FakeClipboard::textItem("the copy")}, 0.5);
            });
            if (c.userCopiesFirst)
                scheduler.postAfter(0.09, [&] { board.copyFromAnotherClient({newer}); });
        });
        source.setResult(rangeWithoutText());
        auto ending = std::make_unique<SelectedTextReader>(
            source, board, chords, &windows, scheduler, clock,
            [this](const std::optional<std::string>&) { return target; });
        bool answered = false;
        ending->readFocusedSelection(
            "app.tavren.Tavren",
            [&answered](std::optional<SelectedTextInput>) { answered = true; });
        while (chordAt < 0 && scheduler.pendingCount() > 0)
            scheduler.advance(0.001);
        ASSERT_GE(chordAt, 0) << "no chord";
        scheduler.advance(chordAt + c.goneAfter - clock.uptime());
        ending.reset();
        EXPECT_EQ(board.readItems(100), c.after);
        EXPECT_EQ(board.writeCount(), c.writes);
        scheduler.runAll(2);
        EXPECT_FALSE(answered);
    }
}

TEST_F(SelectedTextReaderTest, AHungApplicationCostsOnlyTheTimeout) {
    source.setHangs(true);
    windows.setPrimarySelectionOwner(kEditor);
    clipboard.setPrimarySelection("from primary");
    const double start = clock.uptime();
    auto result = read();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "from primary");
    EXPECT_TRUE(keys.posted().empty());
    EXPECT_LE(clock.uptime() - start, SelectedTextReader::kAccessibilityTimeout + 0.05);
}

TEST_F(SelectedTextReaderTest, ABlankPrimarySelectionIsNone) {
    target = app("XTerm", kTerminal);
    windows.setPrimarySelectionOwner(kTerminal);
    clipboard.setPrimarySelection(" \n");
    EXPECT_FALSE(read());
    EXPECT_TRUE(keys.posted().empty());
}

// A user's clipboard whose owner answers only after the read's bound (a busy program) is no
// empty clipboard: no Ctrl+C is risked on a clipboard that cannot be read first, nor on one
// the user copied to while it was read.
TEST_F(SelectedTextReaderTest, AClipboardThatCannotBeReadIsNeverTakenForOurs) {
    const ClipboardItem newer = FakeClipboard::textItem("copied by the user meanwhile");
    struct Case {
        const char* name;
        double userOwnerAnswersAfter; // the user's clipboard's owner before the read
        bool userCopiesWhileRead;     // the user copies while their clipboard is being read
        std::vector<KeyChord> posted;
        std::vector<ClipboardItem> after; // as read with patience
    };
    const Case cases[] = {
        {"user's clipboard unreadable",
         SelectedTextReader::kClipboardSaveDeadline + 0.5,
         false,
         {},
         {earlier}},
        // What was read is older than the clipboard: putting it back would lose the copy.
        {"user copies while it is read", 0.5, true, {}, {newer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeySynthesizer chords;
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.copyFromAnotherClient({earlier}, c.userOwnerAnswersAfter);
        if (c.userCopiesWhileRead)
            scheduler.postAfter(0.2, [&] { board.copyFromAnotherClient({newer}); });
        source.setResult(rangeWithoutText());
        SelectedTextReader own(source, board, chords, &windows, scheduler, clock,
                               [this](const std::optional<std::string>&) { return target; });
        bool answered = false;
        std::optional<SelectedTextInput> result;
        own.readFocusedSelection("app.tavren.Tavren", [&](std::optional<SelectedTextInput> r) {
            answered = true;
            result = std::move(r);
        });
        scheduler.runAll(1);
        EXPECT_TRUE(answered);
        EXPECT_FALSE(result);
        EXPECT_EQ(chords.posted(), c.posted);
        EXPECT_EQ(board.readItems(10), c.after);
    }
}

} // namespace
