#include "core/dictationhistorystore.h"

#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/paths.h"
#include "core/serialexecutor.h"
#include "core/text.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavren {
namespace {

const Logger& historyLog() {
    static const Logger logger("DictationHistory");
    return logger;
}

// The sentence for the user: the system's reason where it tells the user what to mend (and
// two failures with the same sentence have the same cause), else the step that failed.
std::string_view descriptionKey(std::string_view stepKey, int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return l10nKey("history.error.diskFull");
    case EROFS:
        return l10nKey("history.error.readOnly");
    case EACCES:
    case EPERM:
        return l10nKey("history.error.noPermission");
    case EISDIR:
        return l10nKey("history.error.notAFile");
    default:
        return stepKey;
    }
}

Error historyError(std::string code, std::string_view stepKey, int err) {
    // The system's reason goes to the log; the description stays a sentence for the user.
    historyLog().error(
        concat("history file error code=", code, " errno=", err, " reason=", std::strerror(err)));
    return Error::make("DictationHistoryError", std::move(code),
                       L10n::localizedString(descriptionKey(stepKey, err)));
}

// Closes on every path; a failure to close is ignored.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool readFully(int fd, char* buffer, std::size_t size, off_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const auto got = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool writeFully(int fd, std::string_view data) {
    while (!data.empty()) {
        const auto written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

DictationHistoryStore::DictationHistoryStore(fs::path file, DefaultsStore& defaults,
                                             std::size_t readBlockSize, FileReplacer replaceFile)
    : m_file(std::move(file)), m_defaults(defaults),
      m_blockSize(std::max<std::size_t>(1, readBlockSize)), m_replaceFile(std::move(replaceFile)),
      m_executor(std::make_unique<SerialExecutor>("app.tavren.history")) {
    if (!m_replaceFile)
        m_replaceFile = [](const fs::path& path, std::string_view data) {
            return writeFileAtomically(path, data, 0600);
        };
}

// An entry saved as the application quits (its field answered while the quit waited) is
// written, not dropped with the queue.
DictationHistoryStore::~DictationHistoryStore() {
    m_executor->drain();
}

namespace {
std::atomic<DictationHistoryStore*> g_sharedStore{nullptr};
} // namespace

DictationHistoryStore* DictationHistoryStore::shared() {
    return g_sharedStore.load();
}

void DictationHistoryStore::setShared(DictationHistoryStore* store) {
    g_sharedStore.store(store);
}

fs::path DictationHistoryStore::defaultFile() {
    return Paths::dataDir() / "DictationHistory.jsonl";
}

// ---- asynchronous and blocking forms ----------------------------------------------------------

void DictationHistoryStore::append(DictationHistoryEntry entry, Scheduler& resultQueue,
                                   std::function<void(Status)> done) {
    m_executor->run<Status>(
        {}, [this, entry = std::move(entry)](std::stop_token) { return appendNow(entry); },
        resultQueue, std::move(done));
}

void DictationHistoryStore::loadPage(int offset, int limit, Scheduler& resultQueue,
                                     std::function<void(Result<DictationHistoryPage>)> done) {
    m_executor->run<Result<DictationHistoryPage>>(
        {}, [this, offset, limit](std::stop_token) { return loadPageNow(offset, limit); },
        resultQueue, std::move(done));
}

void DictationHistoryStore::pruneIfNeeded(WallTime now, Scheduler& resultQueue,
                                          std::function<void(Status)> done) {
    m_executor->run<Status>(
        {}, [this, now](std::stop_token) { return pruneIfNeededNow(now); }, resultQueue,
        std::move(done));
}

void DictationHistoryStore::save(DictationHistoryEntry entry, WallTime now, Scheduler& resultQueue,
                                 std::function<void(Status)> done) {
    m_executor->run<Status>(
        {}, [this, entry = std::move(entry), now](std::stop_token) { return saveNow(entry, now); },
        resultQueue, std::move(done));
}

template <typename R> R DictationHistoryStore::runAndWait(std::function<R()> work) {
    std::promise<R> promise;
    auto future = promise.get_future();
    m_executor->post([&] { promise.set_value(work()); });
    return future.get();
}

Status DictationHistoryStore::appendAndWait(const DictationHistoryEntry& entry) {
    return runAndWait<Status>([&] { return appendNow(entry); });
}

Result<DictationHistoryPage> DictationHistoryStore::loadPageAndWait(int offset, int limit) {
    return runAndWait<Result<DictationHistoryPage>>([&] { return loadPageNow(offset, limit); });
}

Status DictationHistoryStore::pruneIfNeededAndWait(WallTime now) {
    return runAndWait<Status>([&] { return pruneIfNeededNow(now); });
}

Status DictationHistoryStore::saveAndWait(const DictationHistoryEntry& entry, WallTime now) {
    return runAndWait<Status>([&] { return saveNow(entry, now); });
}

// ---- operations (on the executor) -------------------------------------------------------------

Status DictationHistoryStore::ensureParentDirectory() {
    if (auto status = Paths::ensurePrivateDir(m_file.parent_path()); !status) {
        historyLog().error("history folder unavailable reason=" + status.error().analyticsReason());
        return Error::make("DictationHistoryError", "folderUnavailable",
                           L10n::localizedString("history.error.folder"));
    }
    return Status::success();
}

Status DictationHistoryStore::appendNow(const DictationHistoryEntry& entry) {
    if (auto status = ensureParentDirectory(); !status)
        return status;
    std::string line = encodeHistoryLine(entry) + "\n";

    FileDescriptor file;
    // O_NONBLOCK and the type check: a FIFO or device at the name is refused, never waited on.
    file.fd = ::open(m_file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (file.fd < 0)
        return historyError("openFailed", "history.error.open", errno);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return historyError("readFailed", "history.error.read", errno);
    if (!S_ISREG(info.st_mode))
        return historyError("openFailed", "history.error.notAFile", EINVAL);
    if (info.st_size > 0) {
        char last = '\n';
        if (!readFully(file.fd, &last, 1, info.st_size - 1))
            return historyError("readFailed", "history.error.read", errno);
        // A torn last line would swallow this entry: end it first.
        if (last != '\n')
            line.insert(line.begin(), '\n');
    }
    if (!writeFully(file.fd, line))
        return historyError("writeFailed", "history.error.write", errno);
    return Status::success();
}

Result<std::vector<std::string>> DictationHistoryStore::readLinesFromEnd(int skip, int limit,
                                                                         bool& hasMore) {
    hasMore = false;
    std::vector<std::string> lines;
    FileDescriptor file;
    file.fd = ::open(m_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) {
        if (errno == ENOENT)
            return lines;
        return historyError("openFailed", "history.error.open", errno);
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0)
        return historyError("readFailed", "history.error.read", errno);
    if (!S_ISREG(info.st_mode))
        return historyError("openFailed", "history.error.notAFile", EINVAL);

    // One line past the page tells whether older lines remain.
    const auto wanted = static_cast<std::size_t>(limit) + 1;
    std::string carry;
    int skipped = 0;
    auto position = static_cast<std::size_t>(info.st_size);
    std::string block;
    while (lines.size() < wanted && position > 0) {
        const std::size_t size = std::min(position, m_blockSize);
        const std::size_t start = position - size;
        block.resize(size);
        if (!readFully(file.fd, block.data(), size, static_cast<off_t>(start)))
            return historyError("readFailed", "history.error.read", errno);
        block += carry;

        // Pieces between line feeds, walked from the end. The first piece of a block that does not
        // start the file may be the end of a line that begins earlier: it becomes the carry.
        std::size_t end = block.size();
        bool done = false;
        while (!done) {
            const auto feed = end == 0 ? std::string::npos : block.rfind('\n', end - 1);
            if (feed == std::string::npos) {
                if (start == 0) {
                    if (end > 0) {
                        if (skipped < skip)
                            ++skipped;
                        else
                            lines.emplace_back(block, 0, end);
                    }
                    carry.clear();
                } else {
                    carry.assign(block, 0, end);
                }
                break;
            }
            const std::size_t length = end - feed - 1;
            if (length > 0) {
                if (skipped < skip) {
                    ++skipped;
                } else {
                    lines.emplace_back(block, feed + 1, length);
                    done = lines.size() == wanted;
                }
            }
            end = feed;
        }
        position = start;
    }
    if (!lines.empty() && lines.size() == wanted) {
        hasMore = true;
        lines.pop_back();
    }
    return lines;
}

Result<DictationHistoryPage> DictationHistoryStore::loadPageNow(int offset, int limit) {
    DictationHistoryPage page;
    if (limit <= 0)
        return page;
    offset = std::max(0, offset);
    bool hasMore = false;
    auto lines = readLinesFromEnd(offset, limit, hasMore);
    if (!lines)
        return lines.error();
    page.linesConsumed = static_cast<int>(lines->size());
    page.hasMore = hasMore;
    page.fileRewrites = m_fileRewrites;
    std::set<std::string> ids;
    for (const auto& line : *lines) {
        auto entry = decodeHistoryLine(line);
        if (entry && ids.insert(entry->id).second)
            page.entries.push_back(std::move(*entry));
    }
    return page;
}

Status DictationHistoryStore::pruneIfNeededNow(WallTime now) {
    const auto last = m_defaults.dateValue(kLastCleanupKey);
    if (last && *last <= now &&
        std::chrono::duration<double>(now - *last).count() < kPruneIntervalSeconds)
        return Status::success();
    if (auto status = pruneNow(now); !status)
        return status;
    if (auto stored = m_defaults.setValue(kLastCleanupKey, now); !stored)
        historyLog().error("history cleanup date not stored reason=" +
                           stored.error().analyticsReason());
    return Status::success();
}

Status DictationHistoryStore::pruneNow(WallTime now) {
    std::error_code ec;
    if (!fs::exists(m_file, ec))
        return Status::success();
    auto text = readWholeFile(m_file);
    if (!text)
        return Error::make("DictationHistoryError", "readFailed",
                           L10n::localizedString("history.error.read"));
    const auto cutoff = now - std::chrono::seconds(static_cast<long long>(kRetentionSeconds));

    std::vector<DictationHistoryEntry> kept; // newest first, in file order
    std::size_t end = text->size();
    while (end > 0 && kept.size() < kMaximumEntries) {
        const auto feed = text->rfind('\n', end - 1);
        const std::size_t start = feed == std::string::npos ? 0 : feed + 1;
        if (end > start) {
            auto entry = decodeHistoryLine(std::string_view(*text).substr(start, end - start));
            if (entry && entry->createdAt >= cutoff)
                kept.push_back(std::move(*entry));
        }
        if (feed == std::string::npos)
            break;
        end = feed;
    }
    std::string data;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        data += encodeHistoryLine(*it) + "\n";
    if (auto status = ensureParentDirectory(); !status)
        return status;
    if (auto status = m_replaceFile(m_file, data); !status) {
        historyLog().error("history prune write failed reason=" + status.error().analyticsReason());
        return Error::make("DictationHistoryError", "writeFailed",
                           L10n::localizedString("history.error.write"));
    }
    ++m_fileRewrites;
    return Status::success();
}

Status DictationHistoryStore::saveNow(const DictationHistoryEntry& entry, WallTime now) {
    if (auto status = appendNow(entry); !status)
        return status;
    if (auto pruned = pruneIfNeededNow(now); !pruned)
        historyLog().error("history prune failed reason=" + pruned.error().analyticsReason());
    return Status::success();
}

} // namespace tavren
