#include "engine/desktop/textinserter.h"

#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakekeysynthesizer.h"
#include "platform/fake/fakewindowsystem.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    clipboard.copyFromAnotherClient({kImageAndText});
    inserter.insert("hello", std::nullopt, false);
    EXPECT_EQ(clipboard.string(), "hello");
    scheduler.advance(0.039);
    EXPECT_TRUE(keys.posted().empty());
    scheduler.advance(0.001);
    EXPECT_EQ(keys.posted().size(), 1u);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(clipboard.string(), "hello");
}

TEST_F(TextInserterTest, RestoreBringsBackEveryTypeAndReplacesWhatWasCopiedMeanwhile) {
    clipboard.copyFromAnotherClient({kImageAndText});
    windows.setActiveWindow(kEditor);
    inserter.insert("e\u0301 👍🏽", editorApp(), true);
    EXPECT_EQ(windows.activations(), std::vector<WindowId>{kEditor});
    scheduler.advance(0.16);
    EXPECT_EQ(keys.posted(), std::vector<KeyChord>{KeyChord::paste});
    clipboard.copyFromAnotherClient({FakeClipboard::textItem("copied meanwhile")});
    scheduler.advance(1.36 - 0.16 - 0.01);
    EXPECT_EQ(clipboard.string(), "copied meanwhile");
    scheduler.advance(0.01);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{kImageAndText});
    EXPECT_EQ(inserterLines(), (std::vector<std::string>{
                                   "paste scheduled chars=3 restoreClipboard=true pasteDelayMs=160",
                                   "paste shortcut posted chars=3",
                                   "clipboard restored chars=3 delayMs=1360 previousItems=1"}));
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

TEST_F(TextInserterTest, ATerminalWithTheFocusGetsTheTerminalPaste) {
    inserter.insert("ls", std::nullopt, false);
    scheduler.runAll();
    EXPECT_EQ(keys.posted(), std::vector<KeyChord>{KeyChord::terminalPaste});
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
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_TRUE(windows.activations().empty());
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{kImageAndText});
    EXPECT_EQ(inserterLines(), std::vector<std::string>{"pasteboard set string failed chars=5"});
}

TEST_F(TextInserterTest, AFailedChordLeavesTheTextOnTheClipboardAndTellsTheCaller) {
    clipboard.copyFromAnotherClient({kImageAndText});
    keys.setAvailable(false);
    int failures = 0;
    inserter.insert("secret words", std::nullopt, true, [&] { ++failures; });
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

TEST_F(TextInserterTest, APostedChordIsNoFailure) {
    int failures = 0;
    inserter.insert("fine", editorApp(), true, [&] { ++failures; });
    scheduler.runAll();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(keys.posted().size(), 1u);
    EXPECT_FALSE(clipboard.string());
}

TEST_F(TextInserterTest, PendingStepsDoNothingOnceTheInserterIsGone) {
    {
        TextInserter shortLived(clipboard, keys, &windows, scheduler);
        shortLived.insert("x", std::nullopt, true);
    }
    scheduler.runAll();
    EXPECT_TRUE(keys.posted().empty());
    EXPECT_EQ(clipboard.string(), "x");
}

} // namespace
