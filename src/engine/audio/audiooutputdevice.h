#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tavren {

class AudioBackend;
class Scheduler;

// Whether muting while recording can work on the current default output.
struct AudioOutputMuteAvailability {
    std::optional<std::string> deviceName; // absent without a default output or a name
    bool isAvailable = false;              // the default output has a mute we can set

    bool operator==(const AudioOutputMuteAvailability&) const = default;
};

// The default output and its mute. Main thread.
class AudioOutputDeviceCenter {
public:
    explicit AudioOutputDeviceCenter(AudioBackend& backend) : m_backend(backend) {}

    AudioOutputMuteAvailability defaultOutputMuteAvailability() const;
    // The mute of an output (0 not muted, 1 muted); nothing when it is gone or unreadable.
    std::optional<std::uint32_t> readSettableMute(const std::string& outputName) const;

private:
    AudioBackend& m_backend;
};

// Tells its owner when the default output changes (another device, or the device vanished or
// appeared); mute and volume changes of the same device are not reported. Main thread; the
// callback runs on the main queue.
class AudioOutputDeviceMonitor {
public:
    AudioOutputDeviceMonitor(AudioBackend& backend, Scheduler& mainQueue);
    ~AudioOutputDeviceMonitor();
    AudioOutputDeviceMonitor(const AudioOutputDeviceMonitor&) = delete;
    AudioOutputDeviceMonitor& operator=(const AudioOutputDeviceMonitor&) = delete;

    // Replaces any earlier listener. When the sound server cannot be reached nothing is
    // registered and nothing is reported.
    void start(std::function<void()> onChange);
    // After stop() the callback is never called again, even for changes already queued.
    void stop();
    bool isStarted() const { return m_started; }

private:
    struct Identity {
        std::string name;
        std::string description;
        bool hasOutput = false;
        bool operator==(const Identity&) const = default;
    };
    AudioBackend& m_backend;
    Scheduler& m_mainQueue;
    std::function<void()> m_onChange;
    bool m_started = false;
    std::uint64_t m_generation = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    std::mutex m_mutex; // guards m_last (written on the backend's thread)
    Identity m_last;
};

} // namespace tavren
