#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tavren {

// One capture device as the sound server lists it. Monitors of outputs are never listed.
struct AudioSourceInfo {
    std::string name;        // the server's stable name; what the settings store
    std::string description; // human-readable; "" when the server gives none
    std::uint32_t index = 0; // the server's object index, valid while the device exists
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    // An input of the machine itself (onboard or internal microphone) rather than a USB,
    // Bluetooth or virtual device; decided from the device properties.
    bool isBuiltIn = false;

    bool operator==(const AudioSourceInfo&) const = default;
};

// The default output device and its mute.
struct AudioOutputState {
    std::string sinkName;      // "" when there is no default output
    std::string description;   // "" when the output has none
    std::optional<bool> muted; // absent when there is no default output or it cannot be read

    bool operator==(const AudioOutputState&) const = default;
};

struct CaptureFormat {
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    bool operator==(const CaptureFormat&) const = default;
};

// A capture, opened paused so the caller can prepare for the format before frames flow.
// Destroying it stops it.
class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;
    // The format of the frames delivered: the device's own rate and channel count.
    virtual CaptureFormat format() const = 0;
    // Starts delivery. An error when the server refuses or does not answer; nothing flows then.
    virtual Status start() = 0;
    // Stops delivery. Once it returns, no callback of this stream runs again (a callback in
    // progress has finished). Safe to call twice.
    virtual void stop() = 0;
};

struct CaptureCallbacks {
    // Interleaved 32-bit float frames in the stream's format, on the backend's audio thread, in
    // small fragments (about 20 ms). The pointer is valid only during the call.
    std::function<void(const float* samples, std::size_t frames)> onFrames;
    // The stream broke (the device vanished, the server quit); on the audio thread, at most once.
    // No frames follow.
    std::function<void()> onFailed;
};

// The sound server: capture devices, capture, and the default output's mute.
// Calls other than the callbacks come from workers (the recorder's opener, the recording
// effects' and the permission check's) and, for the device lists and the output monitor, from
// the main thread; each blocks for a bounded time (a server that does not answer gives an error
// or nothing, never a hang). The device lists answer from what the server last said once it has
// said it, so that the main thread does not wait on a server that stopped answering.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Capture devices in the server's order, monitors excluded, as the server last listed them
    // (listed again after every change it reports). An error when the server cannot be reached.
    virtual Result<std::vector<AudioSourceInfo>> sources() = 0;
    // The name of the default capture device, kept as the list is; nothing when there is none
    // or no server.
    virtual std::optional<std::string> defaultSourceName() = 0;

    // Opens a paused capture on `sourceName` in float at the device's own rate and channel
    // count, with about 20 ms fragments. An error (code "sourceMissing" when the device does not
    // exist, "cancelled" when `stop` was requested before it was open, else "captureFailed")
    // when it cannot be opened; no callback runs then. A stop ends a wait on the server at once.
    virtual Result<std::unique_ptr<AudioCaptureStream>> openCapture(const std::string& sourceName,
                                                                    CaptureCallbacks callbacks,
                                                                    std::stop_token stop) = 0;

    // The default output and its mute as the server reports them now.
    virtual AudioOutputState defaultOutput() = 0;
    // The mute of one output; nothing when it does not exist or cannot be read.
    virtual std::optional<bool> sinkMute(const std::string& sinkName) = 0;
    // Sets the mute of one output; an error when it does not exist or the server refuses.
    virtual Status setSinkMute(const std::string& sinkName, bool muted) = 0;

    // Calls `onChange` with a fresh snapshot of the default output after every server or output
    // event (on the backend's thread). One listener at a time: a second call replaces the first;
    // an empty function removes it. An error when the server cannot be reached (nothing is
    // registered then).
    virtual Status setOutputListener(std::function<void(const AudioOutputState&)> onChange) = 0;
};

} // namespace tavren
