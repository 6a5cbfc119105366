#include "platform/pulse/pulseconnection.h"

#include "platform/pulse/pulseaudiobackend.h"

#include "core/diagnosticlog.h"
#include "core/text.h"

#include <utility>

namespace tavren {

namespace {
constexpr pa_usec_t kReconnectDelayUsec = 1'000'000;
} // namespace

Error pulseError(std::string code, std::string detail) {
    return Error::make("AudioBackendError", std::move(code), "PulseAudio: " + std::move(detail));
}

std::string pulseText(const char* value) {
    return value != nullptr ? value : "";
}

AudioSourceInfo sourceInfoFrom(const pa_source_info& info) {
    AudioSourceInfo source;
    source.name = pulseText(info.name);
    source.description = pulseText(info.description);
    source.index = info.index;
    source.channels = info.sample_spec.channels;
    source.sampleRate = info.sample_spec.rate;
    source.isBuiltIn = PulseAudioBackend::isBuiltInSource(
        pulseText(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR)),
        pulseText(pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS)));
    return source;
}

// A background read of the capture devices and the default one. Owned by the connection; its
// operations are cancelled before it goes, so no callback outlives it.
struct PulseConnection::SourceRead {
    PulseConnection* connection = nullptr;
    std::uint64_t events = 0; // the connection's event count when it began
    pa_operation* list = nullptr;
    pa_operation* server = nullptr;
    std::vector<AudioSourceInfo> sources;
    bool listDone = false;
    bool listComplete = false;
    bool serverDone = false;
    std::optional<std::string> defaultSource;
};

PulseConnection::PulseConnection() = default;

PulseConnection::~PulseConnection() {
    if (loop == nullptr)
        return;
    {
        PulseLoopLock lock(loop);
        listener = nullptr;
        cancelReconnect();
        dropContext();
    }
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
}

void PulseConnection::dropContext() {
    if (context == nullptr)
        return;
    cancelSourceRead();
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    outputQueryRunning = false;
    outputQueryAgain = false;
    sourceEventsSubscribed = false;
    forgetSources();
}

void PulseConnection::forgetSources() {
    ++sourceEvents;
    cachedSources.reset();
    cachedDefaultSource.reset();
}

void PulseConnection::sourcesChanged() {
    ++sourceEvents;
    if (cachedSources || cachedDefaultSource)
        readSourcesInBackground();
}

// Loop thread or a caller, with the lock held. One read at a time; an event during it makes
// another once it ends, so the kept list always follows the last event.
void PulseConnection::readSourcesInBackground() {
    if (sourceRead != nullptr || context == nullptr)
        return;
    auto read = std::make_unique<SourceRead>();
    read->connection = this;
    read->events = sourceEvents;
    read->list = pa_context_get_source_info_list(
        context,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* pending = static_cast<SourceRead*>(data);
            if (eol != 0) {
                pending->listComplete = eol > 0;
                pending->listDone = true;
                pending->connection->finishSourceRead(); // may delete `pending`
                return;
            }
            if (info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX)
                pending->sources.push_back(sourceInfoFrom(*info));
        },
        read.get());
    read->server = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* pending = static_cast<SourceRead*>(data);
            if (info != nullptr && info->default_source_name != nullptr &&
                *info->default_source_name != '\0')
                pending->defaultSource = info->default_source_name;
            pending->serverDone = true;
            pending->connection->finishSourceRead(); // may delete `pending`
        },
        read.get());
    sourceRead = std::move(read);
    if (sourceRead->list == nullptr || sourceRead->server == nullptr)
        cancelSourceRead(); // the kept list stays the answer
}

void PulseConnection::finishSourceRead() {
    if (sourceRead == nullptr || !sourceRead->listDone || !sourceRead->serverDone)
        return;
    const std::unique_ptr<SourceRead> read = std::move(sourceRead);
    pa_operation_unref(read->list);
    pa_operation_unref(read->server);
    // A read that failed (the server answered with an error, or not within libpulse's own
    // limit) leaves the last answer in place.
    if (read->events == sourceEvents && read->listComplete) {
        cachedSources = read->sources;
        cachedDefaultSource = read->defaultSource;
    }
    if (read->events != sourceEvents)
        readSourcesInBackground();
}

