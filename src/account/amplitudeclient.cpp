#include "account/amplitudeclient.h"

#include "core/analyticsevent.h"
#include "core/diagnosticlog.h"
#include "core/paths.h"
#include "core/serialexecutor.h"
#include "core/text.h"
#include "platform/httpclient.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tavren {
namespace {

const Logger& analyticsLog() {
    static const Logger logger("Analytics");
    return logger;
}

std::int64_t millisecondsSinceEpoch(WallTime time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

Status appendLine(const fs::path& file, const std::string& line) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Error::make("FileError", "openFailed", "The analytics queue could not be opened.");
    std::string_view rest = line;
    bool ok = true;
    while (!rest.empty()) {
        const auto written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(fd);
    if (!ok)
        return Error::make("FileError", "writeFailed", "The analytics queue could not be written.");
    return Status::success();
}

// The indices of events the service named as invalid in a 400 answer.
std::set<std::size_t> rejectedIndices(const nlohmann::json& answer) {
    std::set<std::size_t> indices;
    const auto collect = [&](const nlohmann::json& list) {
        if (!list.is_array())
            return;
        for (const auto& index : list) {
            if (index.is_number_unsigned() ||
                (index.is_number_integer() && index.get<long long>() >= 0))
                indices.insert(index.get<std::size_t>());
        }
    };
    for (const char* key : {"events_with_invalid_fields", "events_with_missing_fields"}) {
        if (answer.contains(key) && answer[key].is_object()) {
            for (const auto& [field, list] : answer[key].items())
                collect(list);
        }
    }
    if (answer.contains("silenced_events"))
        collect(answer["silenced_events"]);
    return indices;
}

} // namespace

AmplitudeServerZone amplitudeServerZone(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper == "EU" ? AmplitudeServerZone::eu : AmplitudeServerZone::us;
}

std::string amplitudeEndpoint(AmplitudeServerZone zone) {
    return zone == AmplitudeServerZone::eu ? "https://api.eu.amplitude.com/2/httpapi"
                                           : "https://api2.amplitude.com/2/httpapi";
}

AmplitudeClient::AmplitudeClient(AmplitudeClientOptions options, HttpClient& http,
                                 const Clock& clock, Scheduler* scheduler)
    : m_options(std::move(options)), m_http(http), m_clock(clock) {
    if (m_options.endpoint.empty())
        m_options.endpoint = amplitudeEndpoint(m_options.serverZone);
    m_options.flushQueueSize = std::max(1, m_options.flushQueueSize);
    m_options.maxEventsPerRequest = std::max(1, m_options.maxEventsPerRequest);
    m_sessionId = millisecondsSinceEpoch(m_clock.now());
    if (scheduler == nullptr) {
        m_ownExecutor = std::make_unique<SerialExecutor>("app.tavren.analytics.amplitude");
        m_scheduler = m_ownExecutor.get();
    } else {
        m_scheduler = scheduler;
    }
    // Events left by an earlier run go out soon, not only when new ones arrive.
    post([this] {
        if (!m_queue.empty())
            scheduleUpload(m_options.flushIntervalSeconds);
    });
}

AmplitudeClient::~AmplitudeClient() {
    m_shuttingDown->store(true);
    // Queued jobs and timers see the flag and do nothing; the request in flight ends at once.
    std::lock_guard lock(m_stopMutex);
    m_inflight.request_stop();
}

void AmplitudeClient::post(std::function<void()> job) {
    m_scheduler->post([this, stopped = m_shuttingDown, job = std::move(job)] {
        if (stopped->load())
            return;
        load();
        job();
    });
}

fs::path AmplitudeClient::queueFile() const {
    return m_options.storageDir / "amplitude-queue.jsonl";
}
fs::path AmplitudeClient::deviceFile() const {
    return m_options.storageDir / "amplitude-device-id";
}

void AmplitudeClient::load() {
    if (m_loaded)
        return;
    m_loaded = true;
    if (auto status = Paths::ensurePrivateDir(m_options.storageDir); !status)
        analyticsLog().error("analytics storage unavailable reason=" +
                             status.error().analyticsReason());

    if (auto stored = readWholeFile(deviceFile()))
        m_deviceId = normalizedUuid(trimmed(*stored)).value_or("");
    if (m_deviceId.empty()) {
        m_deviceId = makeUuid();
        if (auto status = writeFileAtomically(deviceFile(), m_deviceId + "\n"); !status)
            analyticsLog().error("analytics device id not stored reason=" +
                                 status.error().analyticsReason());
    }

    auto text = readWholeFile(queueFile());
    if (!text)
        return;
    std::size_t skipped = 0;
    std::size_t start = 0;
    while (start < text->size()) {
        auto end = text->find('\n', start);
        if (end == std::string::npos)
            end = text->size();
        const std::string_view line(text->data() + start, end - start);
        start = end + 1;
        if (trimmed(line).empty())
            continue;
        auto event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_object() && event.contains("event_type"))
            m_queue.push_back(std::move(event));
        else
            ++skipped;
    }
    // A torn last line (a crash mid-append) or a damaged line: write the queue back cleanly, so
    // the next append starts on a line of its own.
    if (skipped > 0 || (!text->empty() && text->back() != '\n')) {
        analyticsLog().notice(concat("analytics queue repaired skipped=", skipped));
        persistQueue();
    }
    if (m_queue.size() > m_options.maxQueuedEvents) {
        m_queue.erase(m_queue.begin(),
                      m_queue.begin() +
                          static_cast<std::ptrdiff_t>(m_queue.size() - m_options.maxQueuedEvents));
        persistQueue();
    }
}

