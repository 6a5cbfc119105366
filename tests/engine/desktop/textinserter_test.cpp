#include "engine/desktop/textinserter.h"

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
#include <string>
#include <vector>

#include <unistd.h>

using namespace tavren;

namespace {

constexpr WindowId kEditor = 0x400001;
constexpr WindowId kTerminal = 0x500001;

AppInfo editorApp() {
    AppInfo app;
    app.name = "Editor";
    app.pid = 4242;
    app.window = kEditor;
    return app;
}

InsertionContext before(std::string text) {
    return InsertionContext{std::move(text), {}};
}

std::vector<std::string> inserterLines() {
    return test::loggedMessages("Diagnostics.TextInserter");
}

class TextInserterTest : public ::testing::Test {
protected:
    TextInserterTest() {
        LogRing::shared().clear();
        windows.addWindow({kEditor, 4242, "editor", "Editor", "Doc"});
        windows.addWindow({kTerminal, 4343, "xterm", "XTerm", "bash"});
        windows.setActiveWindow(kTerminal);
        // Writes land a turn later, as the X server answers them.
        clipboard.setWriteQueue(&scheduler);
    }
    const ClipboardItem kImageAndText{
        {{"image/png", std::string("\x89PNG\r\n\x1a\n\0\1", 10)}, {"text/plain", "caption"}}};
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeClipboard clipboard;
    FakeKeySynthesizer keys;
    FakeWindowSystem windows;
    TextInserter inserter{clipboard, keys, &windows, scheduler};
};

TEST_F(TextInserterTest, WithoutRestoreTheTextStaysAndNothingMoreIsScheduled) {
    windows.setActiveWindow(kEditor); // no terminal: the primary selection is not touched
    clipboard.copyFromAnotherClient({kImageAndText});
    inserter.insert("hello", std::nullopt, false);
    scheduler.runPending(); // the write lands
    EXPECT_EQ(clipboard.string(), "hello");
    scheduler.advance(0.039);
    EXPECT_TRUE(keys.posted().empty());
    scheduler.advance(0.001);
    EXPECT_EQ(keys.posted().size(), 1u);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(clipboard.string(), "hello");
}

TEST_F(TextInserterTest, RestoreBringsBackEveryType) {
    clipboard.copyFromAnotherClient({kImageAndText});
    windows.setActiveWindow(kEditor);
    inserter.insert("e\u0301 👍🏽", editorApp(), true);
    scheduler.runPending(); // the write lands
    EXPECT_EQ(windows.activations(), std::vector<WindowId>{kEditor});
    scheduler.advance(0.16);
    EXPECT_EQ(keys.posted(), std::vector<KeyChord>{KeyChord::paste});
    scheduler.advance(1.36 - 0.16 - 0.01);
    EXPECT_EQ(clipboard.string(), "e\u0301 👍🏽");
    scheduler.advance(0.01);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{kImageAndText});
    EXPECT_EQ(inserterLines(), (std::vector<std::string>{
                                   "paste scheduled chars=3 restoreClipboard=true pasteDelayMs=160",
                                   "paste shortcut posted chars=3",
                                   "clipboard restored chars=3 delayMs=1360 previousItems=1"}));
}

