#include "platform/pulse/pulseaudiobackend.h"

#include "core/diagnosticlog.h"
#include "core/text.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <utility>
#include <vector>

namespace tavren {

namespace {

constexpr std::uint64_t kFragmentUsec = 20'000;
constexpr pa_usec_t kReconnectDelayUsec = 1'000'000;

Error backendError(std::string code, std::string detail) {
    return Error::make("AudioBackendError", std::move(code), "PulseAudio: " + std::move(detail));
}

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* m_loop;
};

} // namespace

// A device that states a form factor other than "internal" (a headset, a webcam) is external
// even on an onboard bus; USB, Bluetooth and virtual devices are never built in.
bool PulseAudioBackend::isBuiltInSource(std::string_view formFactor, std::string_view bus) {
    if (formFactor == "internal")
        return true;
    if (!formFactor.empty())
        return false;
    return bus == "pci" || bus == "platform" || bus == "isa";
}

struct PulseAudioBackend::Connection {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    int timeoutMs = 2000;
    // Guarded by the loop lock.
    std::function<void(const AudioOutputState&)> listener;
    bool outputQueryRunning = false;
    bool outputQueryAgain = false;
    bool reconnecting = false;
    pa_time_event* retryEvent = nullptr;

    ~Connection() {
        if (loop == nullptr)
            return;
        {
            LoopLock lock(loop);
            listener = nullptr;
            cancelReconnect();
            dropContext();
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    void dropContext() {
        if (context == nullptr)
            return;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
        outputQueryRunning = false;
        outputQueryAgain = false;
    }

    // With the lock held: waits on the loop until `done` holds or the timeout passes.
    template <typename Done> bool waitUntil(Done done) {
        if (done())
            return true;
        struct Timer {
            pa_threaded_mainloop* loop;
            bool fired = false;
        } timer{loop};
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, static_cast<pa_usec_t>(timeoutMs) * 1000);
        pa_time_event* event = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
                auto* t = static_cast<Timer*>(data);
                t->fired = true;
                pa_threaded_mainloop_signal(t->loop, 0);
            },
            &timer);
        while (!done() && !timer.fired)
            pa_threaded_mainloop_wait(loop);
        api->time_free(event);
        return done();
    }

    // With the lock held: waits for an operation; cancels it (no callback runs after) on timeout.
    bool finish(pa_operation* operation) {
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
            waitUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done;
    }

    // With the lock held: a ready context, connecting (again) when there is none or it broke.
    bool ensureContext() {
        if (context != nullptr) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY)
                return true;
            if (PA_CONTEXT_IS_GOOD(state))
                return waitForReady();
            dropContext();
        }
        if (!startContext())
            return false;
        if (!waitForReady()) {
            DiagnosticLog::audio().error("pulseaudio connect failed error=timeout or refused");
            dropContext();
            return false;
        }
        return true;
    }

    // With the lock held: a new context, connecting. False when it cannot even start.
    bool startContext() {
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tavren");
        pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "app.tavren");
        context =
            pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Tavren", properties);
        pa_proplist_free(properties);
        if (context == nullptr)
            return false;
        pa_context_set_state_callback(context, &Connection::onContextState, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            DiagnosticLog::audio().error(
                concat("pulseaudio connect failed error=", pa_strerror(pa_context_errno(context))));
            dropContext();
            return false;
        }
        return true;
    }

    bool waitForReady() {
        waitUntil([&] {
            return context == nullptr || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) ||
                   pa_context_get_state(context) == PA_CONTEXT_READY;
        });
        return context != nullptr && pa_context_get_state(context) == PA_CONTEXT_READY;
    }

    // Loop thread. While someone listens for output changes the connection is kept: when the
    // server goes away (a restart, a crash) it is made again, and the first snapshot after that
    // tells the listener what changed meanwhile.
    static void onContextState(pa_context* changed, void* data) {
        auto* self = static_cast<Connection*>(data);
        pa_threaded_mainloop_signal(self->loop, 0);
        if (!self->listener)
            return;
        const pa_context_state_t state = pa_context_get_state(changed);
        if (state == PA_CONTEXT_READY) {
            self->subscribe();
            if (std::exchange(self->reconnecting, false)) {
                DiagnosticLog::audio().info("pulseaudio reconnected");
                self->queryOutputForListener();
            }
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            if (!self->reconnecting)
                DiagnosticLog::audio().error("pulseaudio connection lost, reconnecting");
            self->reconnecting = true;
            self->scheduleReconnect();
        }
    }

    // With the lock held.
    void scheduleReconnect() {
        if (retryEvent != nullptr)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, kReconnectDelayUsec);
        retryEvent = api->time_new(
            api, &when,
            [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
                auto* self = static_cast<Connection*>(data);
                api->time_free(event);
                self->retryEvent = nullptr;
                if (!self->listener)
                    return;
                // A caller on the main thread may have connected meanwhile.
                if (self->context != nullptr &&
                    PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context)))
                    return;
                self->dropContext();
                if (!self->startContext())
                    self->scheduleReconnect();
            },
            this);
    }

    // With the lock held.
    void cancelReconnect() {
        if (retryEvent == nullptr)
            return;
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        api->time_free(retryEvent);
        retryEvent = nullptr;
        reconnecting = false;
    }

    // ---- default output snapshots (loop thread) ----

    struct OutputQuery {
        Connection* connection;
        AudioOutputState state;
    };

    void subscribe() {
        pa_context_set_subscribe_callback(
            context,
            [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
                static_cast<Connection*>(data)->queryOutputForListener();
            },
            this);
        pa_operation* operation =
            pa_context_subscribe(context,
                                 static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                     PA_SUBSCRIPTION_MASK_SINK),
                                 nullptr, nullptr);
        if (operation != nullptr)
            pa_operation_unref(operation);
    }

    // Events interleave, so every event re-reads server info, then the default sink, then its
    // mute. One chain runs at a time; events during a chain run one more afterwards, so the last
    // snapshot always reflects the last event.
    void queryOutputForListener() {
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
            [](pa_context* context, const pa_server_info* info, void* data) {
                auto* query = static_cast<OutputQuery*>(data);
                const std::string sink = info != nullptr ? text(info->default_sink_name) : "";
                if (sink.empty()) {
                    query->connection->deliverOutput(query);
                    return;
                }
                query->state.sinkName = sink;
                pa_operation* next = pa_context_get_sink_info_by_name(
                    context, sink.c_str(),
                    [](pa_context*, const pa_sink_info* sinkInfo, int eol, void* data) {
                        auto* query = static_cast<OutputQuery*>(data);
                        if (sinkInfo != nullptr) {
                            query->state.description = text(sinkInfo->description);
                            query->state.muted = sinkInfo->mute != 0;
                            return;
                        }
                        if (eol != 0) {
                            if (!query->state.muted) // the default sink vanished meanwhile
                                query->state = {};
                            query->connection->deliverOutput(query);
                        }
                    },
                    query);
                if (next == nullptr)
                    query->connection->deliverOutput(query);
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

    void deliverOutput(OutputQuery* query) {
        const AudioOutputState state = query->state;
        delete query;
        outputQueryRunning = false;
        if (listener)
            listener(state);
        if (outputQueryAgain)
            queryOutputForListener();
    }
};

// ---- capture ----

namespace {

class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(std::shared_ptr<PulseAudioBackend::Connection> connection,
                       CaptureCallbacks callbacks, CaptureFormat format)
        : m_connection(std::move(connection)), m_callbacks(std::move(callbacks)), m_format(format),
          m_frameBytes(format.channels * sizeof(float)) {}

    ~PulseCaptureStream() override { stop(); }

    CaptureFormat format() const override { return m_format; }

    Status start() override {
        LoopLock lock(m_connection->loop);
        if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return backendError("captureFailed", "the capture stream is not open");
        int success = -1;
        pa_operation* operation = pa_stream_cork(
            m_stream, 0, [](pa_stream*, int ok, void* data) { *static_cast<int*>(data) = ok; },
            &success);
        m_running = true; // frames may follow as soon as the server uncorks
        if (!m_connection->finish(operation) || success != 1) {
            release();
            return backendError("captureFailed", "the capture stream did not start");
        }
        return {};
    }

    void stop() override {
        LoopLock lock(m_connection->loop);
        release();
    }

    // With the lock held.
    bool connect(const std::string& sourceName, const pa_channel_map& map, std::string& error) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, m_format.sampleRate,
                                  static_cast<std::uint8_t>(m_format.channels)};
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Dictation");
        m_stream = pa_stream_new_with_proplist(m_connection->context, "Tavren recording", &spec,
                                               &map, properties);
        pa_proplist_free(properties);
        if (m_stream == nullptr) {
            error = pa_strerror(pa_context_errno(m_connection->context));
            return false;
        }
        pa_stream_set_state_callback(m_stream, &PulseCaptureStream::onState, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureStream::onRead, this);
        // The server's default buffering delivers in blocks of up to 2 s, which makes levels and
        // silence detection late: ask for ~20 ms fragments.
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
        const auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        if (pa_stream_connect_record(m_stream, sourceName.c_str(), &attributes, flags) < 0) {
            error = pa_strerror(pa_context_errno(m_connection->context));
            release();
            return false;
        }
        m_connection->waitUntil([&] {
            return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) ||
                   pa_stream_get_state(m_stream) == PA_STREAM_READY;
        });
        if (pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            error = PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))
                        ? std::string("timeout")
                        : pa_strerror(pa_context_errno(m_connection->context));
            release();
            return false;
        }
        return true;
    }

