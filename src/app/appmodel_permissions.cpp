// Permissions, input devices and windows.

#include "app/appmodel.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/permissionanalytics.h"
#include "core/text.h"
#include "engine/audioinputdevice.h"
#include "engine/permissioncenter.h"

#include <algorithm>

namespace tavren {

namespace {

// The HUD's permission prompt is a failed phase with this message.
bool isPermissionPrompt(const DictationPhase& phase) {
    return phase.isFailed() &&
           (phase.failureKind() == DictationFailureKind::permissionsMissing ||
            phase.message() == L10n::localizedString("error.permissionsRequired"));
}

} // namespace

void AppModel::refreshPermissions() {
    const PermissionSnapshot snapshot = m_services.permissionCenter->snapshot();
    publish(m_permissions, snapshot, &AppModel::permissionsChanged);
    const bool missing = requiredPermissionMissing(snapshot);
    if (missing)
        publish(m_permissionsShouldStayProminentInGeneralSettings, true,
                &AppModel::permissionsShouldStayProminentInGeneralSettingsChanged);

    if (!m_lastTrackedPermissions || *m_lastTrackedPermissions != snapshot) {
        m_lastTrackedPermissions = snapshot;
        DiagnosticLog::app().info(concat(
            "permissions changed microphone=", title(snapshot.microphone),
            " inputMonitoring=", title(snapshot.inputMonitoring),
            " accessibility=", title(snapshot.accessibility), " allRequiredAllowed=", !missing));
        m_services.analytics->track(
            AnalyticsEvent("permissions_status_changed")
                .merge(analyticsProperties(
                    snapshot, requiredPermissionKinds(m_services.build.isDirectDistribution))));
    }

    // The monitor needs the permission that lets it see keys: Input Monitoring in the direct
    // build, Accessibility in the store build. Anything in between leaves it as it is.
    const PermissionKind monitorPermission = m_services.build.isDirectDistribution
                                                 ? PermissionKind::inputMonitoring
                                                 : PermissionKind::accessibility;
    GlobalShortcutMonitor& monitor = *m_services.shortcutMonitor;
    const bool allowed = snapshot.status(monitorPermission) == PermissionStatus::allowed;
    if (!allowed && monitor.isRunning())
        monitor.stop();
    else if (allowed && !monitor.isRunning())
        monitor.start();

    updatePermissionHUD(snapshot);
}

void AppModel::requestPermission(PermissionKind kind, const std::string& source) {
    DiagnosticLog::app().info(
        concat("permission requested kind=", rawValue(kind), " source=", source));
    m_services.analytics->track(AnalyticsEvent(
        "permission_requested", {{"permission", rawValue(kind)}, {"source", source}}));
    // The one-second cycle restarts from the answer, so the next tick is a full second later.
    m_services.permissionCenter->request(kind, guarded(this, [this] {
                                             refreshPermissions();
                                             startPermissionRefreshTimer();
                                         }));
}

bool AppModel::permissionsShouldBeShownAtTopInGeneralSettings() const {
    return requiredPermissionMissing(m_permissions) ||
           m_permissionsShouldStayProminentInGeneralSettings;
}

void AppModel::refreshInputDevices() {
    std::vector<AudioInputDevice> devices = m_services.inputDevices->inputDevices();
    const std::optional<std::string>& selected = m_settings.selectedInputDeviceUID;
    DiagnosticLog::audio().info(
        concat("input devices refreshed count=", static_cast<std::int64_t>(devices.size()),
               " selected=", selected ? "custom" : "system_default"));
    const bool selectionGone =
        selected && !devices.empty() &&
        std::none_of(devices.begin(), devices.end(),
                     [&](const AudioInputDevice& device) { return device.id == *selected; });
    publish(m_inputDevices, std::move(devices), &AppModel::inputDevicesChanged);
    // An empty list is what a sound server that is not up yet (at autostart) or gone offers: it
    // says nothing about the chosen microphone, which is kept for when the server is back.
    if (!selectionGone)
        return;
    DiagnosticLog::audio().error("selected input device missing; falling back to system default");
    AppSettings updated = m_settings;
    updated.selectedInputDeviceUID.reset();
    setSettings(std::move(updated));
}

void AppModel::showSettingsWindow() {
    if (m_settings.showInDock)
        m_services.shell->setShowsInTaskbar(true);
    m_services.shell->activate();
    if (!m_services.shell->bringMainWindowToFront())
        m_services.shell->reopenMainWindow();
}

void AppModel::showGeneralSettingsWindow(bool scrollToPermissions) {
    showSettingsWindow();
    m_services.mainQueue->post(guarded(this, [this, scrollToPermissions] {
        emit openGeneralSettingsRequested(scrollToPermissions);
    }));
}

void AppModel::presentGeneralSettingsFromHUD() {
    setPhase(DictationPhase::idle());
    m_services.hud->hide();
    updateStatusItem();
    showGeneralSettingsWindow(true);
}

void AppModel::updatePermissionHUD(const PermissionSnapshot& snapshot) {
    if (requiredPermissionMissing(snapshot) || !isPermissionPrompt(m_phase))
        return;
    m_lastPresentedPermissionHUDSignature.reset();
    m_dismissedPermissionHUDSignature.reset();
    setPhase(DictationPhase::idle());
    updateHUD();
    updateStatusItem();
}

} // namespace tavren
