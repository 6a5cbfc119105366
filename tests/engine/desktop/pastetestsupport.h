#pragma once

// A paste where the platform shows which client asks for our selection (X11), on the fakes and
// a manual clock: an editor and a Chromium window, the user's clipboard, and a run of the clock
// that notes when the outcome came and when the user's clipboard was back.
#include "engine/desktop/textinserter.h"

#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakeclipboard.h"
#include "platform/fake/fakeinsertioncontextsource.h"
#include "platform/fake/fakekeysynthesizer.h"
#include "platform/fake/fakewindowsystem.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavren::test {

inline constexpr WindowId kEditor = 0x1400001; // client 0x1400000
inline constexpr std::uint64_t kEditorClient = 0x1400000;
inline constexpr std::int64_t kEditorProcess = 5555;
inline constexpr WindowId kBrowser = 0x1A00001; // client 0x1A00000
inline constexpr std::uint64_t kBrowserClient = 0x1A00000;
inline constexpr std::int64_t kBrowserProcess = 5656;
// The editor's program over a second X connection (LibreOffice, Wine, VirtualBox).
inline constexpr std::uint64_t kSecondConnection = 0x1800000;
inline constexpr std::uint64_t kManager = 0x1600000;
inline constexpr std::int64_t kManagerProcess = 7777;
// A process that serves the editor's clipboard (Wine's desktop process, which serves the
// clipboard for every Windows program of its session).
inline constexpr std::uint64_t kWineDesktopClient = 0x1C00000;
inline constexpr std::int64_t kWineDesktopProcess = 8888;
inline constexpr double kChord = TextInserter::kPasteDelayWithTarget;
inline constexpr double kGrace = TextInserter::kReadGrace;
inline constexpr double kLimit = TextInserter::kReadLimit;
// A request given a current server time: caused after every mark so far.
inline constexpr std::uint64_t kFreshTime = std::numeric_limits<std::uint64_t>::max();
inline const std::string kField = ":1.42 /org/a11y/atspi/accessible/7";

using Failure = TextInserter::PasteFailure;

inline bool logged(std::string_view prefix) {
    return !loggedMessages("Diagnostics.TextInserter", prefix).empty();
}

// How one insertion went, in seconds from the insertion.
struct PasteRun {
    std::optional<std::optional<Failure>> outcome;
    double outcomeAt = -1;
    std::optional<double> restoredAt; // the user's clipboard back
    std::vector<double> chordsAt;
};

// Everything a case needs, fresh for each: a case of a table builds its own.
class PasteBench {
public:
    PasteBench() {
        LogRing::shared().clear();
        windows.addWindow({kEditor, kEditorProcess, "gedit", "Gedit", "Notes"});
        windows.addWindow({kBrowser, kBrowserProcess, "chromium", "Chromium", "Page"});
        windows.setActiveWindow(kEditor);
        clipboard.setReadsVisible(true);
        clipboard.setWriteQueue(&scheduler);
        clipboard.copyFromAnotherClient({kUsers});
        makeInserter();
    }
    void makeInserter(InsertionContextSource* context = nullptr) {
        inserter.reset();
        inserter = std::make_unique<TextInserter>(clipboard, keys, &windows, scheduler, context,
                                                  nullptr, clock);
        // The processes here are made up: never looked up among the machine's own.
        inserter->setServesClipboard([this](std::int64_t reader, std::int64_t target) {
            return std::find(clipboardServers.begin(), clipboardServers.end(),
                             std::pair{reader, target}) != clipboardServers.end();
        });
    }
    // The X server tells each client's process.
    void tellProcesses() {
        clipboard.setProcessOfClient(kEditorClient, kEditorProcess);
        clipboard.setProcessOfClient(kSecondConnection, kEditorProcess);
        clipboard.setProcessOfClient(kBrowserClient, kBrowserProcess);
        clipboard.setProcessOfClient(kManager, kManagerProcess);
        clipboard.setProcessOfClient(kWineDesktopClient, kWineDesktopProcess);
    }
    static AppInfo appOf(WindowId window) {
        AppInfo app;
        app.name = window == kBrowser ? "Chromium" : "Editor";
        app.pid = window == kBrowser ? kBrowserProcess : kEditorProcess;
        app.window = window;
        return app;
    }
    // Whether the user's clipboard is back.
    bool restored() { return clipboard.string() == "the user's copy"; }
    // A request for the clipboard another client sends now, with a current server time, handled
    // at once.
    void request(std::uint64_t client, SelectionRequestKind kind = SelectionRequestKind::text,
                 bool answered = true) {
        SelectionRead read{ClipboardSelection::clipboard, client, kind, 0, kFreshTime};
        read.answered = answered;
        clipboard.sendRequest(read);
        clipboard.deliverRequests();
    }
    // Inserts `text` into `target` and runs the clock for `seconds`.
    // The user's clipboard counts as back only after a chord.
    PasteRun run(const std::string& text, WindowId target, double seconds,
                 bool fieldHidesText = false, bool restoreClipboard = true) {
        PasteRun result;
        const double start = clock.uptime();
        keys.setOnPost([&result, this, start](KeyChord) {
            result.chordsAt.push_back(clock.uptime() - start);
        });
        inserter->insert(
            text, appOf(target), restoreClipboard,
            [&result, this, start](std::optional<Failure> why) {
                EXPECT_FALSE(result.outcome) << "told twice";
                result.outcome = why;
                result.outcomeAt = clock.uptime() - start;
            },
            false, [](FieldReadout) {}, fieldHidesText);
        while (clock.uptime() - start < seconds) {
            scheduler.advance(0.01);
            if (!result.restoredAt && !result.chordsAt.empty() && restored())
                result.restoredAt = clock.uptime() - start;
        }
        keys.setOnPost({});
        return result;
    }

    const ClipboardItem kUsers{{{"text/plain", "the user's copy"}, {"text/html", "<b>c</b>"}}};
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeClipboard clipboard;
    FakeKeySynthesizer keys;
    FakeWindowSystem windows;
    // Processes that read the clipboard for another's windows (Wine's desktop process for a
    // Windows program), and that process.
    std::vector<std::pair<std::int64_t, std::int64_t>> clipboardServers;
    std::unique_ptr<TextInserter> inserter;
};

} // namespace tavren::test
