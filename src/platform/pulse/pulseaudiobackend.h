#pragma once

#include "platform/audiobackend.h"

#include <memory>
#include <string_view>

namespace tavren {

struct PulseConnection;

// AudioBackend over libpulse (PulseAudio, or PipeWire's PulseAudio server) with a threaded main
// loop of its own. Connects on first use and again after the server went away.
class PulseAudioBackend final : public AudioBackend {
public:
    // `operationTimeoutMs` bounds every blocking call.
    explicit PulseAudioBackend(int operationTimeoutMs = 2000);
    ~PulseAudioBackend() override;
    PulseAudioBackend(const PulseAudioBackend&) = delete;
    PulseAudioBackend& operator=(const PulseAudioBackend&) = delete;

    Result<std::vector<AudioSourceInfo>> sources() override;
    std::optional<std::string> defaultSourceName() override;
    Result<std::unique_ptr<AudioCaptureStream>> openCapture(const std::string& sourceName,
                                                            CaptureCallbacks callbacks,
                                                            std::stop_token stop) override;
    AudioOutputState defaultOutput() override;
    std::optional<bool> sinkMute(const std::string& sinkName) override;
    Status setSinkMute(const std::string& sinkName, bool muted) override;
    Status setOutputListener(std::function<void(const AudioOutputState&)> onChange) override;

    // Built in: onboard or internal inputs, from the device's "device.form_factor" and
    // "device.bus" properties (either may be empty).
    static bool isBuiltInSource(std::string_view formFactor, std::string_view bus);

private:
    friend class PulseSoundPlayer; // plays on this connection
    std::shared_ptr<PulseConnection> m_connection;
};

} // namespace tavren