void AmplitudeClient::persistQueue() {
    std::string data;
    for (const auto& event : m_queue)
        data += event.dump() + "\n";
    if (auto status = writeFileAtomically(queueFile(), data); !status)
        analyticsLog().error("analytics queue not stored reason=" +
                             status.error().analyticsReason());
}

nlohmann::json AmplitudeClient::baseEvent(std::string eventType, std::int64_t time) {
    nlohmann::json event = {
        {"event_type", std::move(eventType)},
        {"device_id", m_deviceId},
        {"time", time},
        {"session_id", m_sessionId},
        {"insert_id", makeUuid()},
        {"platform", "Linux"},
        {"os_name", "Linux"},
        {"library", "tavren-http/1"},
    };
    if (m_userId)
        event["user_id"] = *m_userId;
    return event;
}

void AmplitudeClient::enqueue(nlohmann::json event) {
    const auto line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    m_queue.push_back(std::move(event));
    if (m_queue.size() > m_options.maxQueuedEvents) {
        m_queue.pop_front();
        persistQueue();
    } else if (auto status = appendLine(queueFile(), line); !status) {
        analyticsLog().error("analytics queue not stored reason=" +
                             status.error().analyticsReason());
    }
    if (m_failures > m_options.maxRetries)
        m_failures = 0; // retries were exhausted: a new event starts a new round
    if (m_failures > 0)
        return; // a back-off timer is armed
    if (static_cast<int>(m_queue.size()) >= m_options.flushQueueSize)
        scheduleUpload(0);
    else
        scheduleUpload(m_options.flushIntervalSeconds);
}

void AmplitudeClient::scheduleUpload(double delaySeconds) {
    const double due = m_clock.uptime() + delaySeconds;
    if (m_timer.isValid() && !m_timer.isCancelled() && m_timerDue >= 0 && m_timerDue <= due)
        return; // an earlier upload is already planned
    m_timer.cancel();
    m_timerDue = due;
    m_timer = m_scheduler->postAfter(delaySeconds, [this, stopped = m_shuttingDown] {
        if (stopped->load())
            return;
        m_timerDue = -1;
        m_timer = TaskHandle();
        if (!upload(m_options.requestTimeoutSeconds))
            afterFailure();
    });
}

void AmplitudeClient::afterFailure() {
    ++m_failures;
    if (m_failures > m_options.maxRetries) {
        analyticsLog().notice(concat("analytics upload paused queued=", m_queue.size()));
        return;
    }
    const double delay = std::min(m_options.maxBackoffSeconds,
                                  m_options.retryBaseSeconds * double(1 << (m_failures - 1)));
    scheduleUpload(delay);
}

