#include "platform/pulse/pulseaudiobackend.h"

#include "core/diagnosticlog.h"
#include "platform/pulse/pulsecapturestream.h"
#include "platform/pulse/pulseconnection.h"

#include <vector>

namespace tavren {

// A device that states a form factor other than "internal" (a headset, a webcam) is external
// even on an onboard bus; USB, Bluetooth and virtual devices are never built in.
bool PulseAudioBackend::isBuiltInSource(std::string_view formFactor, std::string_view bus) {
    if (formFactor == "internal")
        return true;
    if (!formFactor.empty())
        return false;
    return bus == "pci" || bus == "platform" || bus == "isa";
}

namespace {

struct SourceLookup {
    pa_threaded_mainloop* loop;
    bool found = false;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

} // namespace

PulseAudioBackend::PulseAudioBackend(int operationTimeoutMs)
    : m_connection(std::make_shared<PulseConnection>()) {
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
        PulseLoopLock lock(m_connection->loop);
        m_connection->listener = nullptr;
    }
}

Result<std::vector<AudioSourceInfo>> PulseAudioBackend::sources() {
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return pulseError("unavailable", "no main loop");
    PulseLoopLock lock(c.loop);
    if (!c.ensureContext())
        return pulseError("unavailable", "the sound server cannot be reached");
    if (c.cachedSources)
        return *c.cachedSources;
    const bool followed = c.ensureSourceEvents();
    const std::uint64_t events = c.sourceEvents;
    struct Listing {
        std::vector<AudioSourceInfo> sources;
        bool complete = false;
    } listing;
    pa_operation* operation = pa_context_get_source_info_list(
        c.context,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* result = static_cast<Listing*>(data);
            if (eol != 0) {
                result->complete = eol > 0;
                return;
            }
            if (info == nullptr || info->monitor_of_sink != PA_INVALID_INDEX)
                return;
            result->sources.push_back(sourceInfoFrom(*info));
        },
        &listing);
    if (!c.finish(operation) || !listing.complete)
        return pulseError("queryFailed", "the source list could not be read");
    if (followed && events == c.sourceEvents)
        c.cachedSources = listing.sources;
    return listing.sources;
}

std::optional<std::string> PulseAudioBackend::defaultSourceName() {
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return std::nullopt;
    PulseLoopLock lock(c.loop);
    if (!c.ensureContext())
        return std::nullopt;
    if (c.cachedDefaultSource)
        return *c.cachedDefaultSource;
    const bool followed = c.ensureSourceEvents();
    const std::uint64_t events = c.sourceEvents;
    std::optional<std::string> name;
    pa_operation* operation = pa_context_get_server_info(
        c.context,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* result = static_cast<std::optional<std::string>*>(data);
            if (info != nullptr && info->default_source_name != nullptr &&
                *info->default_source_name != '\0')
                *result = info->default_source_name;
        },
        &name);
    if (!c.finish(operation))
        return std::nullopt;
    if (followed && events == c.sourceEvents)
        c.cachedDefaultSource = name;
    return name;
}

Result<std::unique_ptr<AudioCaptureStream>>
PulseAudioBackend::openCapture(const std::string& sourceName, CaptureCallbacks callbacks,
                               std::stop_token stop) {
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return pulseError("captureFailed", "no main loop");
    const auto givenUp = [] { return pulseError("cancelled", "the capture was no longer wanted"); };
    PulseLoopLock lock(c.loop);
    if (!c.ensureContext(stop))
        return stop.stop_requested()
                   ? givenUp()
                   : pulseError("captureFailed", "the sound server cannot be reached");
    SourceLookup lookup{c.loop};
    pa_operation* operation = pa_context_get_source_info_by_name(
        c.context, sourceName.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* result = static_cast<SourceLookup*>(data);
            if (eol == 0 && info != nullptr) {
                result->found = true;
                result->spec = info->sample_spec;
                result->map = info->channel_map;
            }
        },
        &lookup);
    if (!c.finish(operation, stop))
        return stop.stop_requested() ? givenUp()
                                     : pulseError("captureFailed", "the source could not be read");
    if (!lookup.found)
        return pulseError("sourceMissing", "no source named " + sourceName);
    if (lookup.spec.rate == 0 || lookup.spec.channels == 0)
        return pulseError("captureFailed", "the source has no usable format");
    if (stop.stop_requested())
        return givenUp();
    auto opened = openPulseCapture(m_connection, sourceName, lookup.spec, lookup.map,
                                   std::move(callbacks), stop);
    if (!opened && stop.stop_requested())
        return givenUp();
    return opened;
}

AudioOutputState PulseAudioBackend::defaultOutput() {
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return {};
    PulseLoopLock lock(c.loop);
    if (!c.ensureContext())
        return {};
    std::string sink;
    pa_operation* operation = pa_context_get_server_info(
        c.context,
        [](pa_context*, const pa_server_info* info, void* data) {
            if (info != nullptr)
                *static_cast<std::string*>(data) = pulseText(info->default_sink_name);
        },
        &sink);
    if (!c.finish(operation) || sink.empty())
        return {};
    AudioOutputState state;
    operation = pa_context_get_sink_info_by_name(
        c.context, sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* result = static_cast<AudioOutputState*>(data);
            if (eol == 0 && info != nullptr) {
                result->sinkName = pulseText(info->name);
                result->description = pulseText(info->description);
                result->muted = info->mute != 0;
            }
        },
        &state);
    if (!c.finish(operation))
        return {};
    return state;
}

std::optional<bool> PulseAudioBackend::sinkMute(const std::string& sinkName) {
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return std::nullopt;
    PulseLoopLock lock(c.loop);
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
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return pulseError("unavailable", "no main loop");
    PulseLoopLock lock(c.loop);
    if (!c.ensureContext())
        return pulseError("unavailable", "the sound server cannot be reached");
    int success = -1;
    pa_operation* operation = pa_context_set_sink_mute_by_name(
        c.context, sinkName.c_str(), muted ? 1 : 0,
        [](pa_context*, int ok, void* data) { *static_cast<int*>(data) = ok; }, &success);
    if (!c.finish(operation))
        return pulseError("timeout", "the mute request was not answered");
    if (success != 1)
        return pulseError("refused", "the mute of " + sinkName + " could not be set");
    return {};
}

Status PulseAudioBackend::setOutputListener(std::function<void(const AudioOutputState&)> onChange) {
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return pulseError("unavailable", "no main loop");
    PulseLoopLock lock(c.loop);
    c.listener = std::move(onChange);
    if (!c.listener) {
        c.cancelReconnect();
        return {};
    }
    if (!c.ensureContext()) {
        c.listener = nullptr;
        c.cancelReconnect();
        return pulseError("unavailable", "the sound server cannot be reached");
    }
    c.subscribe();
    return {};
}

} // namespace tavren
