// Resident memory over a thousand dictations through the engine path: the dictation coordinator
// with the real recorder (its capture fed by a scripted sound server: 48 kHz stereo speech-like
// audio, in 20 ms buffers), the real transcriber and Whisper engine on the given model, and a
// paste that only counts. Prints the process's RSS after 10, 100 and 1,000 runs; goal: less than
// 5 MB of growth between 100 and 1,000. Time runs on a manual clock, so that the 0.35 s rest
// after each paste costs nothing; the recogniser runs for real on its own thread.
#include "core/appsettings.h"
#include "core/clock.h"
#include "core/manualscheduler.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/localaudiorecorder.h"
#include "engine/dictationadapters.h"
#include "engine/dictationcoordinator.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/localautotranscriber.h"
#include "engine/speech/speechengine.h"
#include "platform/fake/fakeaudiobackend.h"
#include "procstats.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

using namespace tavren;

namespace {

constexpr double kGrowthGoalMb = 5.0;

class CountingInserter final : public DictationInserter {
public:
    void insert(const std::string&, const AppInfo&, bool, bool, InsertionReports reports,
                bool = false) override {
        ++inserted;
        if (reports.onField)
            reports.onField(FieldReading::plain);
        if (reports.onPasteDone)
            reports.onPasteDone(std::nullopt);
    }
    int inserted = 0;
};

class NoTextActions final : public DictationTextActions {
public:
    void process(std::string, ShortcutAction, std::stop_token, Scheduler& resultQueue,
                 std::function<void(Outcome)> done) override {
        resultQueue.post([done = std::move(done)] {
            done(TextActionFailure{Error::make("Bench", "unused", "unused")});
        });
    }
    bool isAvailable() const override { return false; }
};

class NoEffects final : public DictationEffects {
public:
    void recordingWillStart(const AppSettings&) override {}
    void recordingDidStart(const AppSettings&) override {}
    void recordingDidFinish(const AppSettings&, bool) override {}
    void stopStartSound() override {}
    void playShortcutActionSoundIfNeeded(const AppSettings&) override {}
};

class FixedTarget final : public DictationTargetLookup {
public:
    AppInfo focusedTarget(const std::optional<std::string>&) override {
        AppInfo app;
        app.name = "Editor";
        return app;
    }
};

// A vowel-like sound: a few harmonics, moving in pitch and loudness, in 20 ms buffers.
std::vector<std::vector<float>> speechBuffers(double seconds, std::uint32_t rate,
                                              std::uint32_t channels) {
    const std::size_t frames = rate / 50;
    std::vector<std::vector<float>> buffers;
    double phase = 0;
    std::size_t at = 0;
    const auto total = static_cast<std::size_t>(seconds * rate);
    while (at < total) {
        std::vector<float> buffer(frames * channels);
        for (std::size_t i = 0; i < frames; ++i, ++at) {
            const double t = double(at) / rate;
            phase +=
                2 * std::numbers::pi * (140 + 40 * std::sin(2 * std::numbers::pi * 0.7 * t)) / rate;
            const double envelope = 0.3 * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t));
            const double value = envelope * (std::sin(phase) + 0.5 * std::sin(2 * phase) +
                                             0.25 * std::sin(3 * phase));
            for (std::uint32_t c = 0; c < channels; ++c)
                buffer[i * channels + c] = float(value);
        }
        buffers.push_back(std::move(buffer));
    }
    return buffers;
}

