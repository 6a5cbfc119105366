#pragma once

#include "engine/speech/hubdownloader.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// How a model download's reports become the figure and text the models page shows. The figure
// never goes back: 0 to 0.72 follows the downloaded bytes, 0.72 to 0.93 the preparing steps.
struct DictationModelDownloadProgress {
    static constexpr double kDownloadShare = 0.72;

    // The named preparing steps in the order they come, each with the figure it shows.
    static const std::vector<std::string>& compileModelNames();

    // The figure for a report: at least `lower` (what is already shown or was restored),
    // clamped to 0...1.
    static double normalized(const HubDownloadProgress& report, double lower);
    // The localised text for a report.
    static std::string message(const HubDownloadProgress& report);
    // "listing", "downloading" or "compiling", for the log.
    static std::string_view phaseName(HubDownloadPhase phase);
    // The share a download restarts from when some of `requiredFiles` are already complete in
    // `folder`: their number times 0.72 over their count, so a full set gives 0.72, never more.
    static double onDisk(const std::filesystem::path& folder,
                         const std::vector<std::string>& requiredFiles);
};

// The model download that is running, if any. The download blocks a worker until it ends;
// destroying the run (the model going away at quit) asks it to stop, so that the worker can be
// joined without waiting for the transfer, and marks its owner gone, so that the worker reports
// the end itself. Main thread, except `ownerGone`, which the worker reads.
class DictationModelDownloadRun {
public:
    DictationModelDownloadRun() = default;
    ~DictationModelDownloadRun();
    DictationModelDownloadRun(const DictationModelDownloadRun&) = delete;
    DictationModelDownloadRun& operator=(const DictationModelDownloadRun&) = delete;

    // Starts a new run; returns its id.
    std::uint64_t begin();
    void end();
    bool isRunning() const { return m_running; }
    bool isCurrent(std::uint64_t id) const { return m_running && id == m_id; }
    std::stop_token stopToken() const { return m_stop.get_token(); }
    // Set once the run (and the model that owns it) is gone.
    std::shared_ptr<const std::atomic<bool>> ownerGone() const { return m_ownerGone; }

    // The user stopped it: asks the download to stop and ends the run now; its late end is
    // not current any more.
    void cancel();
    // Asks the running download to stop; it still reports its end. A deletion that must wait
    // for that end is remembered here.
    void abortForDeletion();
    bool deletionAwaitsEnd() const { return m_deletionAwaitsEnd; }

private:
    std::uint64_t m_id = 0;
    bool m_running = false;
    bool m_deletionAwaitsEnd = false;
    std::stop_source m_stop;
    std::shared_ptr<std::atomic<bool>> m_ownerGone = std::make_shared<std::atomic<bool>>(false);
};

} // namespace tavren