// What another client puts on the clipboard between the paste and the restore is the user's
// latest copy: the restore gives way to it, told by the owner, not by the text. The same words
// copied again (the user's copy of what was just dictated, or a clipboard manager's) are a copy
// all the same.
TEST_F(TextInserterTest, TheRestoreGivesWayToACopyMadeSinceThePaste) {
    const ClipboardItem image{{{"image/png", std::string("\x89PNG\r\n\x1a\n\0\2", 10)}}};
    struct Case {
        const char* name;
        std::optional<ClipboardItem> copiedMeanwhile;
        std::vector<ClipboardItem> afterRestore;
        const char* lastLine;
    };
    const Case cases[] = {
        {"nothing copied",
         std::nullopt,
         {kImageAndText},
         "clipboard restored chars=6 delayMs=1240 previousItems=1"},
        {"text copied",
         FakeClipboard::textItem("copied meanwhile"),
         {FakeClipboard::textItem("copied meanwhile")},
         "clipboard restore skipped reason=changedSinceInsertion chars=6"},
        {"image copied",
         image,
         {image},
         "clipboard restore skipped reason=changedSinceInsertion chars=6"},
        {"the same text copied",
         FakeClipboard::textItem("insert"),
         {FakeClipboard::textItem("insert")},
         "clipboard restore skipped reason=changedSinceInsertion chars=6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        clipboard.copyFromAnotherClient({kImageAndText});
        inserter.insert("insert", std::nullopt, true);
        scheduler.advance(TextInserter::kPasteDelayWithoutTarget);
        if (c.copiedMeanwhile)
            clipboard.copyFromAnotherClient({*c.copiedMeanwhile});
        scheduler.runAll();
        EXPECT_EQ(clipboard.items(), c.afterRestore);
        EXPECT_EQ(test::loggedMessages("Diagnostics.TextInserter", "clipboard restore"),
                  std::vector<std::string>{c.lastLine});
    }
}

// A copy between two quick insertions is what the second one saves and gives back.
TEST_F(TextInserterTest, ACopyBetweenTwoInsertsIsWhatTheSecondGivesBack) {
    clipboard.copyFromAnotherClient({kImageAndText});
    inserter.insert("first", std::nullopt, true);
    scheduler.advance(0.5);
    clipboard.copyFromAnotherClient({FakeClipboard::textItem("copied between")});
    inserter.insert("second", std::nullopt, true);
    scheduler.runAll();
    EXPECT_EQ(clipboard.string(), "copied between");
}

TEST_F(TextInserterTest, RestoringAnEmptyClipboardLeavesItEmpty) {
    inserter.insert("text", std::nullopt, true);
    scheduler.runAll();
    EXPECT_TRUE(clipboard.items().empty());
}

TEST_F(TextInserterTest, RestoreDelayGrowsWithTheTextWithinItsBounds) {
    struct Case {
        std::int64_t characters;
        bool withTarget;
        double seconds;
    };
    for (const auto& c : std::vector<Case>{{0, true, 1.36},
                                           {2250, true, 1.36},
                                           {4500, true, 1.86},
                                           {4500, false, 1.74},
                                           {19350, true, 5.16},
                                           {100000, false, 5.04}}) {
        EXPECT_NEAR(TextInserter::restoreDelay(c.characters, c.withTarget), c.seconds, 1e-9)
            << c.characters << " " << c.withTarget;
    }
}

// Each terminal family gets the chord it pastes with out of the box (Ctrl+Shift+V is bound to
// nothing in xterm); only those that paste the primary selection get the text there too, and
// both selections are given back afterwards. Emacs scrolls at Ctrl+V: it gets Shift+Insert,
// which pastes the clipboard there, and its primary selection is left alone.
TEST_F(TextInserterTest, ATerminalGetsItsFamilysChordAndThePrimarySelection) {
    struct Case {
        const char* instance;
        const char* windowClass;
        KeyChord chord;
        bool primary;
    };
    const Case cases[] = {
        {"xterm", "XTerm", KeyChord::primaryPaste, true},
        {"xterm", "UXTerm", KeyChord::primaryPaste, true},
        {"urxvt", "URxvt", KeyChord::primaryPaste, true},
        {"rxvt", "Rxvt", KeyChord::primaryPaste, true},
        {"gnome-terminal-server", "Gnome-terminal", KeyChord::terminalPaste, false},
        {"konsole", "konsole", KeyChord::terminalPaste, false},
        {"kitty", "kitty", KeyChord::terminalPaste, false},
        {"Alacritty", "Alacritty", KeyChord::terminalPaste, false},
        {"xfce4-terminal", "Xfce4-terminal", KeyChord::terminalPaste, false},
        {"emacs", "Emacs", KeyChord::primaryPaste, false},
        {"editor", "Editor", KeyChord::paste, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + " " + c.windowClass);
        FakeWindowSystem screen;
        screen.addWindow({kTerminal, 4343, c.instance, c.windowClass, "bash"});
        screen.setActiveWindow(kTerminal);
        FakeClipboard board;
        board.copyFromAnotherClient({kImageAndText});
        board.setPrimarySelection("selected by the user");
        FakeKeySynthesizer chords;
        std::optional<std::string> primaryAtPaste;
        chords.setOnPost([&](KeyChord) { primaryAtPaste = board.primarySelectionString(); });
        TextInserter own(board, chords, &screen, scheduler);
        own.insert("ls -l", std::nullopt, true);
        scheduler.runAll();
        EXPECT_EQ(chords.posted(), std::vector<KeyChord>{c.chord});
        EXPECT_EQ(primaryAtPaste, c.primary ? "ls -l" : "selected by the user");
        EXPECT_EQ(board.primarySelectionString(), "selected by the user");
        EXPECT_EQ(board.items(), std::vector<ClipboardItem>{kImageAndText});
    }
}

// The primary selection is given back while it still holds the text, also with the clipboard's
// restore off (the setting speaks of the clipboard); a selection made since is the user's.
TEST_F(TextInserterTest, ThePrimarySelectionIsGivenBackOnlyWhileItHoldsTheText) {
    struct Case {
        const char* name;
        bool restoreClipboard;
        std::optional<std::string> selectedMeanwhile;
        std::string primaryAfter;
        const char* primaryLine; // the restore's line about the primary selection, if any
    };
    const Case cases[] = {
        {"restored", true, std::nullopt, "the user's selection",
         "primary selection restored chars=2 previousItems=1"},
        {"selected meanwhile", true, "selected since", "selected since",
         "primary selection restore skipped reason=changedSinceInsertion chars=2"},
        {"clipboard restore off", false, std::nullopt, "the user's selection",
         "primary selection restored chars=2 previousItems=1"},
        {"clipboard restore off, selected meanwhile", false, "selected since", "selected since",
         "primary selection restore skipped reason=changedSinceInsertion chars=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        clipboard.setPrimarySelection("the user's selection");
        inserter.insert("ls", std::nullopt, c.restoreClipboard);
        scheduler.advance(TextInserter::kPasteDelayWithoutTarget);
        ASSERT_EQ(clipboard.primarySelectionString(), "ls");
        if (c.selectedMeanwhile)
            clipboard.selectFromAnotherClient({FakeClipboard::textItem(*c.selectedMeanwhile)});
        scheduler.runAll();
        EXPECT_EQ(clipboard.primarySelectionString(), c.primaryAfter);
        const auto lines = test::loggedMessages("Diagnostics.TextInserter", "primary selection");
        EXPECT_EQ(lines, c.primaryLine ? std::vector<std::string>{c.primaryLine}
                                       : std::vector<std::string>{});
    }
}

// A primary selection that refuses the text: xterm's Shift+Insert would paste what else is
// selected, so nothing is posted there and the caller hears of it; a Ctrl+Shift+V terminal
// pastes the clipboard and needs no primary selection.
TEST_F(TextInserterTest, ARefusedPrimarySelectionPostsNoShiftInsert) {
    struct Case {
        const char* instance;
        std::vector<KeyChord> posted;
        int failures;
    };
    const Case cases[] = {{"xterm", {}, 1}, {"kitty", {KeyChord::terminalPaste}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instance);
        FakeWindowSystem screen;
        screen.addWindow({kTerminal, 4343, c.instance, c.instance, "bash"});
        screen.setActiveWindow(kTerminal);
        FakeClipboard board;
        board.setPrimarySelection("selected elsewhere");
        board.setRefusesPrimarySelection(true);
        FakeKeySynthesizer chords;
        TextInserter own(board, chords, &screen, scheduler);
        int failures = 0;
        own.insert("rm -i x", std::nullopt, true, [&](auto why) { failures += why.has_value(); });
        scheduler.runAll();
        EXPECT_EQ(chords.posted(), c.posted);
        EXPECT_EQ(failures, c.failures);
        EXPECT_EQ(board.primarySelectionString(), "selected elsewhere");
    }
}

// xterm's paste takes the primary selection, which another program owns: the user's selection
// is read off the main thread, and the paste waits for it at most kClipboardPasteWait. One that
// answers within that (a busy program) comes back after the paste; one that never answers is
// no empty selection: it is left as the paste leaves it.
TEST_F(TextInserterTest, TheUsersPrimarySelectionIsReadOffTheMainThreadForATerminalPaste) {
    struct Case {
        const char* name;
        double ownerAnswersAfter;
        std::string primaryAfter;
        const char* primaryLine;
    };
    const Case cases[] = {
        {"a busy owner", 0.5, "the user's selection",
         "primary selection restored chars=2 previousItems=1"},
        {"an owner that never answers", 60, "ls",
         "primary selection not saved reason=ownerDidNotAnswer chars=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.setWriteQueue(&scheduler);
        board.copyFromAnotherClient({kImageAndText});
        board.selectFromAnotherClient({FakeClipboard::textItem("the user's selection")},
                                      c.ownerAnswersAfter);
        FakeKeySynthesizer chords;
        std::optional<double> chordAt;
        std::optional<std::string> primaryAtPaste;
        int readsOfOthersAtPaste = -1;
        chords.setOnPost([&](KeyChord) {
            chordAt = clock.uptime();
            readsOfOthersAtPaste = board.foreignReadCount();
            primaryAtPaste = board.primarySelectionString(); // ours by now: from memory
        });
        TextInserter own(board, chords, &windows, scheduler);
        const double start = clock.uptime();
        own.insert("ls", std::nullopt, true);
        scheduler.runAll(10);
        EXPECT_EQ(board.laterPrimaryReadCount(), 1);
        EXPECT_EQ(readsOfOthersAtPaste, 0);
        EXPECT_EQ(chords.posted(), std::vector<KeyChord>{KeyChord::primaryPaste});
        EXPECT_EQ(primaryAtPaste, "ls");
        ASSERT_TRUE(chordAt);
        EXPECT_LE(*chordAt - start, TextInserter::kPasteDelayWithoutTarget +
                                        TextInserter::kClipboardPasteWait + 0.01);
        EXPECT_EQ(board.primarySelectionString(), c.primaryAfter);
        EXPECT_EQ(test::loggedMessages("Diagnostics.TextInserter", "primary selection"),
                  std::vector<std::string>{c.primaryLine});
        EXPECT_EQ(board.items(), std::vector<ClipboardItem>{kImageAndText});
    }
}

// With spacing asked for, a space goes in front of the text, or after it, only when the text
// around the insertion point can be read and the words would otherwise run together; never in a
// password field, nor where the reading holds no text (a rich editor's embedded objects). A line
// break before the caret is the user's (a VTE terminal), but Konsole's reading ends with the
// caret's own cell, a line break past the line's text; once Konsole has scrolled, a caret amid
// text reads another line and cannot tell. The paste waits for the answer, but never past the
// bound.
TEST_F(TextInserterTest, ALeadingSpaceOnlyWhenTheTextBeforeWouldRunIntoIt) {
    // A terminal's window and the target it makes.
    const auto terminal = [this](WindowId window, std::int64_t pid, const char* instance,
                                 const char* windowClass) {
        windows.addWindow({window, pid, instance, windowClass, "bash"});
        AppInfo app;
        app.name = windowClass;
        app.pid = pid;
        app.window = window;
        return app;
    };
    const AppInfo konsole = terminal(0x700001, 4545, "konsole", "konsole");
    // A VTE terminal's text ends a line with a line break of its own before a caret on the next.
    const AppInfo vte = terminal(0x800001, 4646, "gnome-terminal-server", "Gnome-terminal");
    struct Case {
        const char* name;
        bool addSpacing;
        Result<InsertionContext> context;
        bool hangs;
        std::optional<AppInfo> target;
        std::string pasted;
        std::vector<std::int64_t> asked; // the processes asked for their text
        double pasteAfter;
    };
    const auto unreadable = FakeInsertionContextSource::unavailable();
    const double withTarget = TextInserter::kPasteDelayWithTarget;
    const Case cases[] = {
        {"after a word", true, before("rd"), false, editorApp(), " more", {4242}, withTarget},
        {"after a space", true, before("d "), false, editorApp(), "more", {4242}, withTarget},
        {"after a line break", true, before("d\n"), false, editorApp(), "more", {4242}, withTarget},
        {"a terminal's line, its line break after it",
         true,
         before("d\n"),
         false,
         konsole,
         " more",
         {4545},
         withTarget},
        {"a terminal's empty line",
         true,
         before("\n\n"),
         false,
         konsole,
         "more",
         {4545},
         withTarget},
        {"Konsole reading another line once scrolled",
         true,
         InsertionContext{"7\n1", "18\n"},
         false,
         konsole,
         "more",
         {4545},
         withTarget},
        {"a VTE terminal's new line after text",
         true,
         before("o\n"),
         false,
         vte,
         "more",
         {4646},
         withTarget},
        {"a rich editor's paragraphs",
         true,
         InsertionContext{"\xEF\xBF\xBC", "\xEF\xBF\xBC"},
         false,
         editorApp(),
         "more",
         {4242},
         withTarget},
        {"at the start", true, before(""), false, editorApp(), "more", {4242}, withTarget},
        {"before a word",
         true,
         InsertionContext{"", "gi"},
         false,
         editorApp(),
         "more ",
         {4242},
         withTarget},
        {"between words",
         true,
         InsertionContext{"ka", "gi"},
         false,
         editorApp(),
         " more ",
         {4242},
         withTarget},
        {"before a full stop",
         true,
         InsertionContext{"ka ", "."},
         false,
         editorApp(),
         "more",
         {4242},
         withTarget},
        {"a password field",
         true,
         InsertionContext{"", "", true},
         false,
         editorApp(),
         "more",
         {4242},
         withTarget},
        {"unreadable", true, unreadable, false, editorApp(), "more", {4242}, withTarget},
        {"no answer",
         true,
         unreadable,
         true,
         editorApp(),
         "more",
         {4242},
         TextInserter::kContextTimeout + withTarget},
        {"spacing off", false, before("rd"), false, editorApp(), "more", {}, withTarget},
        // No other application: the focused window's process is asked.
        {"focused window",
         true,
         before("rd"),
         false,
         std::nullopt,
         " more",
         {4343},
         TextInserter::kPasteDelayWithoutTarget},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.setActiveWindow(kTerminal); // the editor's activation moved the focus
        FakeInsertionContextSource context(scheduler);
        context.setResult(c.context);
        context.setHangs(c.hangs);
        FakeKeySynthesizer chords;
        std::optional<std::string> pasted;
        double pastedAt = 0;
        chords.setOnPost([&](KeyChord) {
            pasted = clipboard.string();
            pastedAt = clock.uptime();
        });
        TextInserter spaced(clipboard, chords, &windows, scheduler, &context);
        const double start = clock.uptime();
        spaced.insert("more", c.target, false, {}, c.addSpacing);
        scheduler.advance(c.pasteAfter - 0.001);
        EXPECT_FALSE(pasted);
        scheduler.advance(0.001);
        EXPECT_EQ(pasted, c.pasted);
        EXPECT_EQ(context.requestedPids(), c.asked);
        scheduler.runAll();
        EXPECT_LE(pastedAt - start, TextInserter::kContextTimeout + 0.2);
    }
}

TEST_F(TextInserterTest, AVanishedTargetIsNotActivatedButThePasteStillComes) {
    windows.removeWindow(kEditor);
    windows.setActiveWindow(0);
    inserter.insert("hi", editorApp(), false);
    EXPECT_TRUE(windows.activations().empty());
    scheduler.advance(0.159);
    EXPECT_TRUE(keys.posted().empty());
    scheduler.advance(0.001);
    EXPECT_EQ(keys.posted(), std::vector<KeyChord>{KeyChord::paste});
}

TEST_F(TextInserterTest, ARefusedStringPastesNothingAndGivesTheClipboardBack) {
    clipboard.copyFromAnotherClient({kImageAndText});
    clipboard.setRefusesStrings(true);
    inserter.insert("lost?", editorApp(), true);
    scheduler.runPending(); // the write is answered
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_TRUE(windows.activations().empty());
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{kImageAndText});
    EXPECT_EQ(inserterLines(), std::vector<std::string>{"pasteboard set string failed chars=5"});
}

TEST_F(TextInserterTest, AFailedChordLeavesTheTextOnTheClipboardAndTellsTheCaller) {
    clipboard.copyFromAnotherClient({kImageAndText});
    keys.setAvailable(false);
    int failures = 0;
    inserter.insert("secret words", std::nullopt, true,
                    [&](auto why) { failures += why.has_value(); });
    scheduler.runAll();
    EXPECT_EQ(failures, 1);
    // Not restored: the clipboard is where the user finds the text to paste by hand.
    EXPECT_EQ(clipboard.string(), "secret words");
    const auto lines = inserterLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "paste shortcut failed chars=12 reason=unsupported");
    EXPECT_EQ(lines[2], "clipboard restore skipped reason=pasteFailed chars=12");
    for (const auto& line : lines)
        EXPECT_EQ(line.find("secret"), std::string::npos) << "never log the text";
}

TEST_F(TextInserterTest, AnInserterGoingAwayAfterAFailedChordLeavesTheText) {
    clipboard.copyFromAnotherClient({kImageAndText});
    keys.setAvailable(false);
    {
        TextInserter shortLived(clipboard, keys, &windows, scheduler);
        shortLived.insert("kept", std::nullopt, true);
        scheduler.advance(TextInserter::kPasteDelayWithoutTarget);
    }
    scheduler.runAll();
    EXPECT_EQ(clipboard.string(), "kept");
}

TEST_F(TextInserterTest, AnInserterGoingAwayRestoresAWaitingClipboardAndPastesNothing) {
    struct Case {
        const char* name;
        bool restoreClipboard;
        double elapsed; // between the insert and the end (a quit)
        std::vector<KeyChord> posted;
        std::vector<ClipboardItem> clipboard;
    };
    const ClipboardItem text = FakeClipboard::textItem("x");
    const Case cases[] = {
        {"before the paste", true, 0, {}, {kImageAndText}},
        {"between the paste and the restore", true, 0.5, {KeyChord::paste}, {kImageAndText}},
        {"after the restore", true, 10, {KeyChord::paste}, {kImageAndText}},
        {"no restore asked", false, 0.5, {KeyChord::paste}, {text}},
    };
    windows.setActiveWindow(kEditor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeySynthesizer chords;
        clipboard.copyFromAnotherClient({kImageAndText});
        {
            TextInserter shortLived(clipboard, chords, &windows, scheduler);
            shortLived.insert("x", std::nullopt, c.restoreClipboard);
            scheduler.advance(c.elapsed);
        }
        scheduler.runAll();
        EXPECT_EQ(chords.posted(), c.posted);
        EXPECT_EQ(clipboard.items(), c.clipboard);
    }
}

TEST_F(TextInserterTest, APostedChordIsNoFailure) {
    int failures = 0;
    inserter.insert("fine", editorApp(), true, [&](auto why) { failures += why.has_value(); });
    scheduler.runAll();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(keys.posted().size(), 1u);
    EXPECT_FALSE(clipboard.string());
}

TEST_F(TextInserterTest, ATargetWindowWithoutAProcessIdIsStillActivated) {
    constexpr WindowId kNoPid = 0x600001;
    windows.addWindow({kNoPid, std::nullopt, "legacy", "Legacy", "Old app"});
    AppInfo target;
    target.name = "Legacy";
    target.window = kNoPid;
    inserter.insert("hi", target, false);
    scheduler.runPending(); // the write lands
    EXPECT_EQ(windows.activations(), std::vector<WindowId>{kNoPid});
    scheduler.advance(TextInserter::kPasteDelayWithTarget - 0.001);
    EXPECT_TRUE(keys.posted().empty()) << "the paste waits for the activation";
    scheduler.advance(0.001);
    EXPECT_EQ(keys.posted().size(), 1u);
}

TEST_F(TextInserterTest, TwoQuickInsertsGiveBackTheUsersClipboardNotTheFirstText) {
    clipboard.copyFromAnotherClient({kImageAndText});
    inserter.insert("first", std::nullopt, true);
    scheduler.advance(0.5);
    inserter.insert("second", std::nullopt, true);
    scheduler.runAll();
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{kImageAndText});
    EXPECT_EQ(keys.posted().size(), 2u);
}

