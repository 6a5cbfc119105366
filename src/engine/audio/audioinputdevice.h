#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class AudioBackend;

// One microphone as the settings page shows it.
struct AudioInputDevice {
    std::string id;                  // the sound server's source name; stored in the settings
    std::uint32_t audioDeviceID = 0; // the server's index of the source
    std::string name;                // its description, or the localised "microphone.unknown"
    bool isSystemDefault = false;    // it is the default input at the time of the query

    bool operator==(const AudioInputDevice&) const = default;
};

// The microphones the sound server offers, as the backend last listed them: after a device event
// it lists them again in the background, and the previous list stands until that answer comes,
// so no query waits on a server that stopped answering. Main thread, and the recorder's opener. A
// server that cannot be reached offers no devices.
class AudioInputDeviceCenter {
public:
    explicit AudioInputDeviceCenter(AudioBackend& backend) : m_backend(backend) {}

    // Capture devices (never monitors of outputs), the default first, then by name in the
    // locale's case-insensitive order; equal names keep the server's order.
    std::vector<AudioInputDevice> inputDevices() const;
    // The machine's own microphone: among built-in devices in the order above, the first whose
    // name holds "MacBook" and "Microphone", else "Microphone", else the first one.
    std::optional<AudioInputDevice> builtInInputDevice() const;
    // The listed device with exactly this id; nothing when it is gone.
    std::optional<AudioInputDevice> device(const std::string& id) const;
    // The default input, when it is a capture device (a monitor of an output is not).
    std::optional<AudioInputDevice> systemDefaultInputDevice() const;

private:
    AudioBackend& m_backend;
};

} // namespace tavren
