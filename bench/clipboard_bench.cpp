// Release to text with a busy clipboard owner: a program that owns the clipboard and answers
// every request only 1.2 s after it came, against one that answers at once. The inserter saves
// the user's clipboard while they speak (TextInserter::prepare when the recording starts), off
// the main thread, so the paste should come as soon as with a quiet owner and the main loop
// should never wait on the owner. In process, on the virtual desktop (scripts/bench.sh): the
// real clipboard, X selection reader and XTest, the test field as the target, and the selection
// owner of the integration tests. Release to text here is the inserter's part of it (from the
// text being ready to the text in the field); the recogniser's part does not depend on the
// clipboard. With the quiet owner it also times the paste's outcome, the field's request for
// the text, which the run waits for before it ends.
//
// Each result is one tab-separated "row" line on stdout (measure, cores, result, goal, met or
// missed); progress goes to stderr.
#include "integration/support/desktoptestsupport.h"

#include "core/diagnosticlog.h"
#include "engine/desktop/textinserter.h"
#include "support/logcapture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::test;
using Steady = std::chrono::steady_clock;

namespace {

void progress(const std::string& text) {
    std::fprintf(stderr, "clipboard_bench: %s\n", text.c_str());
    std::fflush(stderr);
}

void row(const std::string& measure, const std::string& result, const std::string& goal, bool met) {
    std::printf("row\t%s\t%d\t%s\t%s\t%s\n", measure.c_str(), QThread::idealThreadCount(),
                result.c_str(), goal.c_str(), met ? "met" : "MISSED");
    std::fflush(stdout);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double ms(Steady::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", value);
    return buffer;
}

struct Outcome {
    std::vector<double> releaseToText; // ms
    std::vector<double> releaseToRead; // ms, to the paste's outcome: the field's read
    double longestGapMs = 0;           // of the main loop, over every dictation
    int restored = 0;
};

class Bench {
public:
    Bench(int runs, double speechSeconds) : m_runs(runs), m_speech(speechSeconds) {}

    int run() {
        if (!m_field.waitReady() || !focusField()) {
            progress("the test field never took the focus");
            return 1;
        }
        const Outcome quiet = measure(0);
        const Outcome busy = measure(1200);
        if (quiet.releaseToText.empty() || busy.releaseToText.empty())
            return 1;
        const double quietMedian = median(quiet.releaseToText);
        const double busyMedian = median(busy.releaseToText);
        const auto result = [&](const Outcome& o) {
            return "median " + number(median(o.releaseToText)) + " ms; max " +
                   number(*std::max_element(o.releaseToText.begin(), o.releaseToText.end())) +
                   " ms; clipboard back " + std::to_string(o.restored) + "/" +
                   std::to_string(m_runs);
        };
        row("Release to text (paste), quiet clipboard owner", result(quiet), "reference", true);
        // The run ends once the paste's outcome is known: a field that reads at once settles it
        // within moments of the chord (0.16 s after the release).
        const double readMedian = quiet.releaseToRead.empty() ? 1e9 : median(quiet.releaseToRead);
        row("Release to the paste's outcome (the field's read), quiet clipboard owner",
            "median " + number(readMedian) + " ms; " + std::to_string(quiet.releaseToRead.size()) +
                "/" + std::to_string(m_runs) + " read",
            "< 300 ms, every paste read",
            readMedian < 300 && quiet.releaseToRead.size() == std::size_t(m_runs));
        row("Release to text (paste), clipboard owner answering after 1.2 s", result(busy),
            "< quiet + 300 ms, clipboard back every time",
            busyMedian < quietMedian + 300 && busy.restored == m_runs);
        // The machine's own scheduling shows in both; what the busy owner adds is the measure.
        row("Longest main-loop gap (5 ms timer), busy owner; quiet owner in brackets",
            number(busy.longestGapMs) + " ms (" + number(quiet.longestGapMs) + " ms)",
            "< quiet + 50 ms", busy.longestGapMs < quiet.longestGapMs + 50);
        return 0;
    }

private:
    bool focusField() {
        return pumpUntil([&] {
            const auto active = m_windows.activeWindow();
            const auto info = active ? m_windows.windowInfo(*active) : std::nullopt;
            if (!info || info->pid != m_field.pid())
                return false;
            m_fieldWindow = *active;
            return true;
        });
    }

    Outcome measure(int answerAfterMs) {
        Outcome outcome;
        const std::string copy = "the owner's copy";
        QProcess owner;
        owner.start(TAVREN_BENCH_SELECTION_OWNER, {"--answer-after", QString::number(answerAfterMs),
                                                   QString::fromStdString(copy), "CLIPBOARD"});
        if (!owner.waitForStarted() || !pumpUntil([&] { return owner.canReadLine(); })) {
            progress("the selection owner did not start");
            return outcome;
        }
        owner.readLine();

        auto lastTurn = Steady::now();
        Steady::duration longest{};
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            longest = std::max(longest, Steady::now() - lastTurn);
            lastTurn = Steady::now();
        });
        turns.start(5);

        AppInfo target = AppInfo::placeholder();
        target.pid = m_field.pid();
        target.window = m_fieldWindow;
        for (int run = 0; run < m_runs; ++run) {
            m_field.send("clear");
            TextInserter inserter(m_clipboard, m_synthesizer, &m_windows, m_mainQueue);
            // The owner takes the clipboard back for every run, as a user copying again.
            if (run > 0) {
                const auto before = m_clipboard.changeCount();
                owner.kill();
                owner.waitForFinished(3000);
                owner.start(TAVREN_BENCH_SELECTION_OWNER,
                            {"--answer-after", QString::number(answerAfterMs),
                             QString::fromStdString(copy), "CLIPBOARD"});
                if (!owner.waitForStarted() || !pumpUntil([&] { return owner.canReadLine(); }))
                    break;
                owner.readLine();
                // Seen as the new owner before the recording starts, as a copy made a moment
                // earlier would be; otherwise the save is read again at the paste.
                pumpUntil([&] { return m_clipboard.changeCount() != before; });
            }
            lastTurn = Steady::now();
            inserter.prepare(); // the recording starts
            pumpUntil([] { return false; },
                      std::chrono::milliseconds(static_cast<int>(m_speech * 1000)));
            const std::string text = "words number " + std::to_string(run);
            const auto released = Steady::now();
            inserter.insert(text, target, true,
                            [&outcome, released](std::optional<TextInserter::PasteFailure> why) {
                                if (!why)
                                    outcome.releaseToRead.push_back(ms(Steady::now() - released));
                            });
            if (!pumpUntil([&] { return m_field.text() == QString::fromStdString(text); })) {
                progress("the text never arrived");
                break;
            }
            outcome.releaseToText.push_back(ms(Steady::now() - released));
            LogRing::shared().clear();
            pumpUntil([] {
                return loggedAnywhere("clipboard restored") ||
                       loggedAnywhere("clipboard restore skipped");
            });
            if (m_clipboard.string() == copy)
                ++outcome.restored;
            progress("owner answering after " + std::to_string(answerAfterMs) + " ms: run " +
                     std::to_string(run + 1) + " " + number(outcome.releaseToText.back()) + " ms");
        }
        turns.stop();
        outcome.longestGapMs = ms(longest);
        owner.kill();
        owner.waitForFinished(3000);
        return outcome;
    }

    const int m_runs;
    const double m_speech;
    QObject m_context;
    MainQueue m_mainQueue{&m_context};
    X11WindowSystem m_windows;
    X11KeyEventSource m_keySource{SystemClock::shared()};
    X11KeySynthesizer m_synthesizer{&m_keySource};
    QtClipboard m_clipboard{std::make_unique<X11SelectionProbe>(),
                            std::make_unique<X11SelectionReader>()};
    TextField m_field;
    WindowId m_fieldWindow = 0;
};

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int runs = 5;
    double speech = 3.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--speech-seconds")
            speech = std::atof(argv[i + 1]);
    }
    return Bench(runs, speech).run();
}
