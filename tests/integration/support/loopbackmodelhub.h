#pragma once

#include "support/loopbackserver.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tavren::test {

// A model hub on a loopback port (for TAVREN_HUB_URL) that lists the Parakeet model's pinned
// revision with one file, `parakeetModel`, and serves it with ranges. How the file is answered
// is read at each request: whole, broken off half way, held half way until release(), or
// trickling until the hub stops (so that a run can be ended in the middle of the transfer).
// On request it offers a Whisper model too.
class LoopbackModelHub {
public:
    enum class Mode { whole, breakHalfWay, holdHalfWay, trickle };

    explicit LoopbackModelHub(const std::filesystem::path& parakeetModel);
    // Releases held answers and stops the server.
    ~LoopbackModelHub();
    LoopbackModelHub(const LoopbackModelHub&) = delete;
    LoopbackModelHub& operator=(const LoopbackModelHub&) = delete;

    std::string baseUrl() const { return server.baseUrl(); }
    void setMode(Mode mode) { m_mode = mode; }
    // Lets answers held half way go on; they stay released.
    void release();

    // Also offers `whisperModel` as the Whisper model; while `refuseWhisper` holds, its file
    // answers 404.
    void offerWhisper(const std::filesystem::path& whisperModel);

    // Every request for the Parakeet file, in order.
    std::vector<RecordedRequest> fileRequests() const;
    // The first byte each GET of the Parakeet file asked from (0 without a range).
    std::vector<std::size_t> fileStarts() const;

    std::string body;
    std::string whisperBody;
    std::atomic<bool> refuseWhisper{false};
    // Bytes of the Parakeet file sent so far, over every answer.
    std::atomic<std::size_t> sent{0};
    LoopbackServer server;

private:
    bool waitForRelease();

    std::string m_filePath;
    std::atomic<Mode> m_mode{Mode::whole};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

} // namespace tavren::test
