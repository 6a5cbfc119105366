// Permissions, input devices and windows.

#include "app/appmodel.h"
#include "engine/audioinputdevice.h"
#include "engine/permissioncenter.h"

namespace tavren {

void AppModel::refreshPermissions() {
    const PermissionSnapshot snapshot = m_services.permissionCenter->snapshot();
    publish(m_permissions, snapshot, &AppModel::permissionsChanged);
    if (requiredPermissionMissing(snapshot))
        publish(m_permissionsShouldStayProminentInGeneralSettings, true,
                &AppModel::permissionsShouldStayProminentInGeneralSettingsChanged);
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
    static_cast<void>(source);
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
    publish(m_inputDevices, m_services.inputDevices->inputDevices(),
            &AppModel::inputDevicesChanged);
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
    static_cast<void>(snapshot);
}

} // namespace tavren