private:
    // With the lock held. After this no callback of ours runs: callbacks run on the loop thread
    // with the lock held, and they are unset here.
    void release() {
        m_running = false;
        if (m_stream == nullptr)
            return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    static void onState(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseCaptureStream*>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        pa_threaded_mainloop_signal(self->m_connection->loop, 0);
        if (self->m_running && !PA_STREAM_IS_GOOD(state)) {
            self->m_running = false;
            if (self->m_callbacks.onFailed)
                self->m_callbacks.onFailed();
        }
    }

    static void onRead(pa_stream* stream, std::size_t, void* data) {
        auto* self = static_cast<PulseCaptureStream*>(data);
        const void* bytes = nullptr;
        std::size_t length = 0;
        while (pa_stream_peek(stream, &bytes, &length) == 0 && length > 0) {
            if (bytes != nullptr && self->m_running)
                self->deliver(static_cast<const std::uint8_t*>(bytes), length);
            pa_stream_drop(stream); // a hole (no data) is dropped too
        }
    }

    // Fragments normally hold whole frames; a split frame is carried to the next fragment.
    void deliver(const std::uint8_t* bytes, std::size_t length) {
        if (!m_callbacks.onFrames || m_frameBytes == 0)
            return;
        if (!m_carry.empty()) {
            const std::size_t take = std::min(length, m_frameBytes - m_carry.size());
            m_carry.insert(m_carry.end(), bytes, bytes + take);
            bytes += take;
            length -= take;
            if (m_carry.size() == m_frameBytes) {
                m_aligned.resize(m_format.channels);
                std::memcpy(m_aligned.data(), m_carry.data(), m_frameBytes);
                m_carry.clear();
                m_callbacks.onFrames(m_aligned.data(), 1);
            }
        }
        const std::size_t frames = length / m_frameBytes;
        if (frames > 0) {
            // Memory blocks are malloc-aligned, but copy when they are not float-aligned.
            if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(float) == 0) {
                m_callbacks.onFrames(reinterpret_cast<const float*>(bytes), frames);
            } else {
                m_aligned.resize(frames * m_format.channels);
                std::memcpy(m_aligned.data(), bytes, frames * m_frameBytes);
                m_callbacks.onFrames(m_aligned.data(), frames);
            }
        }
        const std::size_t rest = length - frames * m_frameBytes;
        if (rest > 0)
            m_carry.assign(bytes + frames * m_frameBytes, bytes + length);
    }

    std::shared_ptr<PulseAudioBackend::Connection> m_connection;
    CaptureCallbacks m_callbacks;
    CaptureFormat m_format;
    std::size_t m_frameBytes;
    pa_stream* m_stream = nullptr;
    bool m_running = false;
    std::vector<std::uint8_t> m_carry;
    std::vector<float> m_aligned;
};