// Where nothing can be read (a terminal, a browser that shows no page content) or the field does
// not answer in time, the end of the previous insertion stands for the text before the insertion
// point, but only while it went into the same window and the user pressed no key or button
// since; a password's end never does, nor that of a field that did not answer (it may have been
// one), and a field known to hide its text is never spaced.
TEST_F(TextInserterTest, ThePreviousInsertionStandsForWhatCannotBeRead) {
    struct Case {
        const char* name;
        Result<InsertionContext> firstContext;
        bool userPressesAKey;
        WindowId secondWindow;
        bool withCounter;
        bool firstPasteFails;
        std::string secondPasted;
        // What the second field answers: nothing readable, or nothing in time (a browser that
        // shows no page content, a busy program): the previous insertion stands in for both.
        Result<InsertionContext> secondContext = FakeInsertionContextSource::unavailable();
        // The caller knows that the field hides its text, though the reading tells nothing.
        bool firstHidden = false;
        bool secondHidden = false;
        // The first window's program has gone, and another program's window got its id.
        bool windowReused = false;
    };
    const auto unreadable = FakeInsertionContextSource::unavailable();
    const auto noAnswer = FakeInsertionContextSource::noAnswer();
    const Case cases[] = {
        {"same window, no key", unreadable, false, kTerminal, true, false, " Bisefu."},
        {"a key pressed since", unreadable, true, kTerminal, true, false, "Bisefu."},
        {"another window", unreadable, false, kEditor, true, false, "Bisefu."},
        {"no input count", unreadable, false, kTerminal, false, false, "Bisefu."},
        {"the first paste failed", unreadable, false, kTerminal, true, true, "Bisefu."},
        {"the first went into a password field", InsertionContext{"", "", true}, false, kTerminal,
         true, false, "Bisefu."},
        {"the first field did not answer", noAnswer, false, kTerminal, true, false, "Bisefu."},
        {"the second field does not answer", unreadable, false, kTerminal, true, false, " Bisefu.",
         noAnswer},
        {"the first field is known to hide its text", unreadable, false, kTerminal, true, false,
         "Bisefu.", FakeInsertionContextSource::unavailable(), true, false},
        {"the second field is known to hide its text", unreadable, false, kTerminal, true, false,
         "Bisefu.", noAnswer, false, true},
        {"the same window id, another program's window", unreadable, false, kTerminal, true, false,
         "Bisefu.", unreadable, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.setActiveWindow(kTerminal);
        FakeInsertionContextSource context(scheduler);
        context.setResult(c.firstContext);
        UserInputCounter input;
        FakeKeySynthesizer chords;
        chords.setAvailable(!c.firstPasteFails);
        TextInserter spaced(clipboard, chords, &windows, scheduler, &context,
                            c.withCounter ? &input : nullptr);
        spaced.insert("Dakagi.", std::nullopt, false, {}, true, {}, c.firstHidden);
        scheduler.runAll();
        chords.setAvailable(true);
        context.setResult(c.secondContext);
        if (c.userPressesAKey)
            input.note();
        if (c.windowReused)
            windows.addWindow({kTerminal, 4545, "xmessage", "Xmessage", "note"});
        windows.setActiveWindow(c.secondWindow);
        spaced.insert("Bisefu.", std::nullopt, false, {}, true, {}, c.secondHidden);
        scheduler.runAll();
        EXPECT_EQ(clipboard.string(), c.secondPasted);
        windows.addWindow({kTerminal, 4343, "xterm", "XTerm", "bash"});
    }
}

// A busy program that owns the clipboard and answers later than an ordinary read waits is
// given the time before the paste, and its clipboard comes back; one that never answers is left
// holding the paste, never cleared.
TEST_F(TextInserterTest, AClipboardOwnerThatAnswersLateIsNoEmptyClipboard) {
    struct Case {
        const char* name;
        double answersAfter;
        std::vector<ClipboardItem> afterRestore;
        const char* lastLine;
    };
    const Case cases[] = {
        {"answers after half a second",
         0.5,
         {kImageAndText},
         "clipboard restored chars=5 delayMs=1240 previousItems=1"},
        {"never answers",
         100,
         {FakeClipboard::textItem("words")},
         "clipboard restore skipped reason=unreadable chars=5"},
    };
    windows.setActiveWindow(kEditor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        FakeClipboard board;
        board.copyFromAnotherClient({kImageAndText}, c.answersAfter);
        TextInserter own(board, keys, &windows, scheduler);
        own.insert("words", std::nullopt, true);
        scheduler.runAll();
        EXPECT_EQ(board.blockingReadCount(), 0) << "the save never blocks the main thread";
        EXPECT_EQ(board.readItems(1000), c.afterRestore);
        EXPECT_EQ(inserterLines().back(), c.lastLine);
    }
}

// A clipboard the save could not keep is left as the paste leaves it, and the log says why: its
// owner did not answer in time, or answered with more than a read keeps. Handled: a notice.
TEST_F(TextInserterTest, AClipboardNotSavedSaysWhy) {
    struct Case {
        const char* name;
        double answersAfter;
        std::optional<ClipboardUnreadable> unreadable;
        const char* line;
    };
    const Case cases[] = {
        {"no answer", 100, std::nullopt, "clipboard not saved reason=ownerDidNotAnswer chars=5"},
        {"too large", 0, ClipboardUnreadable::tooLarge,
         "clipboard not saved reason=tooLarge chars=5"},
        {"too many formats", 0, ClipboardUnreadable::tooManyFormats,
         "clipboard not saved reason=tooManyFormats chars=5"},
    };
    windows.setActiveWindow(kEditor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.copyFromAnotherClient({kImageAndText}, c.answersAfter);
        board.setClipboardUnreadable(c.unreadable);
        TextInserter own(board, keys, &windows, scheduler);
        own.insert("words", std::nullopt, true);
        scheduler.runAll();
        EXPECT_EQ(test::loggedMessages("Diagnostics.TextInserter", "clipboard not saved"),
                  std::vector<std::string>{c.line});
        EXPECT_EQ(test::loggedLevels("clipboard not saved"),
                  std::vector<LogLevel>{LogLevel::Notice});
        EXPECT_EQ(board.string(), "words");
    }
}

// The user's clipboard is read off the main thread while they speak (prepare()); the paste uses
// that save when the clipboard has not changed since, and reads it again (off the main thread,
// within kClipboardPasteWait) when it has. A busy owner that answers after 1.2 s then delays
// the paste not at all when the user spoke long enough, and otherwise only by the rest of its
// answer; one that never answers costs the paste at most the rest of the save's deadline.
TEST_F(TextInserterTest, TheClipboardIsSavedWhileTheUserSpeaksAndReadAgainOnlyWhenItChanged) {
    const ClipboardItem copiedMeanwhile = FakeClipboard::textItem("copied while speaking");
    struct Case {
        const char* name;
        bool prepared;
        double answersAfter; // the owner's
        double speaks;       // from prepare() to the insertion
        bool copiesWhileSpeaking;
        double pasteAfter; // from the insertion to the chord
        int reads;
        std::vector<ClipboardItem> afterRestore;
    };
    const std::vector<ClipboardItem> original{kImageAndText};
    const std::vector<ClipboardItem> words{FakeClipboard::textItem("words")};
    const Case cases[] = {
        {"busy owner, long speech", true, 1.2, 3.0, false, 0.16, 1, original},
        {"quiet owner", true, 0, 1.0, false, 0.16, 1, original},
        {"busy owner, short speech", true, 1.2, 0.5, false, 0.7 + 0.16, 1, original},
        {"copied while speaking", true, 1.2, 3.0, true, 0.16, 2, {copiedMeanwhile}},
        {"not prepared", false, 0, 0, false, 0.16, 1, original},
        {"owner never answers", true, 100, 3.0, false, 1.0 + 0.16, 1, words},
        {"never answers, not prepared", false, 100, 0, false, 1.5 + 0.16, 1, words},
    };
    windows.setActiveWindow(kEditor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.copyFromAnotherClient({kImageAndText}, c.answersAfter);
        FakeKeySynthesizer chords;
        std::optional<double> pastedAt;
        chords.setOnPost([&](KeyChord) { pastedAt = clock.uptime(); });
        TextInserter own(board, chords, &windows, scheduler);
        if (c.prepared)
            own.prepare();
        scheduler.advance(c.speaks / 2);
        if (c.copiesWhileSpeaking)
            board.copyFromAnotherClient({copiedMeanwhile});
        scheduler.advance(c.speaks / 2);
        const double start = clock.uptime();
        own.insert("words", editorApp(), true);
        while (!pastedAt && clock.uptime() - start < 5)
            scheduler.advance(0.01);
        ASSERT_TRUE(pastedAt);
        EXPECT_NEAR(*pastedAt - start, c.pasteAfter, 0.011);
        scheduler.runAll();
        EXPECT_EQ(board.laterReadCount(), c.reads);
        EXPECT_EQ(board.blockingReadCount(), 0);
        EXPECT_EQ(board.readItems(1000), c.afterRestore);
    }
}

// A second insertion made while the first still waits for a busy owner's clipboard follows
// it: both texts arrive, in order, and the user's clipboard comes back once. It waits for the
// first paste itself, also when a menu of ours holds that paste back a while.
TEST_F(TextInserterTest, AnInsertionWhileAnotherWaitsForTheClipboardFollowsIt) {
    for (const double menuHeldFor : {0.0, 1.65}) {
        SCOPED_TRACE(menuHeldFor);
        windows.setActiveWindow(kEditor);
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.copyFromAnotherClient({kImageAndText}, 1.2);
        FakeKeySynthesizer chords;
        std::vector<std::string> pasted;
        chords.setOnPost([&](KeyChord) { pasted.push_back(board.string().value_or("")); });
        TextInserter own(board, chords, &windows, scheduler);
        const double menuClosesAt = clock.uptime() + menuHeldFor;
        own.setOwnWindows({[&] { return clock.uptime() < menuClosesAt; }, [] {}});
        own.prepare();
        scheduler.advance(0.5);
        own.insert("first", editorApp(), true);
        scheduler.advance(0.1);
        own.insert("second", editorApp(), true);
        scheduler.runAll();
        EXPECT_EQ(pasted, (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(board.readItems(1000), std::vector<ClipboardItem>{kImageAndText});
    }
}

// A copy made while the clipboard is read at the paste starts the read again; the paste still
// waits no longer than its limit in all, and what was not read in time counts as unreadable.
TEST_F(TextInserterTest, AReadStartedAgainAfterACopyKeepsThePastesWaitLimit) {
    windows.setActiveWindow(kEditor);
    FakeClipboard board;
    board.setReadQueue(&scheduler);
    board.copyFromAnotherClient({kImageAndText}, 1.2);
    FakeKeySynthesizer chords;
    TextInserter own(board, chords, &windows, scheduler);
    own.insert("words", editorApp(), true);
    scheduler.advance(0.5);
    board.copyFromAnotherClient({kImageAndText}, 1.2);
    scheduler.advance(TextInserter::kClipboardPasteWait - 0.5 +
                      TextInserter::kPasteDelayWithTarget + 0.01);
    EXPECT_EQ(chords.posted(), std::vector<KeyChord>{KeyChord::paste});
    scheduler.runAll();
    EXPECT_EQ(chords.posted(), std::vector<KeyChord>{KeyChord::paste});
}

// A menu of ours (the tray menu) open at the paste holds a grab that would swallow the chord:
// it is closed and the target raised again before the paste. When it keeps the keyboard, the
// text stays on the clipboard and the caller learns why. Without a target the text goes
// wherever the focus is, and nothing waits.
TEST_F(TextInserterTest, AMenuOfOursIsClosedBeforeThePasteOrThePasteFailsSayingWhy) {
    struct Case {
        const char* name;
        std::optional<AppInfo> target;
        bool menuCloses;
        std::vector<KeyChord> posted;
        std::optional<TextInserter::PasteFailure> failure;
        std::vector<ClipboardItem> afterRestore;
    };
    const Case cases[] = {
        {"menu closes", editorApp(), true, {KeyChord::paste}, std::nullopt, {kImageAndText}},
        {"menu stays open",
         editorApp(),
         false,
         {},
         TextInserter::PasteFailure::keyboardHeldByOwnWindow,
         {FakeClipboard::textItem("words")}},
        {"no target", std::nullopt, false, {KeyChord::paste}, std::nullopt, {kImageAndText}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.setActiveWindow(kEditor);
        clipboard.copyFromAnotherClient({kImageAndText});
        bool menuOpen = true;
        int closes = 0;
        FakeKeySynthesizer chords;
        chords.setOnPost([&](KeyChord) { EXPECT_FALSE(menuOpen && c.target) << "into the menu"; });
        TextInserter own(clipboard, chords, &windows, scheduler);
        own.setOwnWindows({[&] { return menuOpen; },
                           [&] {
                               ++closes;
                               menuOpen = !c.menuCloses;
                           }});
        std::optional<TextInserter::PasteFailure> failure;
        own.insert("words", c.target, true,
                   [&](std::optional<TextInserter::PasteFailure> why) { failure = why; });
        scheduler.runAll();
        EXPECT_EQ(chords.posted(), c.posted);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(clipboard.items(), c.afterRestore);
        EXPECT_EQ(closes, c.target ? 1 : 0);
    }
}

// The target reads the clipboard only after it has the chord. However late the chord goes out
// (the main thread was stopped, another client held the X server while it was posted), the
// text stays on the clipboard, and in xterm's primary selection, for the whole restore delay
// after it: a restore timed from the scheduling would hand the target the user's old clipboard.
TEST_F(TextInserterTest, TheRestoreIsTimedFromTheChordHoweverLateItGoesOut) {
    struct Case {
        const char* name;
        double mainThreadLate; // the main thread runs nothing this long after the insert
        double postTakes;      // the post waits this long for the server
        bool xterm;
    };
    const Case cases[] = {
        {"on time", 0, 0, false},
        {"main thread stopped 1.5 s", 1.5, 0, false},
        {"server held 0.8 s", 0, 0.8, false},
        {"server held 1.5 s", 0, 1.5, false},
        {"server held 2.5 s", 0, 2.5, false},
        {"xterm, server held 2.5 s", 0, 2.5, true},
    };
    const double restoreAfterChord =
        TextInserter::restoreDelay(5, true) - TextInserter::kPasteDelayWithTarget;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard.copyFromAnotherClient({kImageAndText});
        clipboard.setPrimarySelection("the user's selection");
        FakeKeySynthesizer chords;
        double postedAt = -1;
        chords.setOnPost([&](KeyChord) {
            clock.advance(c.postTakes);
            postedAt = clock.uptime();
        });
        AppInfo target = editorApp();
        if (c.xterm) {
            target.name = "XTerm";
            target.pid = 4343;
            target.window = kTerminal;
        }
        TextInserter own(clipboard, chords, &windows, scheduler);
        own.insert("words", target, true);
        clock.advance(c.mainThreadLate);
        scheduler.advance(TextInserter::kPasteDelayWithTarget);
        ASSERT_GE(postedAt, 0);
        scheduler.advance(restoreAfterChord - 0.01 - (clock.uptime() - postedAt));
        EXPECT_EQ(clipboard.string(), "words") << "restored before the target could read it";
        if (c.xterm) {
            EXPECT_EQ(clipboard.primarySelectionString(), "words");
        }
        scheduler.advance(0.01);
        EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{kImageAndText});
        EXPECT_EQ(clipboard.primarySelectionString(), "the user's selection");
    }
}

// Another program's active keyboard grab (a tray menu its host draws, a grab of its own) would
// take the chord: nothing is posted while it holds the keyboard. The paste waits for it up to
// kOwnWindowWait; when it still holds it then, the text stays on the clipboard (no restore) and
// the caller learns why.
TEST_F(TextInserterTest, AKeyboardHeldByAnotherProgramIsWaitedForThenReported) {
    struct Case {
        const char* name;
        double heldFor; // seconds after the paste was due
        std::vector<KeyChord> posted;
        std::optional<TextInserter::PasteFailure> failure;
        std::vector<ClipboardItem> afterwards;
    };
    const Case cases[] = {
        {"let go at once", 0.04, {KeyChord::paste}, std::nullopt, {kImageAndText}},
        {"let go within the wait", 0.49, {KeyChord::paste}, std::nullopt, {kImageAndText}},
        {"kept",
         10,
         {},
         TextInserter::PasteFailure::keyboardHeld,
         {FakeClipboard::textItem("words")}},
    };
    windows.setActiveWindow(kEditor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        clipboard.copyFromAnotherClient({kImageAndText});
        FakeKeySynthesizer chords;
        chords.setKeyboardHeld(true);
        TextInserter own(clipboard, chords, &windows, scheduler);
        std::optional<TextInserter::PasteFailure> failure;
        double failedAt = -1;
        own.insert("words", editorApp(), true, [&](std::optional<TextInserter::PasteFailure> why) {
            failure = why;
            failedAt = clock.uptime();
        });
        const double dueAt = clock.uptime() + TextInserter::kPasteDelayWithTarget;
        scheduler.advance(TextInserter::kPasteDelayWithTarget + c.heldFor - 0.001);
        chords.setKeyboardHeld(false);
        scheduler.runAll();
        EXPECT_EQ(chords.posted(), c.posted);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(clipboard.items(), c.afterwards);
        if (c.failure) {
            EXPECT_NEAR(failedAt - dueAt, TextInserter::kOwnWindowWait, 1e-6);
            const auto lines = inserterLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                "paste shortcut failed chars=5 reason=keyboardHeld"),
                      lines.end());
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) {
                                        return line.starts_with("paste shortcut posted");
                                    }),
                      0);
        }
    }
}

