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
        // A copy landing after the restore is not undone: the reader restores exactly once.
        EXPECT_EQ(clipboard.string(), c.copied);
        EXPECT_EQ(clipboard.writeCount(), 1);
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

TEST_F(SelectedTextReaderTest, AChangeWithoutTextIsNotTheCopy) {
    source.setResult(rangeWithoutText());
    keys.setOnPost([this](KeyChord) {
        scheduler.postAfter(0.01, [this] { clipboard.clear(); });
        scheduler.postAfter(0.1, [this] {
            clipboard.copyFromAnotherClient({FakeClipboard::textItem("the copy")});
        });
    });
    auto result = read();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "the copy");
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{earlier});
}

// The process ends while the reader waits for the target's copy: the user's clipboard, cleared
// for the copy, is put back then.
TEST_F(SelectedTextReaderTest, AReaderGoneDuringTheCopyPutsTheClipboardBack) {
    source.setResult(rangeWithoutText());
    auto ending = std::make_unique<SelectedTextReader>(
        source, clipboard, keys, &windows, scheduler, clock,
        [this](const std::optional<std::string>&) { return target; });
    bool answered = false;
    ending->readFocusedSelection(
        "app.tavren.Tavren", [&answered](std::optional<SelectedTextInput>) { answered = true; });
    scheduler.runAll(SelectedTextReader::kCopyWait / 2); // the chord is posted, no copy yet
    ASSERT_EQ(keys.posted(), std::vector<KeyChord>{KeyChord::copy});
    ASSERT_TRUE(clipboard.items().empty());
    ending.reset();
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{earlier});
    scheduler.runAll(1);
    EXPECT_FALSE(answered);
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{earlier});
}

// Another client copies something without text (an image) while the reader waits for the
// target's copy: that copy is the user's newest and stays, whether the wait runs out or the
// reader goes first.
TEST_F(SelectedTextReaderTest, ACopyWithoutTextDuringTheWaitIsNotOverwritten) {
    const ClipboardItem image{{{"image/png", std::string("\x89PNG\r\n\x1a\n\0\3", 10)}}};
    for (const bool readerGoesFirst : {false, true}) {
        SCOPED_TRACE(readerGoesFirst ? "reader gone" : "wait ran out");
        LogRing::shared().clear();
        clipboard.copyFromAnotherClient({earlier});
        source.setResult(rangeWithoutText());
        keys.setOnPost([this, image](KeyChord) {
            scheduler.postAfter(0.05, [this, image] { clipboard.copyFromAnotherClient({image}); });
        });
        auto owned = std::make_unique<SelectedTextReader>(
            source, clipboard, keys, &windows, scheduler, clock,
            [this](const std::optional<std::string>&) { return target; });
        bool answered = false;
        std::optional<SelectedTextInput> result;
        owned->readFocusedSelection("app.tavren.Tavren", [&](std::optional<SelectedTextInput> r) {
            answered = true;
            result = std::move(r);
        });
        scheduler.runAll(readerGoesFirst ? 0.1 : 1);
        if (readerGoesFirst)
            owned.reset();
        scheduler.runAll(1);
        EXPECT_EQ(answered, !readerGoesFirst);
        EXPECT_FALSE(result);
        EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{image});
        EXPECT_EQ(selectedTextLines()[1], "clipboard restore skipped reason=changedSinceCopy");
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

// A clipboard owner that answers only after the read's bound (a busy program) is no empty
// clipboard: a copy by it while the reader waits is kept, as is the user's own clipboard,
// which no Ctrl+C is risked on when it cannot be read first.
TEST_F(SelectedTextReaderTest, AClipboardThatCannotBeReadIsNeverTakenForOurs) {
    const ClipboardItem late = FakeClipboard::textItem("copied by a busy program");
    const ClipboardItem newer = FakeClipboard::textItem("copied by the user meanwhile");
    struct Case {
        const char* name;
        double userOwnerAnswersAfter; // the user's clipboard's owner before the read
        bool slowCopyMeanwhile;       // a busy program copies while the reader waits
        bool userCopiesWhileRead;     // the user copies while their clipboard is being read
        std::vector<KeyChord> posted;
        std::vector<ClipboardItem> after; // as read with patience
    };
    const Case cases[] = {
        {"slow copy during the wait", 0, true, false, {KeyChord::copy}, {late}},
        {"user's clipboard unreadable",
         SelectedTextReader::kClipboardSaveDeadline + 0.5,
         false,
         false,
         {},
         {earlier}},
        // What was read is older than the clipboard: putting it back would lose the copy.
        {"user copies while it is read", 0.5, false, true, {}, {newer}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeySynthesizer chords;
        FakeClipboard board;
        board.setReadQueue(&scheduler);
        board.copyFromAnotherClient({earlier}, c.userOwnerAnswersAfter);
        if (c.userCopiesWhileRead)
            scheduler.postAfter(0.2, [&] { board.copyFromAnotherClient({newer}); });
        if (c.slowCopyMeanwhile) {
            chords.setOnPost([&](KeyChord) {
                scheduler.postAfter(0.05, [&] { board.copyFromAnotherClient({late}, 0.5); });
            });
        }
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
