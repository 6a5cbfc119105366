#pragma once

#include "core/appbuild.h"
#include "core/permission.h"
#include "core/scheduler.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/audiooutputdevice.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class AppAnalytics;
class AudioInputDeviceCenter;
class AudioOutputDeviceCenter;
class AudioOutputDeviceMonitor;
class PermissionCenter;
class SettingsModel;

// The permissions and the audio devices: a snapshot of the permissions refreshed every second,
// whether the General page keeps them on top, the microphones and whether the default output
// can be muted. A chosen microphone that disappeared falls back to the system default through
// the settings. Main thread.
class PermissionsModel final : public QObject {
    Q_OBJECT

public:
    static constexpr double kPermissionRefreshInterval = 1.0;

    // Takes a first permission snapshot; starts nothing.
    PermissionsModel(PermissionCenter& permissionCenter, AudioInputDeviceCenter& inputDevices,
                     AudioOutputDeviceCenter& outputDevices,
                     AudioOutputDeviceMonitor& outputDeviceMonitor, SettingsModel& settings,
                     AppAnalytics& analytics, Scheduler& mainQueue, AppBuild build,
                     QObject* parent = nullptr);
    ~PermissionsModel() override;
    PermissionsModel(const PermissionsModel&) = delete;
    PermissionsModel& operator=(const PermissionsModel&) = delete;

    // The launch steps: refreshes permissions and devices, watches the default output and
    // starts the refresh timer.
    void start();
    // Stops the timer and the output watch.
    void stop();

    // --- Permissions ----------------------------------------------------------------------
    const PermissionSnapshot& permissions() const { return m_permissions; }
    // Set once a required permission was seen missing; stays for the process's life.
    bool permissionsShouldStayProminentInGeneralSettings() const {
        return m_permissionsShouldStayProminentInGeneralSettings;
    }
    bool permissionsShouldBeShownAtTopInGeneralSettings() const;
    // Whether a permission this build needs is not allowed in `snapshot`.
    bool requiredPermissionMissing(const PermissionSnapshot& snapshot) const;
    void refreshPermissions();
    // Asks for a permission; the answer refreshes and restarts the one-second cycle.
    void requestPermission(PermissionKind kind, const std::string& source);
    // Shows our permission help for a kind (in place of the privacy settings) and reports it.
    void openSettings(PermissionKind kind, const std::string& source);

    // --- Devices --------------------------------------------------------------------------
    const std::vector<AudioInputDevice>& inputDevices() const { return m_inputDevices; }
    void refreshInputDevices();
    const AudioOutputMuteAvailability& outputMuteAvailability() const {
        return m_outputMuteAvailability;
    }

signals:
    void permissionsChanged();
    void permissionsShouldStayProminentInGeneralSettingsChanged();
    void inputDevicesChanged();
    void outputMuteAvailabilityChanged();
    // After every refresh, with its snapshot, for what other areas gate on the permissions.
    void permissionsRefreshed(const PermissionSnapshot& snapshot);

private:
    void startPermissionRefreshTimer();
    void armPermissionRefreshTimer(std::uint64_t generation);
    void stopPermissionRefreshTimer();
    void updateOutputMuteAvailability();

    PermissionCenter& m_permissionCenter;
    AudioInputDeviceCenter& m_inputDeviceCenter;
    AudioOutputDeviceCenter& m_outputDevices;
    AudioOutputDeviceMonitor& m_outputDeviceMonitor;
    SettingsModel& m_settings;
    AppAnalytics& m_analytics;
    Scheduler& m_mainQueue;
    const AppBuild m_build;

    PermissionSnapshot m_permissions;
    bool m_permissionsShouldStayProminentInGeneralSettings = false;
    std::vector<AudioInputDevice> m_inputDevices;
    AudioOutputMuteAvailability m_outputMuteAvailability;
    std::optional<PermissionSnapshot> m_lastTrackedPermissions;
    TaskHandle m_permissionRefreshTimer;
    std::uint64_t m_permissionTimerGeneration = 0;
};

} // namespace tavren
