#include "platform/pulse/pulsecapturestream.h"

#include <cstring>
#include <vector>

namespace tavren {

namespace {

constexpr std::uint64_t kFragmentUsec = 20'000;

class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(std::shared_ptr<PulseConnection> connection, CaptureCallbacks callbacks,
                       CaptureFormat format)
        : m_connection(std::move(connection)), m_callbacks(std::move(callbacks)), m_format(format),
          m_frameBytes(format.channels * sizeof(float)) {}

    ~PulseCaptureStream() override { stop(); }

    CaptureFormat format() const override { return m_format; }

    Status start() override {
        PulseLoopLock lock(m_connection->loop);
        if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY)
            return pulseError("captureFailed", "the capture stream is not open");
        int success = -1;
        pa_operation* operation = pa_stream_cork(
            m_stream, 0, [](pa_stream*, int ok, void* data) { *static_cast<int*>(data) = ok; },
            &success);
        m_running = true; // frames may follow as soon as the server uncorks
        if (!m_connection->finish(operation) || success != 1) {
            release();
            return pulseError("captureFailed", "the capture stream did not start");
        }
        return {};
    }

    void stop() override {
        PulseLoopLock lock(m_connection->loop);
        release();
    }

    // With the lock held.
    bool connect(const std::string& sourceName, const pa_channel_map& map,
                 const std::stop_token& stop, std::string& error) {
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
        m_connection->waitUntil(
            [&] {
                return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)) ||
                       pa_stream_get_state(m_stream) == PA_STREAM_READY;
            },
            stop);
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

    std::shared_ptr<PulseConnection> m_connection;
    CaptureCallbacks m_callbacks;
    CaptureFormat m_format;
    std::size_t m_frameBytes;
    pa_stream* m_stream = nullptr;
    bool m_running = false;
    std::vector<std::uint8_t> m_carry;
    std::vector<float> m_aligned;
};

} // namespace

Result<std::unique_ptr<AudioCaptureStream>>
openPulseCapture(const std::shared_ptr<PulseConnection>& connection, const std::string& sourceName,
                 const pa_sample_spec& deviceSpec, const pa_channel_map& map,
                 CaptureCallbacks callbacks, const std::stop_token& stop) {
    const CaptureFormat format{deviceSpec.rate, deviceSpec.channels};
    auto stream = std::make_unique<PulseCaptureStream>(connection, std::move(callbacks), format);
    std::string error;
    if (!stream->connect(sourceName, map, stop, error))
        return pulseError("captureFailed", "the capture stream failed: " + error);
    return std::unique_ptr<AudioCaptureStream>(std::move(stream));
}

} // namespace tavren
