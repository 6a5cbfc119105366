#include "platform/fake/fakeaudiobackend.h"

#include <algorithm>
#include <utility>

namespace tavren {

namespace {
Error fakeError(std::string code) {
    return Error::make("AudioBackendError", code, "fake sound server: " + code);
}
} // namespace

struct FakeAudioBackend::Capture {
    CaptureCallbacks callbacks;
    CaptureFormat format;
    bool started = false;
    bool running = true;
    bool refuseStart = false;
    bool stalled = false;
    std::shared_ptr<int> starts;
};

namespace {
class FakeCaptureStream final : public AudioCaptureStream {
public:
    explicit FakeCaptureStream(std::shared_ptr<FakeAudioBackend::Capture> capture)
        : m_capture(std::move(capture)) {}
    ~FakeCaptureStream() override { stop(); }
    CaptureFormat format() const override { return m_capture->format; }
    Status start() override {
        if (!m_capture->running)
            return Error::make("AudioBackendError", "captureFailed", "fake: stream stopped");
        if (m_capture->refuseStart) {
            m_capture->running = false;
            return Error::make("AudioBackendError", "captureFailed", "fake: start refused");
        }
        m_capture->started = true;
        ++*m_capture->starts;
        return {};
    }
    void stop() override { m_capture->running = false; }

private:
    std::shared_ptr<FakeAudioBackend::Capture> m_capture;
};
} // namespace

Result<std::vector<AudioSourceInfo>> FakeAudioBackend::sources() {
    if (auto meanwhile = std::exchange(m_duringSourcesRead, nullptr))
        meanwhile();
    if (!m_reachable)
        return fakeError("unavailable");
    return m_sources;
}

std::optional<std::string> FakeAudioBackend::defaultSourceName() {
    if (!m_reachable)
        return std::nullopt;
    return m_defaultSource;
}

Result<std::unique_ptr<AudioCaptureStream>>
FakeAudioBackend::openCapture(const std::string& sourceName, CaptureCallbacks callbacks,
                              std::stop_token stop) {
    ++m_captureRequests;
    if (stop.stop_requested())
        return fakeError("cancelled");
    auto answer = answerCapture(sourceName, std::move(callbacks));
    if (auto meanwhile = std::exchange(m_duringCaptureOpen, nullptr))
        meanwhile();
    return answer;
}

Result<std::unique_ptr<AudioCaptureStream>>
FakeAudioBackend::answerCapture(const std::string& sourceName, CaptureCallbacks callbacks) {
    if (!m_reachable)
        return fakeError("captureFailed");
    auto it = std::find_if(m_sources.begin(), m_sources.end(),
                           [&](const AudioSourceInfo& s) { return s.name == sourceName; });
    if (it == m_sources.end())
        return fakeError("sourceMissing");
    if (m_failNextCapture) {
        m_failNextCapture = false;
        return fakeError("captureFailed");
    }
    auto capture = std::make_shared<Capture>();
    capture->refuseStart = std::exchange(m_failNextStart, false);
    capture->starts = m_startCount;
    capture->callbacks = std::move(callbacks);
    capture->format = {it->sampleRate, it->channels};
    m_capture = capture;
    m_capturedSource = sourceName;
    ++m_openCount;
    return std::unique_ptr<AudioCaptureStream>(std::make_unique<FakeCaptureStream>(capture));
}

bool FakeAudioBackend::pushFrames(const std::vector<float>& interleaved) {
    auto capture = m_capture.lock();
    if (!capture || !capture->running || !capture->started || capture->stalled ||
        capture->format.channels == 0)
        return false;
    if (capture->callbacks.onFrames)
        capture->callbacks.onFrames(interleaved.data(),
                                    interleaved.size() / capture->format.channels);
    return true;
}

void FakeAudioBackend::breakCapture() {
    auto capture = m_capture.lock();
    if (!capture || !capture->running)
        return;
    capture->running = false;
    if (capture->callbacks.onFailed)
        capture->callbacks.onFailed();
}

void FakeAudioBackend::stallCapture() {
    if (auto capture = m_capture.lock())
        capture->stalled = true;
}

void FakeAudioBackend::resumeCapture() {
    if (auto capture = m_capture.lock())
        capture->stalled = false;
}

bool FakeAudioBackend::isCapturing() const {
    auto capture = m_capture.lock();
    return capture && capture->running && capture->started;
}

AudioOutputState FakeAudioBackend::defaultOutput() {
    if (!m_reachable || m_defaultSink.empty())
        return {};
    auto it = m_sinks.find(m_defaultSink);
    if (it == m_sinks.end())
        return {};
    return {it->first, it->second.description, it->second.muted};
}

std::optional<bool> FakeAudioBackend::sinkMute(const std::string& sinkName) {
    auto it = m_sinks.find(sinkName);
    if (!m_reachable || it == m_sinks.end())
        return std::nullopt;
    return it->second.muted;
}

Status FakeAudioBackend::setSinkMute(const std::string& sinkName, bool muted) {
    auto it = m_sinks.find(sinkName);
    if (!m_reachable || it == m_sinks.end())
        return fakeError("unavailable");
    if (m_refuseMuteWrites)
        return fakeError("refused");
    it->second.muted = muted;
    m_muteWrites.emplace_back(sinkName, muted);
    notify();
    return {};
}

Status FakeAudioBackend::setOutputListener(std::function<void(const AudioOutputState&)> onChange) {
    if (!m_reachable && onChange)
        return fakeError("unavailable");
    m_listener = std::move(onChange);
    return {};
}

void FakeAudioBackend::addSink(const std::string& name, const std::string& description, bool muted,
                               bool makeDefault) {
    m_sinks[name] = {description, muted};
    if (makeDefault)
        m_defaultSink = name;
    notify();
}

void FakeAudioBackend::removeSink(const std::string& name) {
    m_sinks.erase(name);
    if (m_defaultSink == name)
        m_defaultSink.clear();
    notify();
}

void FakeAudioBackend::setDefaultSink(const std::string& name) {
    m_defaultSink = name;
    notify();
}

void FakeAudioBackend::setMuteFromOutside(const std::string& name, bool muted) {
    auto it = m_sinks.find(name);
    if (it == m_sinks.end())
        return;
    it->second.muted = muted;
    notify();
}

void FakeAudioBackend::notify() {
    if (m_listener && m_reachable)
        m_listener(defaultOutput());
}

} // namespace tavren