double rssMb() {
    const auto memory = bench::memoryOf(getpid());
    return memory ? double(memory->rssKb) / 1024.0 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // The engines' threads wait as the application's do.
    applySpeechThreadWaitPolicy(argv);
    QCoreApplication app(argc, argv);
    std::string model = TAVREN_BENCH_DEFAULT_WHISPER_MODEL;
    int runs = 1000;
    double seconds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--model")
            model = argv[i + 1];
        else if (key == "--runs")
            runs = std::max(200, std::atoi(argv[i + 1]));
        else if (key == "--seconds")
            seconds = std::max(0.1, std::atof(argv[i + 1]));
        else {
            std::fprintf(stderr, "usage: %s [--model ggml.bin] [--runs N] [--seconds S]\n",
                         argv[0]);
            return 2;
        }
    }

    test::ModelTree tree; // a private resource folder holding the model as the shipped Whisper
    tree.shipWhisper(std::filesystem::path(model));
    QTemporaryDir recordings;
    ManualClock clock;
    ManualScheduler mainQueue{clock};
    FakeAudioBackend backend;
    backend.setSources({{"mic", "Microphone", 1, 2, 48000, true}});
    backend.setDefaultSource("mic");
    AudioInputDeviceCenter devices{backend};

    DictationCollaborators parts;
    parts.recorder = std::make_unique<LocalRecorderAdapter>(std::make_unique<LocalAudioRecorder>(
        backend, devices, mainQueue, clock, recordings.path().toStdString()));
    parts.transcriber =
        std::make_unique<LocalTranscriberAdapter>(std::make_unique<LocalAutoTranscriber>());
    parts.textActions = std::make_unique<NoTextActions>();
    auto inserter = std::make_unique<CountingInserter>();
    CountingInserter* counted = inserter.get();
    parts.inserter = std::move(inserter);
    parts.effects = std::make_unique<NoEffects>();
    parts.targetLookup = std::make_unique<FixedTarget>();
    DictationCoordinator coordinator(
        [] {
            AppSettings settings;
            settings.dictationModel = DictationModelKind::whisperTiny;
            settings.playSoundEffects = false;
            return settings;
        },
        std::move(parts), mainQueue, clock);
    int ended = 0;
    int failed = 0;
    coordinator.onPhaseChange = [&](const DictationPhase& phase) {
        if (phase.kind() == DictationPhase::Kind::idle)
            ++ended;
        else if (phase.kind() == DictationPhase::Kind::failed)
            ++failed;
    };

    const auto buffers = speechBuffers(seconds, 48000, 2);
    std::vector<std::pair<int, double>> marks;
    const auto started = std::chrono::steady_clock::now();
    for (int run = 1; run <= runs; ++run) {
        coordinator.start(DictationTriggerMode::hold, ShortcutAction::dictate());
        mainQueue.runPending();
        for (const auto& buffer : buffers)
            backend.pushFrames(buffer);
        mainQueue.runPending();
        const int endedBefore = ended;
        coordinator.stopAndCommit();
        // The recogniser answers from its thread; then the paste and the rest after it.
        while (ended == endedBefore && failed == 0) {
            mainQueue.runPending();
            if (ended == endedBefore && failed == 0 &&
                !mainQueue.waitUntilDue(std::chrono::milliseconds(20)))
                mainQueue.advance(std::max(0.0, mainQueue.nextDueIn()));
        }
        if (failed > 0) {
            std::fprintf(stderr, "dictationmemory_bench: run %d failed\n", run);
            return 1;
        }
        if (run == 10 || run == 100 || run == runs) {
            marks.emplace_back(run, rssMb());
            std::fprintf(
                stderr, "dictationmemory_bench: %d runs, RSS %.1f MB, %d pasted, %.0f s\n", run,
                marks.back().second, counted->inserted,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        }
    }
    const double growth = marks.back().second - marks[1].second;
    std::printf("row\tMemory over %d dictations (engine path, %.0f s each; RSS)\t%d\tafter 10: "
                "%.1f MB; 100: %.1f MB; %d: %.1f MB; %+.1f MB from 100 to %d\t< 5 MB from 100 "
                "to %d\t%s\n",
                runs, seconds, QThread::idealThreadCount(), marks[0].second, marks[1].second, runs,
                marks[2].second, growth, runs, runs, growth < kGrowthGoalMb ? "met" : "MISSED");
    return 0;
}
