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

bool OnboardingAppModelHost::isOfferedModelInstalled() const {
    return m_model.modelLibrary().isDictationModelInstalled(offeredSpeechModel().id);
}

std::optional<DictationModelDownloadState>
OnboardingAppModelHost::offeredModelDownloadState() const {
    const auto& states = m_model.modelLibrary().dictationModelDownloadStates();
    const auto it = states.find(offeredSpeechModel().id);
    if (it == states.end())
        return std::nullopt;
    return it->second;
}

void OnboardingAppModelHost::downloadOfferedModel() {
    m_model.modelLibrary().downloadDictationModel(offeredSpeechModel().id);
}

void OnboardingAppModelHost::cancelOfferedModelDownload() {
    m_model.modelLibrary().cancelDictationModelDownload(offeredSpeechModel().id);
}

void OnboardingAppModelHost::resumeOfferedModelDownloadIfNeeded() {
    m_model.modelLibrary().resumeDictationModelDownloadIfNeeded(offeredSpeechModel().id);
}

void OnboardingAppModelHost::useOfferedModel() {
    m_model.modelLibrary().useDictationModel(offeredSpeechModel().id);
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
