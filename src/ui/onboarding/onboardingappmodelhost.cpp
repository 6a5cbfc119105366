#include "ui/onboarding/onboardingappmodelhost.h"

#include "app/appmodel.h"
#include "app/models/modellibrary.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"

namespace tavren {

OnboardingAppModelHost::OnboardingAppModelHost(AppModel& model,
                                               std::function<void(AnalyticsEvent)> track,
                                               std::function<void()> ended)
    : m_model(model), m_track(std::move(track)), m_ended(std::move(ended)) {}

PermissionSnapshot OnboardingAppModelHost::permissions() const {
    return m_model.permissions().permissions();
}

void OnboardingAppModelHost::refreshPermissions() {
    m_model.permissions().refreshPermissions();
}

void OnboardingAppModelHost::requestPermission(PermissionKind kind, const std::string& source) {
    m_model.permissions().requestPermission(kind, source);
}

void OnboardingAppModelHost::openSettings(PermissionKind kind, const std::string& source) {
    m_model.permissions().openSettings(kind, source);
}

void OnboardingAppModelHost::restartApplication(const std::string& source) {
    m_model.restartApplication(source);
}

void OnboardingAppModelHost::refreshDictationModels() {
    m_model.modelLibrary().refreshDictationModels();
}

bool OnboardingAppModelHost::isParakeetInstalled() const {
    return m_model.modelLibrary().isDictationModelInstalled(DictationModelKind::parakeetV3);
}

std::optional<DictationModelDownloadState> OnboardingAppModelHost::parakeetDownloadState() const {
    const auto& states = m_model.modelLibrary().dictationModelDownloadStates();
    const auto it = states.find(DictationModelKind::parakeetV3);
    if (it == states.end())
        return std::nullopt;
    return it->second;
}

void OnboardingAppModelHost::downloadParakeet() {
    m_model.modelLibrary().downloadDictationModel(DictationModelKind::parakeetV3);
}

void OnboardingAppModelHost::cancelParakeetDownload() {
    m_model.modelLibrary().cancelDictationModelDownload(DictationModelKind::parakeetV3);
}

void OnboardingAppModelHost::resumeParakeetDownloadIfNeeded() {
    m_model.modelLibrary().resumeDictationModelDownloadIfNeeded(DictationModelKind::parakeetV3);
}

void OnboardingAppModelHost::useParakeet() {
    m_model.modelLibrary().useDictationModel(DictationModelKind::parakeetV3);
}

std::size_t OnboardingAppModelHost::shortcutConfigurationCount() const {
    return m_model.settings().settings().shortcutConfigurations.size();
}

void OnboardingAppModelHost::restoreDefaultShortcutConfigurations() {
    AppSettings settings = m_model.settings().settings();
    settings.shortcutConfigurations = AppSettings::defaultShortcutConfigurations();
    m_model.settings().setSettings(std::move(settings));
}

void OnboardingAppModelHost::addShortcutConfiguration() {
    m_model.settings().addShortcutConfiguration();
}

void OnboardingAppModelHost::updateShortcutConfiguration(const std::string& id,
                                                         const KeyboardShortcut& shortcut) {
    m_model.settings().updateShortcutConfiguration(id, shortcut);
}

void OnboardingAppModelHost::track(AnalyticsEvent event) {
    if (m_track)
        m_track(std::move(event));
}

void OnboardingAppModelHost::onboardingEnded() {
    if (m_ended)
        m_ended();
}

} // namespace tavren
