// The History page on a long history: 2,000 entries, every tenth some 20,000 characters long.
// Prints the time from opening the page to the first page laid out, the time of each "load
// more" until the list holds all it may, and the memory the page and its list hold. Goals:
// first page < 100 ms, each further page < 50 ms (scripts/bench.sh runs it on two cores).
#include "app/appmodelservices.h"
#include "app/history/historymodel.h"
#include "core/clock.h"
#include "core/defaultsstore.h"
#include "core/dictationhistorystore.h"
#include "core/mainqueue.h"
#include "core/text.h"
#include "procstats.h"
#include "ui/history/historypage.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <vector>

using namespace tavren;

namespace {

class SilentAnalytics final : public AppAnalytics {
public:
    void track(AnalyticsEvent) override {}
    void identify(std::optional<std::string>, const AnalyticsInputs&) override {}
    void reset() override {}
    void flush() override {}
};

void writeHistory(const std::filesystem::path& file, int entries) {
    std::ofstream out(file, std::ios::binary);
    std::string longText;
    while (longText.size() < 20'000)
        longText += "A long dictation that keeps going, sentence after sentence. ";
    DictationHistoryEntry entry;
    entry.targetAppName = "Editor";
    for (int i = 0; i < entries; ++i) {
        entry.id = makeUuid();
        entry.createdAt = WallTime(std::chrono::seconds(1'800'000'000 + i));
        entry.originalText =
            i % 10 == 0 ? longText
                        : "A dictated sentence of a typical length, number " + std::to_string(i);
        entry.finalText = entry.originalText;
        out << encodeHistoryLine(entry) << '\n';
    }
}

// The main thread's own CPU time: on a busy machine the wall time mostly measures the others.
double mainThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Runs events until the load ends and the page has laid the new cards out.
void settle(HistoryModel& history) {
    while (history.historyIsLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
}

std::int64_t pssKb() {
    const auto memory = bench::memoryOf(getpid());
    return memory ? memory->pssKb : 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const std::filesystem::path file =
        std::filesystem::path(dir.path().toStdString()) / "DictationHistory.jsonl";
    writeHistory(file, 2'000);

    MemoryDefaultsStore defaults;
    DictationHistoryStore store(file, defaults);
    SystemClock clock;
    MainQueue mainQueue(&app);
    SilentAnalytics analytics;
    HistoryModel history(clock, mainQueue, analytics, &store, nullptr);
    const std::int64_t before = pssKb();

    // No settings area: the language and the flags do not change here.
    HistoryPage page(history, nullptr, HistoryPageEnvironment{&defaults, &mainQueue});
    page.resize(900, 700);
    auto start = std::chrono::steady_clock::now();
    page.show();
    settle(history);
    const double first = millisecondsSince(start);
    const int cores = QThread::idealThreadCount();
    std::printf("row\tHistory page: open to first page (2,000 entries)\t%d\t%.1f ms (%zu "
                "entries)\t< 100 ms\t%s\n",
                cores, first, history.historyEntries().size(), first < 100 ? "met" : "MISSED");

    std::vector<double> pages;
    std::vector<double> cpu;
    while (history.historyCanLoadMore()) {
        start = std::chrono::steady_clock::now();
        const double cpuStart = mainThreadCpuMs();
        page.loadMoreButton()->click();
        settle(history);
        pages.push_back(millisecondsSince(start));
        cpu.push_back(mainThreadCpuMs() - cpuStart);
    }
    if (!pages.empty()) {
        std::vector<double> sorted = pages;
        std::sort(sorted.begin(), sorted.end());
        std::sort(cpu.begin(), cpu.end());
        std::printf("row\tHistory page: each load more\t%d\tmedian %.1f ms, slowest %.1f ms "
                    "(%zu pages to %zu entries); main thread CPU median %.1f ms, most %.1f "
                    "ms\t< 50 ms\t%s\n",
                    cores, sorted[sorted.size() / 2], sorted.back(), pages.size(),
                    history.historyEntries().size(), cpu[cpu.size() / 2], cpu.back(),
                    sorted.back() < 50 ? "met" : "MISSED");
    }
    std::printf("row\tHistory page: memory of the page and its list\t%d\t%lld kB PSS\t-\t-\n",
                cores, static_cast<long long>(pssKb() - before));
    return 0;
}
