// Restart, the onboarding flag, the developer flags, and the permission help that stands in for
// the system's privacy settings.

#include "app/appmodel.h"
#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/permissioncenter.h"
#include "platform/relauncher.h"

namespace tavren {

void AppModel::restartApplication(const std::string& source) {
    if (m_restartIsInProgress) {
        DiagnosticLog::app().info(
            concat("app restart ignored reason=already_in_progress source=", source));
        return;
    }
    m_restartIsInProgress = true;
    const std::string& flavor = m_services.build.flavor;
    DiagnosticLog::app().info(concat("app restart requested source=", source, " flavor=", flavor));
    m_services.analytics->track(
        AnalyticsEvent("app_restart_requested", {{"source", source}, {"build_flavor", flavor}}));
    m_services.analytics->flush();

    const Status scheduled = scheduleRelaunchAfterTermination();
    if (scheduled.ok()) {
        m_services.shell->terminate();
        return;
    }
    m_restartIsInProgress = false;
    const std::string reason = scheduled.error().analyticsReason();
    DiagnosticLog::app().error(concat("app restart failed source=", source, " reason=", reason));
    m_services.analytics->track(
        AnalyticsEvent("app_restart_failed", {{"source", source}, {"reason", reason}}));
    setPhase(DictationPhase::failed(scheduled.error().localizedDescription));
    updateHUD();
}

Status AppModel::scheduleRelaunchAfterTermination() {
    const Status scheduled = m_services.relauncher->scheduleRelaunch();
    if (scheduled.ok())
        DiagnosticLog::app().info(
            concat("app relaunch scheduled pid=", m_services.relauncher->processId()));
    return scheduled;
}

void AppModel::completeOnboarding() {
    publish(m_hasCompletedOnboarding, true, &AppModel::hasCompletedOnboardingChanged);
    if (const Status stored = m_services.defaults->setValue(kOnboardingCompletedKey, true);
        !stored.ok())
        DiagnosticLog::app().error(
            concat("onboarding flag not stored reason=", stored.error().analyticsReason()));
}

bool AppModel::shouldShowOnboarding() const {
    if (!m_hasCompletedOnboarding)
        return true;
    if (!m_services.build.isDirectDistribution)
        return false;
    return m_services.defaults->boolValue(kInputMonitoringRestartPendingKey).value_or(false);
}

bool AppModel::developerSettingsAreAvailable() const {
    const std::string& flavor = m_services.build.flavor;
    return flavor == "direct_dev" || flavor == "appstore-local";
}

void AppModel::setBoolFeatureFlag(AppFeatureFlag flag, bool value) {
    if (const Status stored = m_services.defaults->setValue(featureFlagOverrideKey(flag), value);
        !stored.ok())
        DiagnosticLog::app().error(
            concat("feature flag not stored reason=", stored.error().analyticsReason()));
    ++m_featureFlagRevision;
    emit featureFlagRevisionChanged();
    // Every flag is off unless overridden.
    m_services.analytics->track(
        AnalyticsEvent("feature_flag_override_changed",
                       {{"flag", rawValue(flag)}, {"value", value}, {"default_value", false}}));
}

void AppModel::resetFeatureFlag(AppFeatureFlag flag) {
    if (const Status removed = m_services.defaults->removeValue(featureFlagOverrideKey(flag));
        !removed.ok())
        DiagnosticLog::app().error(
            concat("feature flag not reset reason=", removed.error().analyticsReason()));
    ++m_featureFlagRevision;
    emit featureFlagRevisionChanged();
    m_services.analytics->track(AnalyticsEvent(
        "feature_flag_override_reset", {{"flag", rawValue(flag)}, {"default_value", false}}));
}

void AppModel::openSettings(PermissionKind kind, const std::string& source) {
    DiagnosticLog::app().info(
        concat("permission settings opened kind=", rawValue(kind), " source=", source));
    m_services.analytics->track(AnalyticsEvent(
        "permission_settings_opened", {{"permission", rawValue(kind)}, {"source", source}}));
    // Shows our help for the kind; whether it could be shown does not change the report.
    static_cast<void>(m_services.permissionCenter->openSettings(kind));
}

} // namespace tavren