struct SourceLookup {
    pa_threaded_mainloop* loop;
    bool found = false;
    bool done = false;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

} // namespace

PulseAudioBackend::PulseAudioBackend(int operationTimeoutMs)
    : m_connection(std::make_shared<Connection>()) {
    m_connection->timeoutMs = operationTimeoutMs;
    m_connection->loop = pa_threaded_mainloop_new();
    if (m_connection->loop != nullptr) {
        pa_threaded_mainloop_set_name(m_connection->loop, "tavren-pulse");
        if (pa_threaded_mainloop_start(m_connection->loop) < 0) {
            pa_threaded_mainloop_free(m_connection->loop);
            m_connection->loop = nullptr;
        }
    }
    if (m_connection->loop == nullptr)
        DiagnosticLog::audio().error("pulseaudio main loop could not start");
}

PulseAudioBackend::~PulseAudioBackend() {
    if (m_connection->loop != nullptr) {
        LoopLock lock(m_connection->loop);
        m_connection->listener = nullptr;
    }
}

Result<std::vector<AudioSourceInfo>> PulseAudioBackend::sources() {
    Connection& c = *m_connection;
    if (c.loop == nullptr)
        return backendError("unavailable", "no main loop");
    LoopLock lock(c.loop);
    if (!c.ensureContext())
        return backendError("unavailable", "the sound server cannot be reached");
    struct Listing {
        std::vector<AudioSourceInfo> sources;
        bool complete = false;
    } listing;
    pa_operation* operation = pa_context_get_source_info_list(
        c.context,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* listing = static_cast<Listing*>(data);
            if (eol != 0) {
                listing->complete = eol > 0;
                return;
            }
            if (info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX)
                return;
            AudioSourceInfo source;
            source.name = text(info->name);
            source.description = text(info->description);
            source.index = info->index;
            source.channels = info->sample_spec.channels;
            source.sampleRate = info->sample_spec.rate;
            source.isBuiltIn = PulseAudioBackend::isBuiltInSource(
                text(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR)),
                text(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS)));
            listing->sources.push_back(std::move(source));
        },
        &listing);
    if (!c.finish(operation) || !listing.complete)
        return backendError("queryFailed", "the source list could not be read");
    return listing.sources;
}

