#include "engine/speech/hubdownloader.h"

#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"
#include "engine/speech/speechmodelcatalog.h"

#include <QCryptographicHash>
#include <QFile>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace tavren {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kMaxFileSize = std::int64_t{64} << 30;

Error downloadError(std::string code, std::string description) {
    return Error::make("ModelDownloadError", std::move(code), std::move(description));
}

Error simpleError(std::string code, std::string_view key) {
    return downloadError(std::move(code), L10n::localizedString(key));
}

Error statusError(int status) {
    if (status == 404)
        return simpleError("notFound", "download.error.notFound");
    return downloadError("httpStatus", L10n::formattedString("download.error.httpStatus",
                                                             {std::to_string(status) + " " +
                                                              httpStatusText(status)}));
}

Error transferError(const HttpError& error) {
    if (error.kind == HttpErrorKind::Stalled)
        return simpleError("stalled", "download.error.stalled");
    return downloadError("network",
                         L10n::formattedString("download.error.network", {error.message}));
}

Error writeError(int error) {
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
        return simpleError("diskFull", "download.error.diskFull");
    return downloadError(
        "writeFailed", L10n::formattedString("download.error.writeFailed", {std::strerror(error)}));
}

// A file name from the model description, used as one path component: no folders, no way out.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool isSha256(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::int64_t fileSize(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

// "bytes 100-199/200" -> 100; -1 when absent or malformed.
std::int64_t contentRangeStart(const std::string& header) {
    if (header.rfind("bytes ", 0) != 0)
        return -1;
    char* end = nullptr;
    const long long start = std::strtoll(header.c_str() + 6, &end, 10);
    return (end != nullptr && *end == '-' && start >= 0) ? start : -1;
}

// An exclusive advisory lock on a file, held for the life of the object. The file goes with
// the lock, so nothing stays behind once the download has ended.
class FolderLock {
public:
    explicit FolderLock(fs::path file) : m_file(std::move(file)) {
        for (int tries = 0; tries < 5; ++tries) {
            const int fd = ::open(m_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                return;
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                return;
            }
            // The holder before us removes the file before it lets go: a lock taken on a file
            // that is no longer at the path guards nothing, so take the one there now.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(m_file.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                m_fd = fd;
                return;
            }
            ::close(fd);
        }
    }
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool isLocked() const { return m_fd >= 0; }
    void release() {
        if (m_fd < 0)
            return;
        ::unlink(m_file.c_str());
        ::close(m_fd); // releases the lock
        m_fd = -1;
    }

private:
    fs::path m_file;
    int m_fd = -1;
};

bool isEmptyFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && fs::is_empty(path, ec) && !ec;
}

// After a failure: an empty ".part" holds nothing to resume, and a model folder left empty
// would read as a model that is there.
void tidyAfterFailure(const fs::path& folder, const std::vector<std::string>& files) {
    std::error_code ec;
    for (const auto& name : files) {
        const fs::path part = folder / (name + ".part");
        if (fs::is_regular_file(part, ec) && fs::file_size(part, ec) == 0 && !ec)
            fs::remove(part, ec);
    }
    if (isEmptyFolder(folder))
        fs::remove(folder, ec);
}

bool pauseUnlessStopped(double seconds, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; });
    return !stop.stop_requested();
}

// The bytes of one attempt over time: too slow when a whole window has passed and the last
// window brought fewer bytes than the minimum rate asks for.
class RateWindow {
public:
    RateWindow(double windowSeconds, double minimumBytesPerSecond, double start)
        : m_window(windowSeconds), m_minimumBytes(windowSeconds * minimumBytesPerSecond),
          m_start(start) {
        m_samples.emplace_back(start, 0);
    }

    bool isTooSlow(double now, std::int64_t received) {
        if (m_window <= 0 || m_minimumBytes <= 0)
            return false;
        // One sample a second is fine enough, and keeps a fast transfer's list short.
        if (now - m_samples.back().first >= 1)
            m_samples.emplace_back(now, received);
        if (now - m_start < m_window)
            return false;
        // Keep the last sample at or before the window's start as its base.
        while (m_samples.size() >= 2 && m_samples[1].first <= now - m_window)
            m_samples.pop_front();
        return static_cast<double>(received - m_samples.front().second) < m_minimumBytes;
    }

private:
    double m_window;
    double m_minimumBytes;
    double m_start;
    std::deque<std::pair<double, std::int64_t>> m_samples;
};

