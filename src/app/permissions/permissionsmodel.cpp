// Permissions and audio devices.

#include "app/permissions/permissionsmodel.h"

#include "app/appmodelservices.h"
#include "app/modelfield.h"
#include "app/settings/settingsmodel.h"
#include "core/diagnosticlog.h"
#include "core/permissionanalytics.h"
#include "core/text.h"
#include "engine/desktop/permissioncenter.h"

#include <algorithm>

namespace tavren {

PermissionsModel::PermissionsModel(PermissionCenter& permissionCenter,
                                   AudioInputDeviceCenter& inputDevices,
                                   AudioOutputDeviceCenter& outputDevices,
                                   AudioOutputDeviceMonitor& outputDeviceMonitor,
                                   SettingsModel& settings, AppAnalytics& analytics,
                                   Scheduler& mainQueue, AppBuild build, QObject* parent)
    : QObject(parent), m_permissionCenter(permissionCenter), m_inputDeviceCenter(inputDevices),
      m_outputDevices(outputDevices), m_outputDeviceMonitor(outputDeviceMonitor),
      m_settings(settings), m_analytics(analytics), m_mainQueue(mainQueue),
      m_build(std::move(build)), m_permissions(permissionCenter.snapshot()) {
    m_permissionsShouldStayProminentInGeneralSettings = requiredPermissionMissing(m_permissions);
}

PermissionsModel::~PermissionsModel() {
    stopPermissionRefreshTimer();
}

void PermissionsModel::start() {
    refreshPermissions();
    refreshInputDevices();
    updateOutputMuteAvailability();
    m_outputDeviceMonitor.start(guarded(this, [this] { updateOutputMuteAvailability(); }));
    startPermissionRefreshTimer();
}

void PermissionsModel::stop() {
    stopPermissionRefreshTimer();
    m_outputDeviceMonitor.stop();
}

bool PermissionsModel::requiredPermissionMissing(const PermissionSnapshot& snapshot) const {
    for (PermissionKind kind : requiredPermissionKinds(m_build.isDirectDistribution)) {
        if (snapshot.status(kind) != PermissionStatus::allowed)
            return true;
    }
    return false;
}

void PermissionsModel::refreshPermissions() {
    const PermissionSnapshot snapshot = m_permissionCenter.snapshot();
    publishField(*this, m_permissions, snapshot, &PermissionsModel::permissionsChanged);
    const bool missing = requiredPermissionMissing(snapshot);
    if (missing)
        publishField(*this, m_permissionsShouldStayProminentInGeneralSettings, true,
                     &PermissionsModel::permissionsShouldStayProminentInGeneralSettingsChanged);

    if (!m_lastTrackedPermissions || *m_lastTrackedPermissions != snapshot) {
        m_lastTrackedPermissions = snapshot;
        DiagnosticLog::app().info(concat(
            "permissions changed microphone=", title(snapshot.microphone),
            " inputMonitoring=", title(snapshot.keyboardAccess),
            " accessibility=", title(snapshot.accessibility), " allRequiredAllowed=", !missing));
        m_analytics.track(
            AnalyticsEvent("permissions_status_changed")
                .merge(analyticsProperties(snapshot,
                                           requiredPermissionKinds(m_build.isDirectDistribution))));
    }
    emit permissionsRefreshed(snapshot);
}

void PermissionsModel::requestPermission(PermissionKind kind, const std::string& source) {
    DiagnosticLog::app().info(
        concat("permission requested kind=", rawValue(kind), " source=", source));
    m_analytics.track(AnalyticsEvent("permission_requested",
                                     {{"permission", rawValue(kind)}, {"source", source}}));
    // The one-second cycle restarts from the answer, so the next tick is a full second later.
    m_permissionCenter.request(kind, guarded(this, [this] {
                                   refreshPermissions();
                                   startPermissionRefreshTimer();
                               }));
}

bool PermissionsModel::permissionsShouldBeShownAtTopInGeneralSettings() const {
    return requiredPermissionMissing(m_permissions) ||
           m_permissionsShouldStayProminentInGeneralSettings;
}

void PermissionsModel::openSettings(PermissionKind kind, const std::string& source) {
    DiagnosticLog::app().info(
        concat("permission settings opened kind=", rawValue(kind), " source=", source));
    m_analytics.track(AnalyticsEvent("permission_settings_opened",
                                     {{"permission", rawValue(kind)}, {"source", source}}));
    // Shows our help for the kind; whether it could be shown does not change the report.
    static_cast<void>(m_permissionCenter.openSettings(kind));
}

void PermissionsModel::refreshInputDevices() {
    std::vector<AudioInputDevice> devices = m_inputDeviceCenter.inputDevices();
    const std::optional<std::string>& selected = m_settings.settings().selectedInputDeviceUID;
    DiagnosticLog::audio().info(
        concat("input devices refreshed count=", static_cast<std::int64_t>(devices.size()),
               " selected=", selected ? "custom" : "system_default"));
    const bool selectionGone =
        selected && !devices.empty() &&
        std::none_of(devices.begin(), devices.end(),
                     [&](const AudioInputDevice& device) { return device.id == *selected; });
    publishField(*this, m_inputDevices, std::move(devices), &PermissionsModel::inputDevicesChanged);
    // An empty list is what a sound server that is not up yet (at autostart) or gone offers: it
    // says nothing about the chosen microphone, which is kept for when the server is back.
    if (!selectionGone)
        return;
    DiagnosticLog::audio().error("selected input device missing; falling back to system default");
    AppSettings updated = m_settings.settings();
    updated.selectedInputDeviceUID.reset();
    m_settings.setSettings(std::move(updated));
}

void PermissionsModel::updateOutputMuteAvailability() {
    publishField(*this, m_outputMuteAvailability, m_outputDevices.defaultOutputMuteAvailability(),
                 &PermissionsModel::outputMuteAvailabilityChanged);
}

void PermissionsModel::startPermissionRefreshTimer() {
    stopPermissionRefreshTimer();
    armPermissionRefreshTimer(m_permissionTimerGeneration);
}

// A repeating timer: each tick arms the next one first, so a slow refresh does not stretch the
// period. Stopping or restarting bumps the generation, which silences a tick already queued.
void PermissionsModel::armPermissionRefreshTimer(std::uint64_t generation) {
    m_permissionRefreshTimer =
        m_mainQueue.postAfter(kPermissionRefreshInterval, guarded(this, [this, generation] {
                                  if (generation != m_permissionTimerGeneration)
                                      return;
                                  armPermissionRefreshTimer(generation);
                                  refreshPermissions();
                              }));
}

void PermissionsModel::stopPermissionRefreshTimer() {
    ++m_permissionTimerGeneration;
    m_permissionRefreshTimer.cancel();
    m_permissionRefreshTimer = TaskHandle();
}

} // namespace tavren