std::optional<std::string> PulseAudioBackend::defaultSourceName() {
    Connection& c = *m_connection;
    if (c.loop == nullptr)
        return std::nullopt;
    LoopLock lock(c.loop);
    if (!c.ensureContext())
        return std::nullopt;
    std::optional<std::string> name;
    pa_operation* operation = pa_context_get_server_info(
        c.context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* name = static_cast<std::optional<std::string>*>(data);
            if (info != nullptr && info->default_source_name != nullptr &&
                *info->default_source_name != '\0')
                *name = info->default_source_name;
        },
        &name);
    if (!c.finish(operation))
        return std::nullopt;
    return name;
}

Result<std::unique_ptr<AudioCaptureStream>>
PulseAudioBackend::openCapture(const std::string& sourceName, CaptureCallbacks callbacks) {
    Connection& c = *m_connection;
    if (c.loop == nullptr)
        return backendError("captureFailed", "no main loop");
    LoopLock lock(c.loop);
    if (!c.ensureContext())
        return backendError("captureFailed", "the sound server cannot be reached");
    SourceLookup lookup{c.loop};
    pa_operation* operation = pa_context_get_source_info_by_name(
        c.context, sourceName.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* lookup = static_cast<SourceLookup*>(data);
            if (eol == 0 && info != nullptr) {
                lookup->found = true;
                lookup->spec = info->sample_spec;
                lookup->map = info->channel_map;
            }
        },
        &lookup);
    if (!c.finish(operation))
        return backendError("captureFailed", "the source could not be read");
    if (!lookup.found)
        return backendError("sourceMissing", "no source named " + sourceName);
    if (lookup.spec.rate == 0 || lookup.spec.channels == 0)
        return backendError("captureFailed", "the source has no usable format");
    const CaptureFormat format{lookup.spec.rate, lookup.spec.channels};
    auto stream = std::make_unique<PulseCaptureStream>(m_connection, std::move(callbacks), format);
    std::string error;
    if (!stream->connect(sourceName, lookup.map, error))
        return backendError("captureFailed", "the capture stream failed: " + error);
    return std::unique_ptr<AudioCaptureStream>(std::move(stream));
}