std::string encodePath(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            static const char* hex = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

} // namespace

struct HubDownloader::Transfer {
    ProgressHandler handler;
    std::int64_t totalBytes = 0;
    std::int64_t finishedBytes = 0; // of the files already complete
    int filesCompleted = 0;
    int filesTotal = 0;
    int lastPermille = -1;
    int lastFilesCompleted = -1;

    void report(std::int64_t currentFileBytes) {
        if (!handler || totalBytes <= 0)
            return;
        const double fraction = std::clamp(
            static_cast<double>(finishedBytes + currentFileBytes) / totalBytes, 0.0, 1.0);
        const int permille = static_cast<int>(fraction * 1000);
        if (permille == lastPermille && filesCompleted == lastFilesCompleted)
            return;
        lastPermille = permille;
        lastFilesCompleted = filesCompleted;
        handler({HubDownloadPhase::downloading, 0.5 * fraction, filesCompleted, filesTotal, {}});
    }
};

HubModelSpec HubModelSpec::of(DictationModelKind model) {
    const SpeechModelRow& row = speechModel(model);
    return {std::string(row.hubRepository),
            std::string(row.hubRevision),
            {std::string(row.modelFileName)},
            std::string(row.folderName)};
}

std::string HubDownloader::defaultBaseUrl() {
    const char* configured = std::getenv("TAVREN_HUB_URL");
    return configured != nullptr && *configured != '\0' ? configured : "https://huggingface.co";
}

HubDownloader::HubDownloader(HttpClient& http) : HubDownloader(http, Options{}) {}

HubDownloader::HubDownloader(HttpClient& http, Options options)
    : m_http(http), m_options(std::move(options)) {
    while (!m_options.baseUrl.empty() && m_options.baseUrl.back() == '/')
        m_options.baseUrl.pop_back();
    m_options.attempts = std::max(1, m_options.attempts);
    if (m_options.clock == nullptr)
        m_options.clock = &SystemClock::shared();
    if (!m_options.pause)
        m_options.pause = pauseUnlessStopped;
}

