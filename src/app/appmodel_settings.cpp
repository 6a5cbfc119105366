// Settings application: the one place every preference change goes through, the start-up steps
// that apply the saved presentation and login settings, and the setting-change analytics.

#include "app/appmodel.h"
#include "app/settingsanalytics.h"
#include "app/settingsdiff.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"
#include "platform/loginitem.h"

namespace tavren {

void AppModel::setSettings(AppSettings settings) {
    // Normalised before anything sees it, so the value is observed once, against the value it
    // really replaces: every changed behaviour is applied and reported, the configurations'
    // analytics describe the change from the old list to the stored one.
    settings.shortcutConfigurations =
        AppSettings::normalizedShortcutConfigurations(settings.shortcutConfigurations);
    const AppSettings previous = std::move(m_settings);
    m_settings = std::move(settings);
    emit settingsChanged();
    observeSettingsChange(previous);
}

void AppModel::observeSettingsChange(const AppSettings& previous) {
    L10n::setLanguage(m_settings.language);
    // The store logs a failed save; the value in memory stays in effect.
    static_cast<void>(m_services.settingsStore->save(m_settings));
    if (m_settings.language != previous.language) {
        ++m_localizationRevision;
        emit localizationRevisionChanged();
    }
    if (m_isApplyingSettingsInternally)
        return;
    m_services.shortcutMonitor->update(m_settings.shortcuts());
    applyBehaviorChanges(previous);
}

void AppModel::applyBehaviorChanges(const AppSettings& previous) {
    // Each row compares against the live value: an effect may write a field back (a refused
    // login item), and later rows must see that.
    for (SettingField field : settingFieldsInOrder()) {
        const std::optional<SettingChange> change = settingChange(field, previous, m_settings);
        if (!change)
            continue;
        if (field != SettingField::shortcutConfigurations)
            trackSettingChange(change->setting, change->value);
        switch (field) {
        case SettingField::launchAtLogin:
            updateLaunchAtLogin(m_settings.launchAtLogin, previous.launchAtLogin);
            break;
        case SettingField::showInDock:
            applyPresentationSettings();
            break;
        case SettingField::showInStatusBar:
            updateStatusItem();
            break;
        case SettingField::shortcutConfigurations:
            resetShortcutGestureState();
            trackShortcutConfigurationChanges(previous.shortcutConfigurations,
                                              m_settings.shortcutConfigurations);
            break;
        case SettingField::language:
            updateStatusItem();
            updateHUD();
            break;
        case SettingField::appearance:
            updateHUD();
            break;
        default:
            break; // read where it is used
        }
    }
}

void AppModel::applyPresentationSettings() {
    m_services.shell->setShowsInTaskbar(m_settings.showInDock);
    updateStatusItem();
}

void AppModel::applyLaunchAtLoginDefaultIfNeeded() {
    if (!m_services.build.isDirectDistribution || !m_settings.launchAtLogin)
        return;
    switch (m_services.loginItem->status()) {
    case LoginItemStatus::notRegistered:
    case LoginItemStatus::notFound: {
        const Status registered = m_services.loginItem->registerItem();
        if (registered.ok()) {
            DiagnosticLog::settings().info("launch at login registered from saved setting");
            return;
        }
        const std::string reason = registered.error().analyticsReason();
        DiagnosticLog::settings().error(
            concat("launch at login registration failed reason=", reason));
        m_services.analytics->track(
            AnalyticsEvent("setting_apply_failed",
                           {{"setting", "launch_at_login"}, {"value", true}, {"reason", reason}}));
        return;
    }
    case LoginItemStatus::disabledByUser: {
        // Switched off in the desktop's own settings: that choice stands, and ours shows it.
        DiagnosticLog::settings().info("launch at login switched off by the user; setting off");
        m_isApplyingSettingsInternally = true;
        AppSettings switchedOff = m_settings;
        switchedOff.launchAtLogin = false;
        setSettings(std::move(switchedOff));
        m_isApplyingSettingsInternally = false;
        return;
    }
    case LoginItemStatus::enabled:
    case LoginItemStatus::requiresApproval:
        return;
    case LoginItemStatus::unknown:
        DiagnosticLog::settings().error("launch at login status unknown");
        return;
    }
}

void AppModel::updateLaunchAtLogin(bool enabled, bool previousValue) {
    const Status changed =
        enabled ? m_services.loginItem->registerItem() : m_services.loginItem->unregisterItem();
    if (changed.ok())
        return;
    const Error& error = changed.error();
    m_isApplyingSettingsInternally = true;
    AppSettings reverted = m_settings;
    reverted.launchAtLogin = previousValue;
    setSettings(std::move(reverted));
    m_isApplyingSettingsInternally = false;
    setPhase(DictationPhase::failed(L10n::formattedString(
        l10nKey("error.launchAtLoginChangeFailed"), {error.localizedDescription})));
    m_services.analytics->track(AnalyticsEvent(
        "setting_change_failed",
        {{"setting", "launch_at_login"}, {"value", enabled}, {"reason", error.analyticsReason()}}));
    updateHUD();
}

void AppModel::trackSettingChange(const std::string& setting, const AnalyticsValue& value) {
    DiagnosticLog::settings().info(concat("setting changed setting=", setting,
                                          " value=", SettingsAnalytics::valueDescription(value)));
    m_services.analytics->track(SettingsAnalytics::settingChanged(setting, value));
}

void AppModel::trackShortcutConfigurationChanges(
    const std::vector<ShortcutConfiguration>& previous,
    const std::vector<ShortcutConfiguration>& current) {
    DiagnosticLog::settings().info(
        concat("shortcuts changed previousCount=", static_cast<std::int64_t>(previous.size()),
               " currentCount=", static_cast<std::int64_t>(current.size()),
               " aiActions=", SettingsAnalytics::aiActionCount(current)));
    for (AnalyticsEvent& event : SettingsAnalytics::shortcutConfigurationChanges(previous, current))
        m_services.analytics->track(std::move(event));
}

} // namespace tavren
