// Recognition speed of our wrapper against the raw whisper.cpp call, on random-weight models of
// the real sizes (Whisper tiny, Parakeet TDT 0.6B v3 q8_0) and espeak-ng speech of about 5 s
// and 20 s. The wrapper path reads the WAV file, mixes and resamples it and goes through the
// recogniser; the raw path hands already prepared 16 kHz samples to whisper.cpp with the same
// settings. Both run warm, in one process, with the same thread count; the median of several
// runs is compared. Each engine runs in a child process so that its peak memory is its own.
//
//   speech_bench [--runs N] [--model-dir DIR]
//
// Models are generated on first use into DIR (default: <build>/bench-models; ~750 MB).
#include "core/error.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/localmodeltranscriber.h"
#include "engine/speech/speechengine.h"
#include "engine/speech/speechmodelcatalog.h"
#include "engine/speech/wavreader.h"

#include "rawengine.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tavren;

namespace {

const char* kFiveSeconds = "The quick brown fox jumps over the lazy dog near the river bank.";
const char* kTwentySeconds =
    "Dictation turns speech into text on this computer. The recording is read, mixed down to one "
    "channel and resampled before the model sees it. We measure how much time our own code adds "
    "around the speech engine, compared with calling the engine directly with the same audio and "
    "the same settings, and how much memory the process needs at its peak while it works.";

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool ensureModel(const fs::path& file, const char* generator, const QStringList& options) {
    if (fs::exists(file))
        return true;
    std::printf("generating %s ...\n", file.filename().c_str());
    std::fflush(stdout);
    fs::create_directories(file.parent_path());
    QStringList arguments{QString::fromStdString(std::string(TAVREN_SOURCE_DIR) + generator)};
    arguments << options << QString::fromStdString(file.string() + ".tmp");
    if (!run("/usr/bin/python3", arguments))
        return false;
    fs::rename(file.string() + ".tmp", file);
    return true;
}

struct Clip {
    const char* name;
    fs::path wav;
    std::vector<float> samples; // 16 kHz mono
};

// Lays out the shipped or downloaded model folder so that the wrappers find `model`.
void placeModel(const fs::path& root, bool whisper, const fs::path& model) {
    const fs::path folder = whisper ? root / "resources/Models/Whisper/openai_whisper-tiny"
                                    : root / "data/Tavren/Models/Parakeet/parakeet-tdt-0.6b-v3";
    fs::create_directories(folder);
    const fs::path link = folder / (whisper ? BundledModelLocator::kWhisperModelFileName
                                            : BundledModelLocator::kParakeetModelFileName);
    fs::remove(link);
    fs::create_symlink(model, link);
    ::setenv("TAVREN_RESOURCE_DIR", (root / "resources").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
}

// The raw calls with our engines' thread count; a model that does not load ends the benchmark.
std::function<void(const std::vector<float>&)> rawCall(bool whisper, const fs::path& model) {
    auto call = whisper ? bench::rawWhisperCall(model, speechThreadCount())
                        : bench::rawParakeetCall(model, speechThreadCount());
    if (!call)
        std::exit(2);
    return [call](const std::vector<float>& samples) { call(samples); };
}

int benchEngine(bool whisper, const fs::path& model, const fs::path& work, int runs) {
    // The engines' log goes to our log (quiet by default); whisper.cpp's own stderr chatter too.
    std::vector<Clip> clips = {{"5 s", work / "speech5.wav", {}},
                               {"20 s", work / "speech20.wav", {}}};
    for (auto& clip : clips) {
        auto samples = WavReader::readSpeechSamples(clip.wav);
        if (!samples)
            return 3;
        clip.samples = std::move(*samples);
    }
    placeModel(work / (whisper ? "whisper-tree" : "parakeet-tree"), whisper, model);

    std::function<Result<std::string>(const fs::path&)> wrapper;
    const DictationModelKind kind =
        whisper ? DictationModelKind::whisperTiny : DictationModelKind::parakeetV3;
    auto transcriber = std::make_unique<LocalModelTranscriber>(
        kind, speechModel(kind).makeEngine(cpuSupportsSpeechEngines()));
    wrapper = [&](const fs::path& wav) { return transcriber->transcribe(wav, {}); };
    const auto raw = rawCall(whisper, model);

    for (const auto& clip : clips) {
        // Warm both paths (the wrapper loads its model on first use).
        if (!wrapper(clip.wav).ok())
            return 4;
        raw(clip.samples);
        std::vector<double> ours;
        std::vector<double> direct;
        for (int i = 0; i < runs; ++i) {
            // Alternate so that drifting machine load hits both alike.
            ours.push_back(seconds([&] { (void)wrapper(clip.wav); }));
            direct.push_back(seconds([&] { raw(clip.samples); }));
        }
        const double a = median(ours);
        const double b = median(direct);
        std::printf(
            "%-8s %-5s wrapper %7.3f s   raw %7.3f s   ratio %.3f   (%d threads, %zu samples)\n",
            whisper ? "whisper" : "parakeet", clip.name, a, b, a / b, speechThreadCount(),
            clip.samples.size());
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-8s peak RSS %.0f MB (wrapper and raw context both loaded)\n",
                whisper ? "whisper" : "parakeet", usage.ru_maxrss / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    fs::path modelDir = fs::path(TAVREN_BINARY_DIR) / "bench-models";
    std::string engine;
    fs::path work;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--model-dir" && i + 1 < argc)
            modelDir = argv[++i];
        else if (arg == "--engine" && i + 2 < argc) {
            engine = argv[++i];
            work = argv[++i];
        }
    }
    const fs::path whisperModel = modelDir / "whisper-tiny-real-dims.bin";
    const fs::path parakeetModel = modelDir / "parakeet-v3-real-dims-q8_0.bin";
    if (!engine.empty())
        return benchEngine(engine == "whisper", engine == "whisper" ? whisperModel : parakeetModel,
                           work, runs);

    // Random weights make Whisper's decoder ramble through every temperature fallback, which
    // would time the random text, not our code: its model decodes end-of-text at once, so
    // each call is the 30 s encoder window plus one decoder step.
    if (!ensureModel(whisperModel, "/tests/support/models/make_whisper_model.py",
                     {"--real-tiny", "--ends-at-once"}) ||
        !ensureModel(parakeetModel, "/tests/support/models/make_parakeet_model.py",
                     {"--real-v3"})) {
        std::fprintf(stderr, "model generation failed\n");
        return 1;
    }
    work = fs::temp_directory_path() / ("tavren-speech-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    if (!run("espeak-ng",
             {"-w", QString::fromStdString((work / "speech5.wav").string()), kFiveSeconds}) ||
        !run("espeak-ng",
             {"-w", QString::fromStdString((work / "speech20.wav").string()), kTwentySeconds})) {
        std::fprintf(stderr, "espeak-ng failed\n");
        return 1;
    }
    int status = 0;
    for (const char* which : {"whisper", "parakeet"}) {
        if (!run(QCoreApplication::applicationFilePath(),
                 {"--runs", QString::number(runs), "--model-dir",
                  QString::fromStdString(modelDir.string()), "--engine", which,
                  QString::fromStdString(work.string())}))
            status = 1;
    }
    fs::remove_all(work);
    return status;
}
