// What a dictation that starts with the press loses at its edges, in the running application:
// the default shortcut (Right Ctrl, automatic mode) held 1.2 s or longer while speech is played
// into the microphone from the press on, as one speaks while pressing. Three figures per hold:
// the press to the running stream, on the application's own clock (its press line and its
// "recorder start timings" line); the hold missing from the recording (the hold, timed here from
// the XTest press to the release, less the recording's length); and the speech missing from the
// recording's start, found by comparing the recording with the audio played
// (tests/integration/support/playedaudio.h). The press waits the chord-safe 0.12 s before the
// stream opens, so about that much is lost by design. The tavren executable runs in a private
// home with the test models.
//
// Run inside the virtual desktop (scripts/bench.sh does):
//   bash scripts/desktop-session.sh run -- build/bin/pressrecording_bench [holds]
// Prints tab-separated "row" lines for scripts/bench.sh; progress goes to stderr.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/playedaudio.h"
#include "integration/support/tavrenprocess.h"

#include "engine/enginetestsupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::test;

namespace {

using Steady = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kHoldAtLeast{1200};
constexpr long long kGoalMs = 150;

void progress(const std::string& text) {
    std::fprintf(stderr, "pressrecording_bench: %s\n", text.c_str());
}

long long millisecondsSince(Steady::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - since).count();
}

// The recording's length from its "recording file ready" line at or after `from`, or -1.
long long recordedMs(const QByteArray& log, qsizetype from) {
    const auto at = log.indexOf("recording file ready frames=", from);
    if (at < 0)
        return -1;
    const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
    const QByteArray key = "durationMs=";
    const auto duration = line.indexOf(key);
    if (duration < 0)
        return -1;
    return line.mid(duration + key.size()).split(' ').front().toLongLong();
}

struct Figures {
    std::vector<double> pressToStream;
    std::vector<double> holdMissing;
    std::vector<double> speechMissing;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[index];
}

void row(const char* measure, const std::vector<double>& values, int holds) {
    if (values.empty()) {
        std::printf("row\t%s\t%d\tnot measured\t< %lld ms\tMISSED\n", measure,
                    QThread::idealThreadCount(), kGoalMs);
        return;
    }
    const double median = percentile(values, 0.5);
    const double max = *std::max_element(values.begin(), values.end());
    std::printf("row\t%s\t%d\tmedian %.0f ms; max %.0f ms (%d holds)\tmax < %lld ms\t%s\n", measure,
                QThread::idealThreadCount(), median, max, holds, kGoalMs,
                max < double(kGoalMs) ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int holds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string feed = env("TAVREN_TEST_MIC_FEED");
    if (feed.empty()) {
        progress("no virtual microphone: run inside the desktop session");
        return 1;
    }
    QTemporaryDir dir;
    TavrenHome home;
    const std::filesystem::path speech = dir.filePath("speech.wav").toStdString();
    const std::filesystem::path played = dir.filePath("played.wav").toStdString();
    if (!dir.isValid() || !home.isValid() ||
        !home.installModel(DictationModelKind::parakeetV3, parakeetTestModel()) ||
        !home.installModel(DictationModelKind::whisperTiny, whisperTestModel()) ||
        !home.writeSettings(DictationModelKind::parakeetV3) ||
        !speak("Please write this down.", speech) || !writeFromFirstSound(speech, played, 0.5)) {
        progress("the private home or the speech could not be prepared");
        return 1;
    }
    TavrenProcess tavren(home);
    if (!listensWithWindowUp(tavren)) {
        progress("tavren did not start");
        return 1;
    }
    TextField field; // the text goes there, not into a window of ours
    if (!field.waitReady() || !field.waitFocused()) {
        progress("the text field did not take the focus");
        return 1;
    }

    Injector injector;
    Figures figures;
    for (int hold = 0; hold < holds; ++hold) {
        const qsizetype from = tavren.log().size();
        const auto pressedAt = Steady::now();
        injector.key(kXRightCtrl, true);
        runTool("paplay",
                {"-d", QString::fromStdString(feed), QString::fromStdString(played.string())});
        const auto recording =
            keepRecording(home, dir.filePath(QString("recording-%1.wav").arg(hold)).toStdString());
        QThread::msleep(static_cast<unsigned long>(
            std::max<long long>(0, kHoldAtLeast.count() - millisecondsSince(pressedAt))));
        const long long heldMs = millisecondsSince(pressedAt);
        injector.key(kXRightCtrl, false);
        if (!tavren.waitForLog("insertion completed", std::chrono::seconds(60), from) &&
            !tavren.waitForLog("insertion skipped", std::chrono::seconds(1), from)) {
            progress("a dictation did not end; the figures so far are kept");
            break;
        }
        const QByteArray& log = tavren.log();
        const long long pressMs =
            logLineTimeMs(log, "shortcut delegate press received shortcut=", from);
        const long long streamMs = logLineTimeMs(log, "recorder start timings", from);
        if (pressMs >= 0 && streamMs >= pressMs)
            figures.pressToStream.push_back(double(streamMs - pressMs));
        if (const long long recorded = recordedMs(log, from); recorded >= 0)
            figures.holdMissing.push_back(double(heldMs - recorded));
        if (recording) {
            if (const auto found = findPlayedInRecording(played, *recording); found)
                figures.speechMissing.push_back(double(found->soundMissedAtStartMs()));
            std::error_code ignored;
            std::filesystem::remove(*recording, ignored);
        }
        progress("hold " + std::to_string(hold + 1) + " of " + std::to_string(holds) + " done");
        // Apart from the last, as separate dictations are.
        pumpUntil([] { return false; }, std::chrono::milliseconds(800));
    }
    const TavrenExit exit = tavren.quit();
    if (!exit.finished)
        progress("tavren did not quit");
    row("Press to running stream, running app (Right Ctrl held)", figures.pressToStream, holds);
    row("Hold missing from the recording (held - recorded)", figures.holdMissing, holds);
    row("Speech from the press missing from the recording", figures.speechMissing, holds);
    return 0;
}
