#pragma once

#include "platform/permissionprobe.h"

namespace tavren {

// Statuses set by the test; counts the reads so tests can see what was asked.
class FakePermissionProbe final : public PermissionProbe {
public:
    PermissionStatus microphone() override {
        ++m_reads;
        return m_microphone;
    }
    PermissionStatus keyboardAccess() override {
        ++m_reads;
        return m_inputMonitoring;
    }
    PermissionStatus accessibility() override {
        ++m_reads;
        return m_accessibility;
    }

    void setMicrophone(PermissionStatus status) { m_microphone = status; }
    void setKeyboardAccess(PermissionStatus status) { m_inputMonitoring = status; }
    void setAccessibility(PermissionStatus status) { m_accessibility = status; }
    int reads() const { return m_reads; }

private:
    PermissionStatus m_microphone = PermissionStatus::allowed;
    PermissionStatus m_inputMonitoring = PermissionStatus::allowed;
    PermissionStatus m_accessibility = PermissionStatus::allowed;
    int m_reads = 0;
};

} // namespace tavren
