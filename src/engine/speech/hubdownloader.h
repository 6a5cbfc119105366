#pragma once

#include "core/result.h"
#include "core/settingsenums.h"
#include "platform/httpclient.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

class Clock;

// One file of a hub repository as the listing describes it.
struct HubModelFile {
    std::string path;
    std::int64_t size = 0;
    std::string sha256; // lower-case hex; from the LFS pointer
    bool operator==(const HubModelFile&) const = default;
};

// What to fetch: named files of a repository at a pinned revision, placed in `folderName`.
struct HubModelSpec {
    std::string repository;
    std::string revision;
    std::vector<std::string> files;
    std::string folderName;
    bool operator==(const HubModelSpec&) const = default;

    // The catalog row's model file from its hub repository at its revision, into its folder.
    static HubModelSpec of(DictationModelKind model);
};

enum class HubDownloadPhase { listing, downloading, compiling };

// A progress report. While downloading, `fractionCompleted` runs from 0 to 0.5 with the bytes
// (the second half belongs to preparing the model); the files count whole files done. The
// "compiling" phase reports the verification of the downloaded files, with an empty name.
struct HubDownloadProgress {
    HubDownloadPhase phase = HubDownloadPhase::listing;
    double fractionCompleted = 0;
    int filesCompleted = 0;
    int filesTotal = 0;
    std::string modelName;
    bool operator==(const HubDownloadProgress&) const = default;
};

// Downloads model files from the Hugging Face hub: lists the repository at the revision
// (sizes and sha256 from the listing), downloads each file into "<name>.part" with HTTP range
// resume (a 200 answer to a range request restarts the file), retries a stalled, cut or short
// transfer after a growing pause, verifies the sha256, and renames the file into place. An
// exclusive lock beside the model folder keeps two downloads (in this or another process) from
// writing one folder.
//
// A transfer stalls when no byte moves for `stallSeconds`, or when fewer than
// `minimumBytesPerSecond` on average arrive over a whole `rateWindowSeconds`: a trickle ends
// like a silence.
//
// Errors are "ModelDownloadError"s whose descriptions name no path or URL; a stop request on
// the token ends the download with a cancellation error. Whatever way it ends, a failed
// download leaves at most its non-empty ".part" file to resume: no lock file, and no folder it
// made that stayed empty.
class HubDownloader {
public:
    // Waits `seconds` unless `stop` is requested first; false when stopped.
    using Pause = std::function<bool(double seconds, std::stop_token stop)>;

    struct Options {
        std::string baseUrl = defaultBaseUrl();
        double stallSeconds = 30;
        int attempts = 3; // per file, for transfers that stall, break off or come up short
        double minimumBytesPerSecond = 10 * 1024;
        double rateWindowSeconds = 60;
        // The pause before the second attempt; each further one doubles it.
        double retryPauseSeconds = 2;
        // The time line of the rate window, and the pause between attempts: none for the
        // system's (tests pass a manual clock and a recording pause).
        const Clock* clock = nullptr;
        Pause pause;
    };

    // "https://huggingface.co", or the environment variable TAVREN_HUB_URL.
    static std::string defaultBaseUrl();

    explicit HubDownloader(HttpClient& http);
    HubDownloader(HttpClient& http, Options options);

    using ProgressHandler = std::function<void(const HubDownloadProgress&)>;

    // Blocking: call on a worker. Returns the model folder, <destination>/<folderName>.
    // Progress reports come on the calling thread, at most one per thousandth of the bytes.
    Result<std::filesystem::path> download(const HubModelSpec& spec,
                                           const std::filesystem::path& destination,
                                           std::stop_token stop, ProgressHandler progress = {});

    // The listing entries of the model's files, in the order the model lists them.
    Result<std::vector<HubModelFile>> listRepository(const HubModelSpec& spec,
                                                     std::stop_token stop);

private:
    struct Transfer;
    Result<std::filesystem::path> downloadLocked(const HubModelSpec& spec,
                                                 const std::filesystem::path& folder,
                                                 std::stop_token stop, ProgressHandler progress);
    Status fetchFile(const HubModelSpec& spec, const HubModelFile& file,
                     const std::filesystem::path& part, Transfer& transfer, std::stop_token stop);
    Status fetchOnce(const std::string& url, const HubModelFile& file,
                     const std::filesystem::path& part, Transfer& transfer, std::stop_token stop,
                     bool& retryable);
    Result<bool> hasChecksum(const std::filesystem::path& file, const std::string& sha256,
                             std::stop_token stop);

    HttpClient& m_http;
    Options m_options;
};

} // namespace tavren
