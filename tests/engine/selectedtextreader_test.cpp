#include "engine/selectedtextreader.h"

#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakekeysynthesizer.h"
#include "platform/fake/fakeselectedtextsource.h"
#include "platform/fake/fakewindowsystem.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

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

struct FallbackCase {
    const char* name;
    Result<FocusedSelection> accessibility;
    std::optional<std::string> copied; // what the application copies on Ctrl+C
    double copyDelay;
    std::optional<std::string> expected;
    std::vector<std::string> lines;
};

class SelectedTextFallbackTest : public SelectedTextReaderTest,
                                 public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(SelectedTextFallbackTest, CopiesAndAlwaysRestoresTheClipboardOnce) {
    const auto& c = GetParam();
    source.setResult(c.accessibility);
    if (c.copied)
        appCopies(*c.copied, c.copyDelay);
    auto result = read();
    EXPECT_EQ(keys.posted(), std::vector<KeyChord>{KeyChord::copy});
    EXPECT_EQ(result ? std::optional<std::string>(result->text) : std::nullopt, c.expected);
    EXPECT_EQ(selectedTextLines(), c.lines);
    if (c.copyDelay <= SelectedTextReader::kCopyWait) {
        EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{earlier});
    } else {
        // A copy landing after the restore is not undone: the reader restores exactly once.
        EXPECT_EQ(clipboard.string(), c.copied);
        EXPECT_EQ(clipboard.writeCount(), 1);
    }
}

const char* kUnavailable = "selected text read continuing reason=accessibility_unavailable";
const char* kEmpty = "selected text read skipped reason=clipboard_fallback_empty";

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectedTextFallbackTest,
    ::testing::Values(
        FallbackCase{"UnavailableThenCopied",
                     FakeSelectedTextSource::unavailable(),
                     " copied ",
                     0.1,
                     " copied ",
                     {kUnavailable,
                      "selected text read succeeded source=clipboard_fallback chars=8 "
                      "target=Editor"}},
        FallbackCase{"RangeWithoutTextThenNothingCopied",
                     selection({{{}, false}, {{}, true}}),
                     std::nullopt,
                     0,
                     std::nullopt,
                     {"selected text read continuing reason=range_detected_without_text "
                      "candidates=2",
                      kEmpty}},
        FallbackCase{"OnlyBlankEverywhere",
                     selection({{{"   "}, true}}),
                     "\n \n",
                     0.05,
                     std::nullopt,
                     {"selected text read continuing reason=range_detected_without_text "
                      "candidates=1",
                      kEmpty}},
        FallbackCase{
            "NoTextAndACopyTooLate",
            selection({{{}, false}}),
            "late",
            0.3,
            std::nullopt,
            {"selected text read continuing reason=accessibility_no_text candidates=1", kEmpty}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SelectedTextReaderTest, AChangeWithoutTextIsNotTheCopy) {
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

TEST_F(SelectedTextReaderTest, AHungApplicationCostsOnlyTheTimeout) {
    source.setHangs(true);
    appCopies("from copy", 0.02);
    const double start = clock.uptime();
    auto result = read();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "from copy");
    EXPECT_LE(clock.uptime() - start, SelectedTextReader::kAccessibilityTimeout + 0.05);
}

TEST_F(SelectedTextReaderTest, TerminalsGiveThePrimarySelectionWithoutCtrlC) {
    target = app("XTerm", kTerminal);
    clipboard.setPrimarySelection("ls -la");
    auto result = read();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "ls -la");
    EXPECT_TRUE(keys.posted().empty());
    EXPECT_EQ(clipboard.items(), std::vector<ClipboardItem>{earlier});

    clipboard.setPrimarySelection(" ");
    EXPECT_FALSE(read());
}

} // namespace
