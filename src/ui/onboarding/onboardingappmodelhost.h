#pragma once

#include "ui/onboarding/onboardingflow.h"

#include <functional>

namespace tavren {

class AppModel;

// The flow's host over the application model: permissions, the model library, the shortcut
// configurations and the restart; events go to `track`, the end to `ended`.
class OnboardingAppModelHost final : public OnboardingFlowHost {
public:
    OnboardingAppModelHost(AppModel& model, std::function<void(AnalyticsEvent)> track,
                           std::function<void()> ended);

    PermissionSnapshot permissions() const override;
    void refreshPermissions() override;
    void requestPermission(PermissionKind kind, const std::string& source) override;
    void openSettings(PermissionKind kind, const std::string& source) override;
    void restartApplication(const std::string& source) override;
    void refreshDictationModels() override;
    bool isOfferedModelInstalled() const override;
    std::optional<DictationModelDownloadState> offeredModelDownloadState() const override;
    void downloadOfferedModel() override;
    void cancelOfferedModelDownload() override;
    void resumeOfferedModelDownloadIfNeeded() override;
    void useOfferedModel() override;
    std::size_t shortcutConfigurationCount() const override;
    void restoreDefaultShortcutConfigurations() override;
    void addShortcutConfiguration() override;
    void updateShortcutConfiguration(const std::string& id,
                                     const KeyboardShortcut& shortcut) override;
    void track(AnalyticsEvent event) override;
    void onboardingEnded() override;

private:
    AppModel& m_model;
    std::function<void(AnalyticsEvent)> m_track;
    std::function<void()> m_ended;
};

} // namespace tavren
