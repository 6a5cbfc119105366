// Main-thread time per press of the default shortcut's key (Right Ctrl, with the default
// configurations) while the user types chords with it (Right Ctrl+C at 30 ms between key moves),
// with the sound server healthy and hung (stopped with SIGSTOP). The gesture engine and the
// recorder are the application's own, on the session's PulseAudio; the host does what the
// coordinator does for an early recording. Each press's cost is the wall time the main thread
// spends in the engine's press, chord and release handling and in the recorder calls its timers
// make. Beside it, the same presses handled as a stream opened at once on the main thread.
// Run inside the virtual desktop:
//   bash scripts/desktop-session.sh run -- build/bin/chordpress_bench [presses]
// Prints tab-separated "row" lines for scripts/bench.sh.
#include "app/dictation/shortcutgestureengine.h"
#include "core/clock.h"
#include "core/mainqueue.h"
#include "core/serialexecutor.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/localaudiorecorder.h"
#include "platform/pulse/pulseaudiobackend.h"

#include "integration/support/hungsoundserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavren;
using tavren::test::soundServerPid;

namespace {

using Steady = std::chrono::steady_clock;

double millisecondsSince(Steady::time_point since) {
    return std::chrono::duration<double, std::milli>(Steady::now() - since).count();
}

// Runs the event loop for `ms` (the engine's timers run meanwhile).
void pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The default configurations, and an early recording as the coordinator makes it.
class Host final : public ShortcutGestureHost {
public:
    explicit Host(LocalAudioRecorder& recorder) : m_recorder(recorder) {
        m_configurations = {
            {"rc-auto", KeyboardShortcut::rightCtrl(), DictationTriggerMode::automatic,
             ShortcutAction::dictate()},
            {"rc-translate", KeyboardShortcut::rightCtrl(), DictationTriggerMode::doubleTap,
             ShortcutAction::translate(TranslationLanguage::english())},
        };
    }
    const std::vector<ShortcutConfiguration>& shortcutConfigurations() const override {
        return m_configurations;
    }
    DictationPhase::Kind dictationPhase() const override { return DictationPhase::Kind::idle; }
    bool isRecorderRunning() const override { return false; }
    bool startDictation(const ShortcutConfiguration&) override { return false; }
    void stopAndCommit() override {}
    void handleChordedRun(bool) override {}
    void setActiveEffectiveTriggerMode(std::string_view) override {}
    void setSilenceStopEnabled(bool) override {}
    std::string activeHUDTraceID() const override { return {}; }
    void beginEarlyRecording() override {
        if (m_recorder.isRunning())
            return;
        const auto began = Steady::now();
        (void)m_recorder.start(
            {}, DictationTriggerMode::hold, [](double) {}, [] {}, [](const Error&) {});
        ++opened;
        timerMs += millisecondsSince(began);
    }
    void discardEarlyRecording() override {
        if (!m_recorder.isRunning())
            return;
        const auto began = Steady::now();
        m_recorder.cancel();
        timerMs += millisecondsSince(began);
    }
    void shortcutBlockedByCapture() override {}
    void shortcutBlockedByBusyRun() override {}
    void deferShownFailure() override {}

    int opened = 0;
    double timerMs = 0; // recorder calls, whoever made them

private:
    LocalAudioRecorder& m_recorder;
    std::vector<ShortcutConfiguration> m_configurations;
};

struct Measure {
    std::vector<double> perPress;
    int streams = 0;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Right Ctrl down, 30 ms, C down (the chord), 30 ms, Right Ctrl up, 30 ms before the next one.
Measure typeChords(ShortcutGestureEngine& engine, Host& host, const Clock& clock, int presses) {
    const KeyboardShortcut key = KeyboardShortcut::rightCtrl();
    Measure measure;
    for (int i = 0; i < presses; ++i) {
        const double timerBefore = host.timerMs;
        double ms = 0;
        auto began = Steady::now();
        engine.shortcutPressed(key, clock.uptime());
        ms += millisecondsSince(began);
        pump(30);
        began = Steady::now();
        engine.shortcutChorded(key, clock.uptime());
        ms += millisecondsSince(began);
        pump(30);
        began = Steady::now();
        engine.shortcutReleased(key, clock.uptime());
        ms += millisecondsSince(began);
        pump(30);
        // Recorder calls inside the engine's handling are counted there already; those its
        // timers made come on top.
        measure.perPress.push_back(std::max(ms, host.timerMs - timerBefore));
    }
    measure.streams = host.opened;
    return measure;
}

// The same presses with the stream opened on the main thread at every press.
Measure openAtThePress(LocalAudioRecorder& recorder, int presses) {
    Measure measure;
    for (int i = 0; i < presses; ++i) {
        auto began = Steady::now();
        (void)recorder.start(
            {}, DictationTriggerMode::hold, [](double) {}, [] {}, [](const Error&) {});
        double ms = millisecondsSince(began);
        ++measure.streams;
        pump(30);
        began = Steady::now();
        recorder.cancel();
        ms += millisecondsSince(began);
        pump(60);
        measure.perPress.push_back(ms);
    }
    return measure;
}

void row(const char* what, const Measure& m, int presses, const char* goal, bool met) {
    std::printf("row\tMain thread per press of Right Ctrl, chords at typing speed, %s\t1\t"
                "median %.2f ms; max %.1f ms; %d streams opened (%d presses)\t%s\t%s\n",
                what, percentile(m.perPress, 0.5),
                *std::max_element(m.perPress.begin(), m.perPress.end()), m.streams, presses, goal,
                met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int presses = argc > 1 ? std::max(3, std::atoi(argv[1])) : 200;
    QTemporaryDir dir;
    QObject context;
    MainQueue mainQueue(&context);
    const Clock& clock = SystemClock::shared();
    PulseAudioBackend backend;
    AudioInputDeviceCenter devices(backend);
    SerialExecutor opener("bench.audio-open");
    LocalAudioRecorder recorder(backend, devices, mainQueue, clock, dir.path().toStdString(),
                                &opener);
    LocalAudioRecorder inlineRecorder(backend, devices, mainQueue, clock, dir.path().toStdString());
    Host host(recorder);
    ShortcutGestureEngine engine(host, clock, mainQueue);
    (void)devices.inputDevices(); // connects and learns the devices, as the application has

    const auto server = soundServerPid();
    if (!server) {
        std::fprintf(stderr, "no sound server socket in PULSE_SERVER\n");
        return 1;
    }
    const Measure healthy = typeChords(engine, host, clock, presses);
    const Measure before = openAtThePress(inlineRecorder, std::min(presses, 50));
    ::kill(*server, SIGSTOP);
    host.opened = 0;
    const Measure hung = typeChords(engine, host, clock, presses);
    // Opened on the main thread, each press of a hung server waits out its requests: a few.
    const Measure hungBefore = openAtThePress(inlineRecorder, 3);
    ::kill(*server, SIGCONT);

    // No stream, a median well under a millisecond, and no press near a frame (16 ms).
    const auto met = [](const Measure& m) {
        return m.streams == 0 && percentile(m.perPress, 0.5) < 1 &&
               *std::max_element(m.perPress.begin(), m.perPress.end()) < 16;
    };
    const char* goal = "no stream; median < 1 ms, max < 16 ms";
    row("sound server healthy", healthy, presses, goal, met(healthy));
    row("sound server hung", hung, presses, goal, met(hung));
    row("stream opened at the press (the old way), healthy", before,
        static_cast<int>(before.perPress.size()), "-", true);
    row("stream opened at the press (the old way), hung", hungBefore,
        static_cast<int>(hungBefore.perPress.size()), "-", true);
    return 0;
}
