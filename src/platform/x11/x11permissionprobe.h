#pragma once

#include "platform/permissionprobe.h"

#include <string>

namespace tavren {

class AudioBackend;

// PermissionProbe for an X11 session. The X server's extensions are looked up once, at
// construction (they cannot change while the server runs); the microphone is asked of the sound
// server on every read, through `audio` (no sound server when null).
class X11PermissionProbe final : public PermissionProbe {
public:
    // Connects to `displayName`, or to $DISPLAY when empty, only for the lookup.
    explicit X11PermissionProbe(AudioBackend* audio, const std::string& displayName = {});

    PermissionStatus microphone() override;
    PermissionStatus keyboardAccess() override { return m_inputMonitoring; }
    PermissionStatus accessibility() override { return m_accessibility; }

private:
    AudioBackend* m_audio;
    PermissionStatus m_inputMonitoring = PermissionStatus::restricted;
    PermissionStatus m_accessibility = PermissionStatus::notDetermined;
};

} // namespace tavren
