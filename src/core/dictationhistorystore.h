#pragma once

#include "core/dictationhistoryentry.h"
#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

class DefaultsStore;
class Scheduler;
class SerialExecutor;

// One page of history, newest first.
struct DictationHistoryPage {
    std::vector<DictationHistoryEntry> entries;
    // Non-empty lines this page read, undecodable ones included: the next page's offset is the
    // previous offset plus this, not plus the number of entries.
    int linesConsumed = 0;
    // Whether older lines remain before this page.
    bool hasMore = false;
    // How often this store had rewritten the file (pruned it) when the page was read. Line
    // offsets counted in one rewrite do not hold in the next: the pruned lines are gone.
    std::uint64_t fileRewrites = 0;

    bool operator==(const DictationHistoryPage&) const = default;
};

// The dictation history file: "DictationHistory.jsonl", one entry a line, oldest first. Appends,
// pages newest first by reading blocks backwards from the end (the cost follows offset + limit,
// not the file size), and prunes at most once a day to 30 days and 2,000 entries.
//
// Operations run one at a time, in call order, on the store's own executor. The asynchronous
// forms deliver their result on `resultQueue`; the ...AndWait forms block the caller (for worker
// threads and tests, never the main thread).
class DictationHistoryStore {
public:
    static constexpr std::size_t kReadBlockSize = 65536;
    static constexpr double kRetentionSeconds = 2'592'000; // 30 days
    static constexpr std::size_t kMaximumEntries = 2000;
    static constexpr double kPruneIntervalSeconds = 86'400;
    static constexpr const char* kLastCleanupKey = "tavren.history.lastCleanup.v1";

    // Replaces a file's contents in one step (default: writeFileAtomically, mode 0600).
    using FileReplacer = std::function<Status(const std::filesystem::path&, std::string_view)>;

    // `defaults` holds the last prune date and must outlive the store. Touches no file.
    DictationHistoryStore(std::filesystem::path file, DefaultsStore& defaults,
                          std::size_t readBlockSize = kReadBlockSize,
                          FileReplacer replaceFile = {});
    // Waits for the operations asked for before (an entry saved as the application quits).
    ~DictationHistoryStore();
    DictationHistoryStore(const DictationHistoryStore&) = delete;
    DictationHistoryStore& operator=(const DictationHistoryStore&) = delete;

    // <data folder>/DictationHistory.jsonl.
    static std::filesystem::path defaultFile();

    // The store on the default file, made by the composition root and installed here for its
    // users; nullptr until then and after the root removes it.
    static DictationHistoryStore* shared();
    static void setShared(DictationHistoryStore* store);
    const std::filesystem::path& file() const { return m_file; }

    // Writes one line at the end of the file (0600, in a 0700 folder). A last line left without
    // its line feed (a crash mid-write) gets one first, so the two lines stay apart.
    void append(DictationHistoryEntry entry, Scheduler& resultQueue,
                std::function<void(Status)> done);
    // Up to `limit` entries, newest first, after skipping the `offset` newest non-empty lines.
    // A missing file is an empty history. Undecodable lines are skipped but counted; an entry
    // whose id already appeared earlier in the page is dropped.
    void loadPage(int offset, int limit, Scheduler& resultQueue,
                  std::function<void(Result<DictationHistoryPage>)> done);
    // Prunes when the last prune is at least a day before `now`, or lies after `now` (a clock
    // that was set back must not stop pruning for good). Stores `now` after a successful prune.
    void pruneIfNeeded(WallTime now, Scheduler& resultQueue, std::function<void(Status)> done);
    // Appends, then prunes when due. The result is the append's: a prune failure after a saved
    // entry is logged, not reported as a failed save.
    void save(DictationHistoryEntry entry, WallTime now, Scheduler& resultQueue,
              std::function<void(Status)> done);

    Status appendAndWait(const DictationHistoryEntry& entry);
    Result<DictationHistoryPage> loadPageAndWait(int offset, int limit);
    Status pruneIfNeededAndWait(WallTime now);
    Status saveAndWait(const DictationHistoryEntry& entry, WallTime now);

private:
    Status appendNow(const DictationHistoryEntry& entry);
    Result<DictationHistoryPage> loadPageNow(int offset, int limit);
    Status pruneIfNeededNow(WallTime now);
    Status pruneNow(WallTime now);
    Status saveNow(const DictationHistoryEntry& entry, WallTime now);
    Status ensureParentDirectory();
    // The raw lines of a page, newest first, and whether older lines remain.
    Result<std::vector<std::string>> readLinesFromEnd(int skip, int limit, bool& hasMore);
    template <typename R> R runAndWait(std::function<R()> work);

    std::filesystem::path m_file;
    DefaultsStore& m_defaults;
    std::size_t m_blockSize;
    FileReplacer m_replaceFile;
    std::uint64_t m_fileRewrites = 0; // on the executor
    std::unique_ptr<SerialExecutor> m_executor;
};

} // namespace tavren
