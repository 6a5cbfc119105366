#pragma once

// Private to the PulseAudio backend: capture streams.

#include "platform/pulse/pulseconnection.h"

#include <memory>
#include <string>

namespace tavren {

// With the connection's lock held: a paused record stream on `sourceName` in float at the
// device's rate and channel count (`deviceSpec`, `map`), with ~20 ms fragments. Returns once
// the stream is ready; "captureFailed" when the server refuses or does not answer in time, or
// `stop` is requested first.
Result<std::unique_ptr<AudioCaptureStream>>
openPulseCapture(const std::shared_ptr<PulseConnection>& connection, const std::string& sourceName,
                 const pa_sample_spec& deviceSpec, const pa_channel_map& map,
                 CaptureCallbacks callbacks, const std::stop_token& stop);

} // namespace tavren