// A screen locker that holds the keyboard when the paste is due (the screen locked just as the
// text went in): nothing is posted, the paste ends at once as a screen locked (not as a keyboard
// another program held), and the user's clipboard comes back, with or without a wait for the
// keyboard before the lock came. Nobody is at the desktop to paste the dictation by hand.
TEST_F(TextInserterTest, AScreenLockedAtThePasteGivesTheUsersClipboardBack) {
    struct Case {
        const char* name;
        bool heldBeforeTheLock; // another program's grab first, the lock 0.2 s into the wait
        double failedAfter;     // from the moment the paste was due
    };
    const Case cases[] = {
        {"locked when the paste is due", false, 0},
        {"locked while the paste waits for a held keyboard", true, 0.2},
    };
    windows.setActiveWindow(kEditor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        clipboard.copyFromAnotherClient({kImageAndText});
        FakeKeySynthesizer chords;
        chords.setKeyboardHeld(c.heldBeforeTheLock);
        chords.setScreenLocked(!c.heldBeforeTheLock);
        TextInserter own(clipboard, chords, &windows, scheduler);
        std::optional<std::optional<TextInserter::PasteFailure>> failure;
        double failedAt = -1;
        own.insert("words", editorApp(), true, [&](std::optional<TextInserter::PasteFailure> why) {
            failure = why;
            failedAt = clock.uptime();
        });
        const double dueAt = clock.uptime() + TextInserter::kPasteDelayWithTarget;
        scheduler.advance(TextInserter::kPasteDelayWithTarget + 0.19);
        chords.setScreenLocked(true);
        scheduler.runAll();
        EXPECT_TRUE(chords.posted().empty());
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, TextInserter::PasteFailure::screenLocked);
        EXPECT_NEAR(failedAt - dueAt, c.failedAfter, 0.011);
        EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{kImageAndText});
        const auto lines = inserterLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "paste shortcut failed chars=5 reason=screenLocked"),
                  lines.end());
    }
}