bool AmplitudeClient::upload(double timeoutSeconds) {
    std::size_t batchLimit = static_cast<std::size_t>(m_options.maxEventsPerRequest);
    while (!m_queue.empty()) {
        std::stop_token stop;
        {
            std::lock_guard lock(m_stopMutex);
            if (m_shuttingDown->load())
                return false;
            m_inflight = std::stop_source();
            stop = m_inflight.get_token();
        }
        const std::size_t count = std::min(batchLimit, m_queue.size());
        nlohmann::json events = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i)
            events.push_back(m_queue[i]);
        const nlohmann::json payload = {{"api_key", m_options.apiKey}, {"events", events}};

        HttpRequest request;
        request.method = "POST";
        request.url = m_options.endpoint;
        request.headers = {{"Content-Type", "application/json"}, {"Accept", "*/*"}};
        request.body = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        request.timeoutSeconds = std::max(0.1, timeoutSeconds);
        request.connectTimeoutSeconds = std::min(request.timeoutSeconds, 10.0);
        request.followRedirects = false;
        auto result = m_http.perform(request, stop);

        const auto dropFront = [&](const std::set<std::size_t>& drop, std::size_t n) {
            std::deque<nlohmann::json> kept;
            for (std::size_t i = 0; i < m_queue.size(); ++i) {
                if (i >= n || drop.count(i) == 0)
                    kept.push_back(std::move(m_queue[i]));
            }
            m_queue = std::move(kept);
            persistQueue();
        };
        const auto all = [&] {
            std::set<std::size_t> indices;
            for (std::size_t i = 0; i < count; ++i)
                indices.insert(i);
            return indices;
        };

        if (!result) {
            if (!result.error().isCancellation())
                analyticsLog().notice("analytics upload failed reason=" + result.error().message);
            return false;
        }
        const int status = result->status;
        if (status >= 200 && status < 300) {
            dropFront(all(), count);
            m_failures = 0;
            analyticsLog().info(concat("analytics upload succeeded events=", count));
            continue;
        }
        if (status == 413 && count > 1) {
            batchLimit = std::max<std::size_t>(1, count / 2);
            continue;
        }
        if (status == 400 || status == 413) {
            const auto answer = nlohmann::json::parse(result->body, nullptr, false);
            const std::string error =
                answer.is_object() && answer.contains("error") && answer["error"].is_string()
                    ? answer["error"].get<std::string>()
                    : std::string();
            // A wrong key is a configuration fault: the events are fine and wait for a fix.
            const bool keyMissing = answer.is_object() && answer.contains("missing_field") &&
                                    answer["missing_field"] == "api_key";
            if (keyMissing || error.find("API key") != std::string::npos) {
                analyticsLog().error("analytics upload refused reason=invalid_api_key");
                return false;
            }
            auto rejected = status == 400 ? rejectedIndices(answer) : std::set<std::size_t>();
            // Without a list of culprits the whole batch can never succeed: drop it rather than
            // block every later event behind it.
            if (rejected.empty())
                rejected = all();
            analyticsLog().error(
                concat("analytics upload rejected status=", status, " dropped=", rejected.size()));
            dropFront(rejected, count);
            continue;
        }
        analyticsLog().notice(concat("analytics upload failed status=", status));
        return false;
    }
    return true;
}

void AmplitudeClient::setUserId(std::optional<std::string> userId) {
    post([this, userId = std::move(userId)] { m_userId = userId; });
}

void AmplitudeClient::identify(const AnalyticsProperties& userProperties) {
    post([this, properties = toJson(userProperties), time = millisecondsSinceEpoch(m_clock.now())] {
        auto event = baseEvent("$identify", time);
        event["user_properties"] = {{"$set", properties}};
        enqueue(std::move(event));
    });
}

void AmplitudeClient::track(std::string eventType, const AnalyticsProperties& eventProperties) {
    // Stamped now: an upload in progress may hold the executor for a while.
    post([this, eventType = std::move(eventType), properties = toJson(eventProperties),
          time = millisecondsSinceEpoch(m_clock.now())] {
        auto event = baseEvent(eventType, time);
        event["event_properties"] = properties;
        enqueue(std::move(event));
    });
}

void AmplitudeClient::reset() {
    post([this] {
        m_userId.reset();
        m_deviceId = makeUuid();
        if (auto status = writeFileAtomically(deviceFile(), m_deviceId + "\n"); !status)
            analyticsLog().error("analytics device id not stored reason=" +
                                 status.error().analyticsReason());
    });
}

void AmplitudeClient::uploadNow() {
    post([this] {
        m_timer.cancel();
        m_timerDue = -1;
        if (!upload(m_options.requestTimeoutSeconds))
            afterFailure();
    });
}

void AmplitudeClient::flush(std::chrono::milliseconds bound) {
    using SteadyClock = std::chrono::steady_clock;
    const auto deadline = SteadyClock::now() + bound;
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    post([this, done, deadline] {
        const double remaining =
            std::chrono::duration<double>(deadline - SteadyClock::now()).count();
        if (remaining > 0.05 && !m_queue.empty()) {
            m_timer.cancel();
            m_timerDue = -1;
            if (!upload(remaining))
                afterFailure();
        }
        done->set_value();
    });
    if (finished.wait_until(deadline) == std::future_status::ready)
        return;
    // Out of time: stop what is in flight. Its events stay in the queue file.
    std::lock_guard lock(m_stopMutex);
    m_inflight.request_stop();
    analyticsLog().notice("analytics flush timed out");
}

std::size_t AmplitudeClient::queuedCountForTesting() const {
    return m_queue.size();
}

std::string AmplitudeClient::deviceIdForTesting() const {
    return m_deviceId;
}

} // namespace tavren