AudioOutputState PulseAudioBackend::defaultOutput() {
    Connection& c = *m_connection;
    if (c.loop == nullptr)
        return {};
    LoopLock lock(c.loop);
    if (!c.ensureContext())
        return {};
    std::string sink;
    pa_operation* operation = pa_context_get_server_info(
        c.context,
        [](pa_context*, const pa_server_info* info, void* data) {
            if (info != nullptr)
                *static_cast<std::string*>(data) = text(info->default_sink_name);
        },
        &sink);
    if (!c.finish(operation) || sink.empty())
        return {};
    AudioOutputState state;
    operation = pa_context_get_sink_info_by_name(
        c.context, sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* state = static_cast<AudioOutputState*>(data);
            if (eol == 0 && info != nullptr) {
                state->sinkName = text(info->name);
                state->description = text(info->description);
                state->muted = info->mute != 0;
            }
        },
        &state);
    if (!c.finish(operation))
        return {};
    return state;
}

std::optional<bool> PulseAudioBackend::sinkMute(const std::string& sinkName) {
    Connection& c = *m_connection;
    if (c.loop == nullptr)
        return std::nullopt;
    LoopLock lock(c.loop);
    if (!c.ensureContext())
        return std::nullopt;
    std::optional<bool> muted;
    pa_operation* operation = pa_context_get_sink_info_by_name(
        c.context, sinkName.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            if (eol == 0 && info != nullptr)
                *static_cast<std::optional<bool>*>(data) = info->mute != 0;
        },
        &muted);
    if (!c.finish(operation))
        return std::nullopt;
    return muted;
}

Status PulseAudioBackend::setSinkMute(const std::string& sinkName, bool muted) {
    Connection& c = *m_connection;
    if (c.loop == nullptr)
        return backendError("unavailable", "no main loop");
    LoopLock lock(c.loop);
    if (!c.ensureContext())
        return backendError("unavailable", "the sound server cannot be reached");
    int success = -1;
    pa_operation* operation = pa_context_set_sink_mute_by_name(
        c.context, sinkName.c_str(), muted ? 1 : 0,
        [](pa_context*, int ok, void* data) { *static_cast<int*>(data) = ok; }, &success);
    if (!c.finish(operation))
        return backendError("timeout", "the mute request was not answered");
    if (success != 1)
        return backendError("refused", "the mute of " + sinkName + " could not be set");
    return {};
}

Status PulseAudioBackend::setOutputListener(std::function<void(const AudioOutputState&)> onChange) {
    Connection& c = *m_connection;
    if (c.loop == nullptr)
        return backendError("unavailable", "no main loop");
    LoopLock lock(c.loop);
    c.listener = std::move(onChange);
    if (!c.listener) {
        c.cancelReconnect();
        return {};
    }
    if (!c.ensureContext()) {
        c.listener = nullptr;
        c.cancelReconnect();
        return backendError("unavailable", "the sound server cannot be reached");
    }
    c.subscribe();
    return {};
}

} // namespace tavren
