// Press-to-first-sample latency of the recorder on the sound server: the time from calling
// start() to the first captured buffer arriving on the audio thread, and how long start() itself
// blocks the main thread. Run inside the virtual desktop session:
//   bash scripts/desktop-session.sh run --no-wm -- build/bin/recorderlatency_bench [runs]
// The first run includes connecting to the server; the summary covers the later (warm) runs.
#include "core/clock.h"
#include "core/mainqueue.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/localaudiorecorder.h"
#include "platform/pulse/pulseaudiobackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tavren;

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start(1);
    while (!done()) {
        if (elapsed.elapsed() > timeoutMs)
            return false;
        loop.exec();
    }
    return true;
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, std::size_t(p * double(values.size())));
    return values[index];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 20;
    QTemporaryDir dir;
    QObject context;
    MainQueue mainQueue(&context);
    PulseAudioBackend backend;
    AudioInputDeviceCenter devices(backend);
    const Clock& clock = SystemClock::shared();
    LocalAudioRecorder recorder(backend, devices, mainQueue, clock, dir.path().toStdString());

    std::vector<double> firstSampleMs;
    std::vector<double> startMs;
    for (int run = 0; run < runs; ++run) {
        const double pressedAt = clock.uptime();
        const Status started = recorder.start(
            {}, DictationTriggerMode::toggle, [](double) {}, [] {}, [](const Error&) {});
        const double startedAt = clock.uptime();
        if (!started) {
            std::fprintf(stderr, "start failed: %s\n",
                         started.error().localizedDescription.c_str());
            return 1;
        }
        if (!waitFor([&] { return recorder.firstBufferUptime().has_value(); }, 5000)) {
            std::fprintf(stderr, "no audio within 5 s\n");
            return 1;
        }
        const double first = (*recorder.firstBufferUptime() - pressedAt) * 1000.0;
        const double start = (startedAt - pressedAt) * 1000.0;
        std::printf("run %2d: start() %6.1f ms, first sample %6.1f ms%s\n", run + 1, start, first,
                    run == 0 ? " (cold: connects to the server)" : "");
        if (run > 0) {
            firstSampleMs.push_back(first);
            startMs.push_back(start);
        }
        recorder.cancel();
    }
    std::printf("warm runs: %zu\n", firstSampleMs.size());
    std::printf("start() blocks:  median %.1f ms, p90 %.1f ms, max %.1f ms\n",
                percentile(startMs, 0.5), percentile(startMs, 0.9),
                *std::max_element(startMs.begin(), startMs.end()));
    std::printf("first sample:    median %.1f ms, p90 %.1f ms, max %.1f ms (goal < 100 ms)\n",
                percentile(firstSampleMs, 0.5), percentile(firstSampleMs, 0.9),
                *std::max_element(firstSampleMs.begin(), firstSampleMs.end()));
    return 0;
}
