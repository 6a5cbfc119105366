#include "engine/audio/audiooutputdevice.h"

#include "core/scheduler.h"
#include "platform/audiobackend.h"

namespace tavren {

AudioOutputMuteAvailability AudioOutputDeviceCenter::defaultOutputMuteAvailability() const {
    const AudioOutputState output = m_backend.defaultOutput();
    if (output.sinkName.empty())
        return {std::nullopt, false};
    AudioOutputMuteAvailability availability;
    if (!output.description.empty())
        availability.deviceName = output.description;
    availability.isAvailable = readSettableMute(output.sinkName).has_value();
    return availability;
}

std::optional<std::uint32_t>
AudioOutputDeviceCenter::readSettableMute(const std::string& outputName) const {
    // Every sound server output has a software mute: readable means settable.
    const std::optional<bool> muted = m_backend.sinkMute(outputName);
    if (!muted)
        return std::nullopt;
    return *muted ? 1u : 0u;
}

AudioOutputDeviceMonitor::AudioOutputDeviceMonitor(AudioBackend& backend, Scheduler& mainQueue)
    : m_backend(backend), m_mainQueue(mainQueue) {}

AudioOutputDeviceMonitor::~AudioOutputDeviceMonitor() {
    stop();
    m_alive.reset();
}

void AudioOutputDeviceMonitor::start(std::function<void()> onChange) {
    stop();
    const AudioOutputState now = m_backend.defaultOutput();
    {
        std::lock_guard lock(m_mutex);
        m_last = {now.sinkName, now.description, !now.sinkName.empty()};
    }
    const std::uint64_t generation = ++m_generation;
    // Runs on the backend's thread for every server or output event.
    auto listener = [this, generation](const AudioOutputState& state) {
        const Identity identity{state.sinkName, state.description, !state.sinkName.empty()};
        {
            std::lock_guard lock(m_mutex);
            if (identity == m_last)
                return;
            m_last = identity;
        }
        m_mainQueue.post(guarded(m_alive, [this, generation] {
            if (generation != m_generation || !m_onChange)
                return;
            auto callback = m_onChange;
            callback();
        }));
    };
    if (!m_backend.setOutputListener(std::move(listener)))
        return;
    m_onChange = std::move(onChange);
    m_started = true;
}

void AudioOutputDeviceMonitor::stop() {
    if (!m_started)
        return;
    (void)m_backend.setOutputListener(nullptr);
    m_onChange = nullptr;
    m_started = false;
    ++m_generation;
}

} // namespace tavren