// What a reading of the field told is reported before the paste, also without spacing, so that
// the caller can keep a password's words out of History; readField reads the same, with a
// longer wait. A reading the desktop answered tells hidden or plain (plain also with nothing to
// read: no accessibility bus, no focused text); one that was not answered in time, or made
// while the target's window did not have the focus, tells nothing: the field may be a password
// field. At the paste, a target that lost the focus is given it back before its field is read.
// Each names the element it was of where the source told it (readField also when the program
// named it and then did not answer), never one read while another window had the focus.
TEST_F(TextInserterTest, TellsWhatTheReadingOfTheFieldAnswered) {
    using Field = FieldReading;
    enum class Focus { kept, lostBefore, lostWhileRead };
    struct Case {
        const char* name;
        Result<InsertionContext> context;
        bool withSource;
        double answersAfter; // seconds
        Focus focus;
        Field atPaste;   // insert's reading, within kContextTimeout
        Field readAlone; // readField's, within kFieldTimeout
        bool namedAtPaste;
        bool namedAlone;
    };
    const InsertionContext password{"", "", true};
    const InsertionContext plain{"word", "", false};
    const auto unavailable = FakeInsertionContextSource::unavailable();
    const double slow = (TextInserter::kContextTimeout + TextInserter::kFieldTimeout) / 2;
    const Case cases[] = {
        {"password field", password, true, 0, Focus::kept, Field::hidesText, Field::hidesText, true,
         true},
        {"plain field", plain, true, 0, Focus::kept, Field::plain, Field::plain, true, true},
        {"no field or no bus", unavailable, true, 0, Focus::kept, Field::plain, Field::plain, false,
         true},
        {"no accessibility at all", password, false, 0, Focus::kept, Field::plain, Field::plain,
         false, false},
        {"no answer", password, true, 60, Focus::kept, Field::noAnswer, Field::noAnswer, false,
         true},
        {"no answer, no field", unavailable, true, 60, Focus::kept, Field::noAnswer,
         Field::noAnswer, false, true},
        {"a slow password field", password, true, slow, Focus::kept, Field::noAnswer,
         Field::hidesText, false, true},
        {"another window has the focus", plain, true, 0, Focus::lostBefore, Field::plain,
         Field::noAnswer, true, false},
        {"the focus moved while it was read", unavailable, true, 0.1, Focus::lostWhileRead,
         Field::noAnswer, Field::noAnswer, false, false},
    };
    const std::string element = ":1.42 /org/a11y/atspi/accessible/7";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool atPaste : {true, false}) {
            SCOPED_TRACE(atPaste ? "at the paste" : "read alone");
            windows.setActiveWindow(c.focus == Focus::lostBefore ? kTerminal : kEditor);
            FakeInsertionContextSource context(scheduler);
            context.setResult(c.context);
            context.setAnswerDelay(c.answersAfter);
            context.setElement(element, true);
            FakeKeySynthesizer chords;
            std::vector<std::string> order;
            chords.setOnPost([&](KeyChord) { order.push_back("paste"); });
            TextInserter own(clipboard, chords, &windows, scheduler,
                             c.withSource ? &context : nullptr);
            std::optional<FieldReadout> told;
            const auto known = [&](FieldReadout field) {
                EXPECT_FALSE(told) << "told twice";
                told = field;
                order.push_back("field");
            };
            if (atPaste)
                own.insert("Sekret", editorApp(), false, {}, false, known);
            else
                own.readField(editorApp(), known);
            if (c.focus == Focus::lostWhileRead)
                windows.setActiveWindow(kTerminal);
            scheduler.runAll();
            ASSERT_TRUE(told);
            EXPECT_EQ(told->reading, atPaste ? c.atPaste : c.readAlone);
            EXPECT_EQ(told->element, (atPaste ? c.namedAtPaste : c.namedAlone) ? element : "");
            const std::vector<std::string> expected =
                atPaste ? std::vector<std::string>{"field", "paste"}
                        : std::vector<std::string>{"field"};
            EXPECT_EQ(order, expected);
        }
    }
}

