#pragma once

#include "core/analyticsproperties.h"
#include "core/clock.h"
#include "core/scheduler.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace tavren {

class HttpClient;
class SerialExecutor;

enum class AmplitudeServerZone { us, eu };

// "EU" in any case is the EU zone; every other name, the US zone.
AmplitudeServerZone amplitudeServerZone(std::string_view name);
// The HTTP V2 endpoint of a zone.
std::string amplitudeEndpoint(AmplitudeServerZone zone);

struct AmplitudeClientOptions {
    std::string apiKey;
    AmplitudeServerZone serverZone = AmplitudeServerZone::us;
    std::string endpoint; // overrides the zone's endpoint when set (tests, proxies)
    // Holds the device id and the queue of unsent events. Created 0700 on first use.
    std::filesystem::path storageDir;

    int flushQueueSize = 30;          // upload once this many events wait
    double flushIntervalSeconds = 30; // ... or this long after the first waiting event
    int maxRetries = 6;               // consecutive failed uploads retried with back-off
    double retryBaseSeconds = 1;      // back-off: base, 2 x base, 4 x base, ...
    double maxBackoffSeconds = 60;
    int maxEventsPerRequest = 100;
    std::size_t maxQueuedEvents = 1000; // beyond this the oldest events are dropped
    double requestTimeoutSeconds = 15;
};

// Our client for Amplitude's HTTP V2 API. Events are stamped when tracked, appended to a queue
// file (one JSON object a line) and uploaded in batches; they leave the file only once the
// service has accepted them, so a quit, a crash or a service outage loses nothing. After
// `maxRetries` failed uploads in a row it stops retrying until the next event or flush.
//
// All work runs on the client's own serial executor (or the scheduler a test passes), so every
// public call returns at once, except flush(), which waits within its bound.
class AmplitudeClient {
public:
    // `http` must outlive the client. With `scheduler` null the client makes its own
    // SerialExecutor; a test passes a ManualScheduler and runs the jobs itself.
    AmplitudeClient(AmplitudeClientOptions options, HttpClient& http,
                    const Clock& clock = SystemClock::shared(), Scheduler* scheduler = nullptr);
    ~AmplitudeClient();
    AmplitudeClient(const AmplitudeClient&) = delete;
    AmplitudeClient& operator=(const AmplitudeClient&) = delete;

    // Absent clears the user id. Applies to the events tracked after it.
    void setUserId(std::optional<std::string> userId);
    // Sends the user properties as an "$identify" event ($set).
    void identify(const AnalyticsProperties& userProperties);
    void track(std::string eventType, const AnalyticsProperties& eventProperties);
    // Forgets the user and starts a new device id, so later events cannot be tied to the user.
    void reset();
    // Starts an upload of everything queued without waiting.
    void uploadNow();
    // Uploads everything queued and waits for the outcome, at most `bound`. An upload still
    // running at the bound is cancelled; its events stay queued for the next launch. Must not
    // be called from the client's own executor.
    void flush(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

    // For tests that run the jobs themselves (a manual scheduler): read between jobs only.
    std::size_t queuedCountForTesting() const;
    std::string deviceIdForTesting() const;

private:
    void post(std::function<void()> job);
    void load();
    void enqueue(nlohmann::json event);
    void persistQueue();
    void scheduleUpload(double delaySeconds);
    // Uploads batches until the queue is empty or one fails. Returns false on failure.
    bool upload(double timeoutSeconds);
    void afterFailure();
    nlohmann::json baseEvent(std::string eventType, std::int64_t time);
    std::filesystem::path queueFile() const;
    std::filesystem::path deviceFile() const;

    AmplitudeClientOptions m_options;
    HttpClient& m_http;
    const Clock& m_clock;

    // Executor state: touched only by jobs.
    bool m_loaded = false;
    std::deque<nlohmann::json> m_queue;
    std::string m_deviceId;
    std::optional<std::string> m_userId;
    std::int64_t m_sessionId = 0;
    TaskHandle m_timer;
    double m_timerDue = -1; // uptime of the armed timer
    int m_failures = 0;

    std::mutex m_stopMutex; // guards the in-flight request's stop source
    std::stop_source m_inflight;
    // Shared with queued jobs, which may outlive the client in a scheduler it does not own.
    std::shared_ptr<std::atomic<bool>> m_shuttingDown = std::make_shared<std::atomic<bool>>(false);

    std::unique_ptr<SerialExecutor> m_ownExecutor; // last: stops before the state goes
    Scheduler* m_scheduler = nullptr;
};

} // namespace tavren