void PulseConnection::cancelSourceRead() {
    if (sourceRead == nullptr)
        return;
    for (pa_operation* operation : {sourceRead->list, sourceRead->server}) {
        if (operation == nullptr)
            continue;
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }
    sourceRead.reset();
}

bool PulseConnection::ensureSourceEvents() {
    if (sourceEventsSubscribed)
        return true;
    subscribe();
    return waitUntil([&] { return sourceEventsSubscribed; });
}

// With the lock held: waits for an operation; cancels it (no callback runs after) on timeout.
bool PulseConnection::finish(pa_operation* operation, const std::stop_token& stop) {
    if (operation == nullptr)
        return false;
    // Wakes the waiting caller when the operation ends. The lock is held, so it cannot end
    // before the callback is in place.
    pa_operation_set_state_callback(
        operation,
        [](pa_operation*, void* data) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(data), 0);
        },
        loop);
    const bool done =
        waitUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, stop);
    if (!done)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

// With the lock held: a ready context, connecting (again) when there is none or it broke.
bool PulseConnection::ensureContext(const std::stop_token& stop) {
    if (context != nullptr) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY)
            return true;
        if (PA_CONTEXT_IS_GOOD(state))
            return waitForReady(stop);
        dropContext();
    }
    if (!startContext())
        return false;
    if (!waitForReady(stop)) {
        if (stop.stop_requested() && context != nullptr &&
            PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            return false; // the caller gave up: the connection goes on for the next one
        logConnectFailure("timeout or refused");
        dropContext();
        return false;
    }
    if (connectFailures.success())
        DiagnosticLog::audio().info("pulseaudio sound server reachable again");
    return true;
}

// A notice: with the server away the dictation's failure is told in the HUD, and the next use
// connects again.
void PulseConnection::logConnectFailure(const std::string& reason) {
    std::int64_t skipped = 0;
    if (connectFailures.failure(skipped))
        DiagnosticLog::audio().notice(
            concat("pulseaudio connect failed error=", reason, " repeats=", skipped));
}

// With the lock held: a new context, connecting. False when it cannot even start.
bool PulseConnection::startContext() {
    contextWasReady = false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tavren");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "app.tavren");
    context =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Tavren", properties);
    pa_proplist_free(properties);
    if (context == nullptr)
        return false;
    pa_context_set_state_callback(context, &PulseConnection::onContextState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        logConnectFailure(pa_strerror(pa_context_errno(context)));
        dropContext();
        return false;
    }
    return true;
}

bool PulseConnection::readyWithin(int milliseconds) {
    if (context != nullptr && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        dropContext();
    if (context == nullptr && !startContext())
        return false;
    const auto ready = [&] {
        return context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY;
    };
    waitFor(
        [&] {
            return context == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                   ready();
        },
        milliseconds);
    return ready();
}

bool PulseConnection::waitForReady(const std::stop_token& stop) {
    waitUntil(
        [&] {
            return context == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                   pa_context_get_state(context) == PA_CONTEXT_READY;
        },
        stop);
    return context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY;
}

// Loop thread. While someone listens for output changes the connection is kept: when the
// server goes away (a restart, a crash) it is made again, and the first snapshot after that
// tells the listener what changed meanwhile.
void PulseConnection::onContextState(pa_context* changed, void* data) {
    auto* self = static_cast<PulseConnection*>(data);
    pa_threaded_mainloop_signal(self->loop, 0);
    const pa_context_state_t state = pa_context_get_state(changed);
    if (state == PA_CONTEXT_READY)
        self->contextWasReady = true;
    if (!self->listener)
        return;
    if (state == PA_CONTEXT_READY) {
        self->subscribe();
        if (std::exchange(self->reconnecting, false)) {
            DiagnosticLog::audio().info("pulseaudio reconnected");
            self->queryOutputForListener();
        }
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        // A first connection that fails is the caller's error to report, not a loss.
        if (!self->contextWasReady && !self->reconnecting)
            return;
        if (!self->reconnecting)
            DiagnosticLog::audio().error("pulseaudio connection lost, reconnecting");
        self->reconnecting = true;
        self->scheduleReconnect();
    }
}

// With the lock held.
void PulseConnection::scheduleReconnect() {
    if (retryEvent != nullptr)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, kReconnectDelayUsec);
    retryEvent = api->time_new(
        api, &when,
        [](pa_mainloop_api* mainloopApi, pa_time_event* event, const timeval*, void* data) {
            auto* self = static_cast<PulseConnection*>(data);
            mainloopApi->time_free(event);
            self->retryEvent = nullptr;
            if (!self->listener)
                return;
            // A caller on the main thread may have connected meanwhile.
            if (self->context != nullptr && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context)))
                return;
            self->dropContext();
            if (!self->startContext())
                self->scheduleReconnect();
        },
        this);
}