// The paste's outcome and the restore, where the platform shows which client asks for our
// selection (X11). The target's own request after the chord is the proof that it read the text:
// the outcome is known then, and the user's clipboard comes back a short grace after it, not at
// a fixed delay that a busy target outlasts. A target that never asks is not reported as
// pasted: the text stays on the clipboard (and in xterm's primary selection). A read before the
// chord (a clipboard manager copying what we put there) is not the target's; another client's
// read after it is a read, with the restore held back for the target's own. A field of our own
// reads in-process, where no request shows: the chord counts.
TEST_F(TextInserterTest, ThePastesOutcomeIsTheTargetsReadOfTheText) {
    constexpr WindowId kGtk = 0x1400001;   // client 0x1400000
    constexpr WindowId kXterm = 0x1A00001; // client 0x1A00000
    constexpr WindowId kOurs = 0x1C00001;  // a window of this process
    constexpr WindowId kEmacs = 0x1E00001; // client 0x1E00000
    constexpr std::uint64_t kManager = 0x1600000;
    constexpr std::uint64_t kOther = 0x1800000;
    constexpr double kChord = TextInserter::kPasteDelayWithTarget;
    constexpr double kAtTheChord = -1; // a read made as the chord arrives
    using Failure = TextInserter::PasteFailure;
    using Sel = ClipboardSelection;
    struct Read {
        double at; // seconds after the insertion
        Sel selection;
        std::uint64_t client;
    };
    struct Case {
        const char* name;
        WindowId focused;
        bool restore;
        std::vector<Read> reads;
        std::optional<Failure> outcome;
        double outcomeAt;                 // seconds after the insertion
        std::optional<double> restoredAt; // the user's clipboard back; none: the text stays
        std::string primaryAfter;
    };
    const double grace = TextInserter::kReadGrace;
    const double limit = kChord + TextInserter::kReadLimit;
    const Case cases[] = {
        {"read at once",
         kGtk,
         true,
         {{kAtTheChord, Sel::clipboard, 0x1400000}},
         std::nullopt,
         kChord,
         kChord + grace,
         "the user's selection"},
        {"read late, within the limit",
         kGtk,
         true,
         {{3.0, Sel::clipboard, 0x1400000}},
         std::nullopt,
         3.0,
         3.0 + grace,
         "the user's selection"},
        {"formats, then the text",
         kGtk,
         true,
         {{kAtTheChord, Sel::clipboard, 0x1400000}, {kChord + 0.2, Sel::clipboard, 0x1400000}},
         std::nullopt,
         kChord,
         kChord + 0.2 + grace,
         "the user's selection"},
        {"never read",
         kGtk,
         true,
         {},
         Failure::notRead,
         limit,
         std::nullopt,
         "the user's selection"},
        {"read by a clipboard manager before the chord only",
         kGtk,
         true,
         {{0.05, Sel::clipboard, kManager}},
         Failure::notRead,
         limit,
         std::nullopt,
         "the user's selection"},
        // A program that reads over a second connection: read, but the target's own read may
        // still come, so the user's clipboard waits for the limit.
        {"read by another client after the chord",
         kGtk,
         true,
         {{0.5, Sel::clipboard, kOther}},
         std::nullopt,
         0.5,
         limit,
         "the user's selection"},
        {"the primary selection read for Ctrl+V",
         kGtk,
         true,
         {{kAtTheChord, Sel::primary, 0x1400000}},
         Failure::notRead,
         limit,
         std::nullopt,
         "the user's selection"},
        {"xterm reads the primary selection",
         kXterm,
         true,
         {{kAtTheChord, Sel::primary, 0x1A00000}},
         std::nullopt,
         kChord,
         kChord + grace,
         "the user's selection"},
        {"xterm never reads", kXterm, true, {}, Failure::notRead, limit, std::nullopt, "words"},
        // Emacs pastes the clipboard at Shift+Insert: its primary selection is not offered.
        {"Emacs reads the clipboard",
         kEmacs,
         true,
         {{kAtTheChord, Sel::clipboard, 0x1E00000}},
         std::nullopt,
         kChord,
         kChord + grace,
         "the user's selection"},
        {"Emacs reads the primary selection only",
         kEmacs,
         true,
         {{kAtTheChord, Sel::primary, 0x1E00000}},
         Failure::notRead,
         limit,
         std::nullopt,
         "the user's selection"},
        {"restore off, read",
         kGtk,
         false,
         {{kAtTheChord, Sel::clipboard, 0x1400000}},
         std::nullopt,
         kChord,
         std::nullopt,
         "the user's selection"},
        {"restore off, never read",
         kGtk,
         false,
         {},
         Failure::notRead,
         limit,
         std::nullopt,
         "the user's selection"},
        {"a field of ours",
         kOurs,
         true,
         {},
         std::nullopt,
         kChord,
         TextInserter::restoreDelay(5, true),
         "the user's selection"},
    };
    windows.addWindow({kGtk, 5555, "gedit", "Gedit", "Notes"});
    windows.addWindow({kXterm, 5656, "xterm", "XTerm", "bash"});
    windows.addWindow({kOurs, std::int64_t{::getpid()}, "tavren", "Tavren", "Keyboard"});
    windows.addWindow({kEmacs, 5757, "emacs", "Emacs", "*scratch*"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        FakeClipboard board;
        board.setReadsVisible(true);
        board.copyFromAnotherClient({kImageAndText});
        board.selectFromAnotherClient({FakeClipboard::textItem("the user's selection")});
        windows.setActiveWindow(kTerminal);
        FakeKeySynthesizer chords;
        const double start = clock.uptime();
        chords.setOnPost([&](KeyChord) {
            for (const Read& read : c.reads)
                if (read.at == kAtTheChord)
                    board.readBy(read.selection, read.client);
        });
        AppInfo target;
        target.name = c.name;
        target.window = c.focused;
        target.pid = windows.windowInfo(c.focused)->pid;
        TextInserter own(board, chords, &windows, scheduler, nullptr, nullptr, clock);
        std::optional<std::optional<Failure>> outcome;
        double outcomeAt = -1;
        own.insert("words", target, c.restore, [&](std::optional<Failure> why) {
            EXPECT_FALSE(outcome) << "told twice";
            outcome = why;
            outcomeAt = clock.uptime() - start;
        });
        for (const Read& read : c.reads)
            if (read.at != kAtTheChord)
                scheduler.postAfter(read.at,
                                    [&board, read] { board.readBy(read.selection, read.client); });
        std::optional<double> restoredAt;
        while (clock.uptime() - start < limit + 2) {
            scheduler.advance(0.01);
            if (!restoredAt && board.string() == "caption")
                restoredAt = clock.uptime() - start;
        }
        ASSERT_EQ(chords.posted().size(), 1u);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, c.outcome);
        EXPECT_NEAR(outcomeAt, c.outcomeAt, 0.011);
        if (c.restoredAt) {
            ASSERT_TRUE(restoredAt);
            EXPECT_NEAR(*restoredAt, *c.restoredAt, 0.011);
        } else {
            EXPECT_FALSE(restoredAt);
        }
        // Not restored: the text waits where the user pastes it from; not asked to: it stays too.
        EXPECT_EQ(board.string(), c.restoredAt ? "caption" : "words");
        EXPECT_EQ(board.primarySelectionString(), c.primaryAfter);
    }
}

