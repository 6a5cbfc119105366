// The speech engine on its own, as the yardstick beside the running application: loads one model
// straight through whisper.cpp, transcribes 16 kHz mono float samples with the settings our
// engines use, and reports its times and its memory. Nothing of ours is linked in, so its
// footprint is the engine's own.
//
//   rawengine_probe --engine whisper|parakeet --model FILE --threads N [--runs N]
//                   [--worker-thread] [SAMPLES.f32...]
//
// Each SAMPLES file holds raw little-endian float samples; without files on the command line
// their paths come from stdin, one a line. Output, one line each:
//   memory_before_load rss_kb=.. pss_kb=..
//   memory_after_first rss_kb=.. pss_kb=..      (loaded and one transcription done)
//   file=<path> samples=<n> ms=<median of runs> chars=<length of the text>
//   memory_at_end rss_kb=.. pss_kb=..
// The first file is transcribed once untimed first (warm), then every file `runs` times.
#include "procstats.h"
#include "rawengine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using tavren::bench::rawParakeetCall;
using tavren::bench::rawWhisperCall;
using tavren::bench::Transcribe;

void quiet(ggml_log_level, const char*, void*) {}

std::vector<float> readSamples(const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<float> samples(bytes / sizeof(float));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
    return samples;
}

void printMemory(const char* label) {
    const auto memory = tavren::bench::memoryOf(::getpid());
    std::printf("%s rss_kb=%lld pss_kb=%lld\n", label,
                static_cast<long long>(memory ? memory->rssKb : 0),
                static_cast<long long>(memory ? memory->pssKb : 0));
    std::fflush(stdout);
}

double milliseconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

int main(int argc, char** argv) {
    std::string engine;
    std::string model;
    int threads = 0;
    int runs = 3;
    bool worker = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--engine" && i + 1 < argc)
            engine = argv[++i];
        else if (arg == "--model" && i + 1 < argc)
            model = argv[++i];
        else if (arg == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (arg == "--worker-thread")
            worker = true;
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            files.push_back(arg);
    }
    if ((engine != "whisper" && engine != "parakeet") || model.empty() || threads < 1) {
        std::fprintf(stderr,
                     "usage: %s --engine whisper|parakeet --model FILE --threads N "
                     "[--runs N] [SAMPLES.f32...]\n",
                     argv[0]);
        return 2;
    }
    whisper_log_set(quiet, nullptr);
    parakeet_log_set(quiet, nullptr);

    printMemory("memory_before_load");
    const Transcribe direct =
        engine == "whisper" ? rawWhisperCall(model, threads) : rawParakeetCall(model, threads);
    // --worker-thread: each call on a thread of its own, as an application's worker would make it.
    const Transcribe transcribe = !worker || !direct ? direct : [&](const std::vector<float>& s) {
        std::string text;
        std::thread([&] { text = direct(s); }).join();
        return text;
    };
    if (!direct) {
        std::fprintf(stderr, "the model did not load: %s\n", model.c_str());
        return 1;
    }
    // Files from the command line, else one path a line from stdin as the caller sends them,
    // so that a benchmark can interleave our calls with the application's.
    bool first = true;
    std::size_t next = 0;
    std::string file;
    const auto nextFile = [&] {
        if (!files.empty()) {
            if (next == files.size())
                return false;
            file = files[next++];
            return true;
        }
        return static_cast<bool>(std::getline(std::cin, file));
    };
    while (nextFile()) {
        const std::vector<float> samples = readSamples(file);
        if (samples.empty()) {
            std::printf("file=%s error=no-samples\n", file.c_str());
            std::fflush(stdout);
            continue;
        }
        if (first) {
            (void)transcribe(samples); // warm: the first call allocates its buffers
            printMemory("memory_after_first");
            first = false;
        }
        std::string text;
        std::vector<double> times;
        for (int run = 0; run < runs; ++run)
            times.push_back(milliseconds([&] { text = transcribe(samples); }));
        std::sort(times.begin(), times.end());
        std::printf("file=%s samples=%zu ms=%.1f chars=%zu\n", file.c_str(), samples.size(),
                    times[times.size() / 2], text.size());
        std::fflush(stdout);
    }
    printMemory("memory_at_end");
    return 0;
}
