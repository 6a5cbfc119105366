// A history page read touches only the blocks at the end of the file: its cost should follow
// offset + limit and stay flat as the file grows. Compare the rows of one run.
#include "core/defaultsstore.h"
#include "core/dictationhistorystore.h"
#include "core/text.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tavren;

namespace {

fs::path historyFile(int entries) {
    const fs::path file =
        fs::temp_directory_path() / ("tavren-history-bench-" + std::to_string(entries) + ".jsonl");
    if (fs::exists(file))
        return file;
    std::ofstream out(file, std::ios::binary);
    DictationHistoryEntry entry;
    entry.targetAppName = "Editor";
    entry.createdAt = WallTime(std::chrono::seconds(1'800'000'000));
    for (int i = 0; i < entries; ++i) {
        entry.id = makeUuid();
        entry.originalText = "A dictated sentence of a typical length, number " + std::to_string(i);
        entry.finalText = entry.originalText;
        out << encodeHistoryLine(entry) << '\n';
    }
    return file;
}

// Arguments: entries in the file, page offset.
void loadPage(benchmark::State& state) {
    MemoryDefaultsStore defaults;
    DictationHistoryStore store(historyFile(int(state.range(0))), defaults);
    for (auto _ : state) {
        auto page = store.loadPageAndWait(int(state.range(1)), 25);
        benchmark::DoNotOptimize(page);
    }
}

} // namespace

BENCHMARK(loadPage)
    ->Args({1'000, 0})
    ->Args({100'000, 0})
    ->Args({100'000, 1'000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