Result<std::vector<HubModelFile>> HubDownloader::listRepository(const HubModelSpec& spec,
                                                                std::stop_token stop) {
    HttpRequest request;
    request.url = m_options.baseUrl + "/api/models/" + encodePath(spec.repository) + "/tree/" +
                  encodePath(spec.revision);
    request.stallSeconds = m_options.stallSeconds;
    auto response = m_http.perform(request, stop);
    if (stop.stop_requested())
        return Error::cancellation();
    if (!response)
        return transferError(response.error());
    if (response->status != 200)
        return statusError(response->status);

    const auto listing = nlohmann::json::parse(response->body, nullptr, false);
    if (!listing.is_array())
        return simpleError("badListing", "download.error.badListing");
    std::vector<HubModelFile> files;
    for (const auto& name : spec.files) {
        const auto entry = std::find_if(listing.begin(), listing.end(), [&](const auto& item) {
            return item.is_object() && item.value("path", nlohmann::json()).is_string() &&
                   item["path"].template get<std::string>() == name;
        });
        if (entry == listing.end())
            return simpleError("fileMissing", "download.error.fileMissing");
        // Only LFS entries carry a sha256; a file that cannot be verified is not used.
        const auto lfs = entry->value("lfs", nlohmann::json());
        if (!lfs.is_object() || !lfs.value("oid", nlohmann::json()).is_string() ||
            !lfs.value("size", nlohmann::json()).is_number_integer())
            return simpleError("badListing", "download.error.badListing");
        HubModelFile file{name, lfs["size"].get<std::int64_t>(), lfs["oid"].get<std::string>()};
        std::transform(file.sha256.begin(), file.sha256.end(), file.sha256.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (file.size <= 0 || file.size > kMaxFileSize || !isSha256(file.sha256))
            return simpleError("badListing", "download.error.badListing");
        files.push_back(std::move(file));
    }
    return files;
}

Result<fs::path> HubDownloader::download(const HubModelSpec& spec, const fs::path& destination,
                                         std::stop_token stop, ProgressHandler progress) {
    if (!isPlainName(spec.folderName) ||
        !std::all_of(spec.files.begin(), spec.files.end(), isPlainName))
        return simpleError("badListing", "download.error.badListing");
    const fs::path folder = destination / spec.folderName;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return writeError(ec.value());
    FolderLock lock(destination / ("." + spec.folderName + ".lock"));
    if (!lock.isLocked())
        return simpleError("busy", "download.error.busy");

    auto done = downloadLocked(spec, folder, stop, std::move(progress));
    if (!done) {
        // Under the lock, so that no other download is writing the folder meanwhile.
        tidyAfterFailure(folder, spec.files);
        lock.release();
        if (isEmptyFolder(destination))
            fs::remove(destination, ec);
    }
    return done;
}

Result<fs::path> HubDownloader::downloadLocked(const HubModelSpec& spec, const fs::path& folder,
                                               std::stop_token stop, ProgressHandler progress) {
    std::error_code ec;
    if (progress)
        progress({HubDownloadPhase::listing, 0, 0, 0, {}});
    auto files = listRepository(spec, stop);
    if (!files)
        return files.error();

    Transfer transfer;
    transfer.handler = progress;
    transfer.filesTotal = static_cast<int>(files->size());
    for (const auto& file : *files)
        transfer.totalBytes += file.size;

    for (const auto& file : *files) {
        if (stop.stop_requested())
            return Error::cancellation();
        const fs::path target = folder / file.path;
        const fs::path part = folder / (file.path + ".part");
        // A complete file from an earlier run is kept when it still verifies.
        if (fileSize(target) == file.size) {
            auto verified = hasChecksum(target, file.sha256, stop);
            if (!verified)
                return verified.error();
            if (*verified) {
                transfer.finishedBytes += file.size;
                ++transfer.filesCompleted;
                transfer.report(0);
                continue;
            }
        }
        fs::remove(target, ec);

        // The bytes still missing must fit on the disk.
        const std::int64_t present = std::max<std::int64_t>(0, fileSize(part));
        const auto space = fs::space(folder, ec);
        if (!ec && static_cast<std::int64_t>(space.available) < file.size - present)
            return simpleError("diskFull", "download.error.diskFull");

        if (auto fetched = fetchFile(spec, file, part, transfer, stop); !fetched)
            return fetched.error();

        if (progress)
            progress({HubDownloadPhase::compiling,
                      0.5,
                      transfer.filesCompleted,
                      transfer.filesTotal,
                      {}});
        auto verified = hasChecksum(part, file.sha256, stop);
        if (!verified)
            return verified.error();
        if (!*verified) {
            // Damaged beyond resuming: the next attempt starts from scratch.
            fs::remove(part, ec);
            DiagnosticLog::transcription().error(
                concat("model download checksum mismatch file=", file.path));
            return simpleError("verificationFailed", "download.error.verificationFailed");
        }
        fs::rename(part, target, ec);
        if (ec)
            return writeError(ec.value());
        transfer.finishedBytes += file.size;
        ++transfer.filesCompleted;
        transfer.report(0);
    }
    return folder;
}

Status HubDownloader::fetchFile(const HubModelSpec& spec, const HubModelFile& file,
                                const fs::path& part, Transfer& transfer, std::stop_token stop) {
    const std::string url = m_options.baseUrl + "/" + encodePath(spec.repository) + "/resolve/" +
                            encodePath(spec.revision) + "/" + encodePath(file.path);
    Status last;
    for (int attempt = 0; attempt < m_options.attempts; ++attempt) {
        // A hub that fails at once is not asked again at once: each pause doubles the last.
        if (attempt > 0 &&
            !m_options.pause(m_options.retryPauseSeconds * std::ldexp(1.0, attempt - 1), stop))
            return Error::cancellation();
        bool retryable = false;
        last = fetchOnce(url, file, part, transfer, stop, retryable);
        if (last.ok() || !retryable)
            return last;
        DiagnosticLog::transcription().notice(concat(
            "model download attempt failed attempt=", attempt + 1, " reason=", last.error().code));
    }
    return last;
}

Status HubDownloader::fetchOnce(const std::string& url, const HubModelFile& file,
                                const fs::path& part, Transfer& transfer, std::stop_token stop,
                                bool& retryable) {
    retryable = false;
    std::int64_t have = std::max<std::int64_t>(0, fileSize(part));
    if (have > file.size) {
        fs::resize_file(part, 0);
        have = 0;
    }
    if (have == file.size)
        return {};

    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return writeError(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    std::int64_t written = have; // bytes of the file on disk
    std::int64_t received = 0;   // bytes of this answer
    int status = 0;
    int writeErrno = 0;
    bool restart = false;
    bool tooSlow = false;
    RateWindow rate(m_options.rateWindowSeconds, m_options.minimumBytesPerSecond,
                    m_options.clock->uptime());

    HttpRequest request;
    request.url = url;
    request.timeoutSeconds = 0; // large files: the stall limit guards the transfer instead
    request.stallSeconds = m_options.stallSeconds;
    if (have > 0)
        request.headers.emplace_back("Range", "bytes=" + std::to_string(have) + "-");
    request.onHead = [&](const HttpResponse& head) {
        status = head.status;
        if (status == 206 && contentRangeStart(head.header("content-range")) != have) {
            restart = true; // a part we did not ask for
            return false;
        }
        if (status == 200) {
            written = 0; // the whole file comes again
        } else if (status != 206) {
            return false;
        }
        if (::ftruncate(fd, written) != 0 || ::lseek(fd, written, SEEK_SET) < 0) {
            writeErrno = errno;
            return false;
        }
        return true;
    };
    request.onBody = [&](std::string_view chunk) {
        if (written + static_cast<std::int64_t>(chunk.size()) > file.size) {
            restart = true; // longer than the listing says
            return false;
        }
        const char* data = chunk.data();
        std::size_t left = chunk.size();
        while (left > 0) {
            const ssize_t n = ::write(fd, data, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                writeErrno = errno;
                return false;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        written += static_cast<std::int64_t>(chunk.size());
        received += static_cast<std::int64_t>(chunk.size());
        transfer.report(written);
        if (rate.isTooSlow(m_options.clock->uptime(), received)) {
            tooSlow = true;
            return false;
        }
        return true;
    };

    auto response = m_http.perform(request, stop);
    if (stop.stop_requested())
        return Error::cancellation();
    if (writeErrno != 0)
        return writeError(writeErrno);
    if (tooSlow) {
        // What arrived stays in the part for the next attempt to resume from.
        retryable = true;
        return simpleError("stalled", "download.error.stalled");
    }
    if (restart) {
        if (::ftruncate(fd, 0) != 0)
            return writeError(errno);
        retryable = true;
        return simpleError("incomplete", "download.error.incomplete");
    }
    if (status == 416) {
        // Our part is as long as the file or longer than the server's copy: start over.
        if (::ftruncate(fd, 0) != 0)
            return writeError(errno);
        retryable = true;
        return simpleError("incomplete", "download.error.incomplete");
    }
    if (status != 0 && status != 200 && status != 206)
        return statusError(status);
    if (!response) {
        retryable = response.error().kind != HttpErrorKind::InvalidUrl &&
                    response.error().kind != HttpErrorKind::InsecureUrl;
        return transferError(response.error());
    }
    if (::fsync(fd) != 0)
        return writeError(errno);
    if (written != file.size) {
        retryable = true; // a short body: resume from what arrived
        return simpleError("incomplete", "download.error.incomplete");
    }
    return {};
}

Result<bool> HubDownloader::hasChecksum(const fs::path& path, const std::string& sha256,
                                        std::stop_token stop) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return simpleError("writeFailed", "download.error.unreadable");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        if (stop.stop_requested())
            return Error::cancellation();
        const QByteArray block = file.read(1 << 20);
        if (block.isEmpty() && file.error() != QFileDevice::NoError)
            return simpleError("writeFailed", "download.error.unreadable");
        hash.addData(block);
    }
    return hash.result().toHex().toStdString() == sha256;
}

} // namespace tavren