// With the lock held.
void PulseConnection::cancelReconnect() {
    if (retryEvent == nullptr)
        return;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    api->time_free(retryEvent);
    retryEvent = nullptr;
    reconnecting = false;
}

void PulseConnection::subscribe() {
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t, void* data) {
            auto* self = static_cast<PulseConnection*>(data);
            const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SOURCE ||
                facility == PA_SUBSCRIPTION_EVENT_SERVER)
                self->sourcesChanged();
            if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
                self->queryOutputForListener();
        },
        this);
    pa_operation* operation = pa_context_subscribe(
        context,
        static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE),
        [](pa_context*, int success, void* data) {
            auto* self = static_cast<PulseConnection*>(data);
            if (success != 0)
                self->sourceEventsSubscribed = true;
            pa_threaded_mainloop_signal(self->loop, 0);
        },
        this);
    if (operation != nullptr)
        pa_operation_unref(operation);
}

// Events interleave, so every event re-reads server info, then the default sink, then its
// mute. One chain runs at a time; events during a chain run one more afterwards, so the last
// snapshot always reflects the last event.
void PulseConnection::queryOutputForListener() {
    if (!listener || context == nullptr)
        return;
    if (outputQueryRunning) {
        outputQueryAgain = true;
        return;
    }
    outputQueryRunning = true;
    outputQueryAgain = false;
    auto* query = new OutputQuery{this, {}};
    pa_operation* operation = pa_context_get_server_info(
        context,
        [](pa_context* serverContext, const pa_server_info* info, void* data) {
            auto* chain = static_cast<OutputQuery*>(data);
            const std::string sink = info != nullptr ? pulseText(info->default_sink_name) : "";
            if (sink.empty()) {
                chain->connection->deliverOutput(chain);
                return;
            }
            chain->state.sinkName = sink;
            pa_operation* next = pa_context_get_sink_info_by_name(
                serverContext, sink.c_str(),
                [](pa_context*, const pa_sink_info* sinkInfo, int eol, void* sinkData) {
                    auto* pending = static_cast<OutputQuery*>(sinkData);
                    if (sinkInfo != nullptr) {
                        pending->state.description = pulseText(sinkInfo->description);
                        pending->state.muted = sinkInfo->mute != 0;
                        return;
                    }
                    if (eol != 0) {
                        if (!pending->state.muted) // the default sink vanished meanwhile
                            pending->state = {};
                        pending->connection->deliverOutput(pending);
                    }
                },
                chain);
            if (next == nullptr)
                chain->connection->deliverOutput(chain);
            else
                pa_operation_unref(next);
        },
        query);
    if (operation == nullptr) {
        delete query;
        outputQueryRunning = false;
    } else {
        pa_operation_unref(operation);
    }
}

void PulseConnection::deliverOutput(OutputQuery* query) {
    const AudioOutputState state = query->state;
    delete query;
    outputQueryRunning = false;
    if (listener)
        listener(state);
    if (outputQueryAgain)
        queryOutputForListener();
}

} // namespace tavren