// A second insertion made while the first waits for the user's clipboard follows the first
// paste; where the reads show, it also waits for the first target to read its text: put on the
// clipboard before that, it would be what the first target reads.
TEST_F(TextInserterTest, ASecondInsertionWaitsForTheFirstTextToBeRead) {
    windows.setActiveWindow(kEditor);
    FakeClipboard board;
    board.setReadsVisible(true);
    board.setReadQueue(&scheduler);
    board.copyFromAnotherClient({kImageAndText}, 1.2);
    FakeKeySynthesizer chords;
    std::vector<std::string> read;
    int chordsPosted = 0;
    // The editor is busy: it reads each paste one second after its chord.
    chords.setOnPost([&](KeyChord) {
        ++chordsPosted;
        scheduler.postAfter(1.0, [&] {
            read.push_back(board.string().value_or(""));
            board.readBy(ClipboardSelection::clipboard, kEditor & ~FakeClipboard::kResourceMask);
        });
    });
    TextInserter own(board, chords, &windows, scheduler, nullptr, nullptr, clock);
    std::vector<std::optional<TextInserter::PasteFailure>> outcomes;
    const auto told = [&](std::optional<TextInserter::PasteFailure> why) {
        outcomes.push_back(why);
    };
    own.prepare();
    scheduler.advance(0.5);
    own.insert("first", editorApp(), true, told);
    scheduler.advance(0.1);
    own.insert("second", editorApp(), true, told);
    scheduler.runAll();
    EXPECT_EQ(chordsPosted, 2);
    EXPECT_EQ(read, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(outcomes,
              (std::vector<std::optional<TextInserter::PasteFailure>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(board.readItems(1000), std::vector<ClipboardItem>{kImageAndText});
}

// The user dictated into the editor, then clicked a window of ours: at the insertion the
// editor's window is not active, and a program shows its focused field only while it is. The
// focus is given back first and the field read then, so the words do not run together.
TEST_F(TextInserterTest, TheFieldIsReadOnceTheTargetHasTheFocusBack) {
    constexpr WindowId kOurs = 0x1C00001;
    windows.addWindow({kOurs, std::int64_t{::getpid()}, "tavren", "Tavren", "Tavren"});
    // The editor's field, readable while its window is active.
    class FocusedField final : public InsertionContextSource {
    public:
        FocusedField(FakeWindowSystem& windows, Scheduler& queue)
            : m_windows(windows), m_queue(queue) {}
        void readInsertionContext(std::int64_t, int, double, Completion done) override {
            const bool active = m_windows.activeWindow() == kEditor;
            m_queue.post([active, done = std::move(done)] {
                if (active)
                    done(before("worldok"));
                else
                    done(FakeInsertionContextSource::unavailable());
            });
        }
        std::uint64_t watchTextChange(std::int64_t, std::string, double,
                                      ChangeWatched done) override {
            m_queue.post([done = std::move(done)] { done(false); });
            return 0;
        }
        void cancelWatch(std::uint64_t) override {}

    private:
        FakeWindowSystem& m_windows;
        Scheduler& m_queue;
    } field(windows, scheduler);
    UserInputCounter input;
    std::optional<std::string> pasted;
    keys.setOnPost([&](KeyChord) { pasted = clipboard.string(); });
    TextInserter spaced(clipboard, keys, &windows, scheduler, &field, &input);
    windows.setActiveWindow(kOurs);
    input.note(); // the click on our window
    spaced.insert("bimopa", editorApp(), false, {}, true);
    scheduler.runAll();
    EXPECT_EQ(pasted, " bimopa");
    EXPECT_EQ(windows.activeWindow(), kEditor);
}

// A refused text is reported: the caller must not take the run for done.
TEST_F(TextInserterTest, ARefusedStringIsReported) {
    clipboard.setRefusesStrings(true);
    std::optional<std::optional<TextInserter::PasteFailure>> outcome;
    inserter.insert("lost?", editorApp(), true,
                    [&](std::optional<TextInserter::PasteFailure> why) { outcome = why; });
    scheduler.runAll();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, TextInserter::PasteFailure::clipboardRefused);
}

} // namespace
