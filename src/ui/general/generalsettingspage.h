#pragma once

#include "core/appbuild.h"
#include "core/settingsenums.h"
#include "ui/general/featureflagsdialog.h"
#include "ui/general/generalsettingslogic.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QPropertyAnimation;

namespace tavren {

class InsetDivider;
class MicrophoneSettingsRow;
class PageHeader;
class PermissionSettingsRow;
class PermissionsModel;
class PermissionsWarningRow;
class Scheduler;
class SettingsButtonRow;
class SettingsInfoRow;
class SettingsMenuRow;
class SettingsModel;
class SettingsScrollView;
class SettingsSectionBlock;
class SettingsToggleRow;
class SoundEffectSettingsRow;

// What the General page needs besides its models.
struct GeneralSettingsPageEnvironment {
    AppBuild build;
    const DefaultsStore* defaults = nullptr; // the developer flags; none: no developer dialog
    Scheduler* mainQueue = nullptr;          // runs the delayed scroll
    // Plays a sound at once, whatever the settings (the sound row's preview).
    std::function<void(SoundEffectChoice)> previewSound;
};

// The General page: appearance and language, the behaviour switches, the microphone, the audio
// feedback, the developer section in developer builds and the permissions, first or last. It owns
// no preference: it shows the models and hands every change to them. Main thread.
class GeneralSettingsPage final : public QWidget {
    Q_OBJECT

public:
    // The pause before a requested scroll, so a page that was just created is laid out.
    static constexpr double kScrollDelay = 0.12;

    GeneralSettingsPage(SettingsModel& settings, PermissionsModel& permissions,
                        GeneralSettingsPageEnvironment environment, QWidget* parent = nullptr);
    ~GeneralSettingsPage() override;

    // A request to scroll to the permissions: every new non-empty value is one request.
    void setPermissionsScrollRequest(const std::optional<std::string>& request);

    // The blocks in the order shown.
    std::vector<GeneralSettingsBlock> blockOrder() const;
    SettingsSectionBlock* block(GeneralSettingsBlock block) const;
    SettingsScrollView* scrollView() const { return m_scroll; }
    SettingsMenuRow* appearanceRow() const { return m_appearance; }
    SettingsMenuRow* languageRow() const { return m_language; }
    SettingsToggleRow* toggleRow(std::string_view titleKey) const;
    MicrophoneSettingsRow* microphoneRow() const { return m_microphone; }
    SoundEffectSettingsRow* soundRow() const { return m_sound; }
    SettingsToggleRow* muteRow() const { return m_mute; }
    PermissionsWarningRow* permissionsWarning() const { return m_warning; }
    const std::vector<PermissionSettingsRow*>& permissionRows() const { return m_permissionRows; }
    SettingsButtonRow* featureFlagsRow() const { return m_featureFlagsRow; }
    FeatureFlagsDialog* featureFlagsDialog() const { return m_featureFlags; }
    void presentFeatureFlags();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void arrangeBlocks();
    void updateTabOrder();
    void retranslate();
    void showSettings();
    void showMicrophones();
    void showMute();
    void showPermissions();
    void assign(AppSettings settings);
    void requestScroll();
    void scrollToPermissions();

    SettingsModel& m_settings;
    PermissionsModel& m_permissions;
    GeneralSettingsPageEnvironment m_environment;

    SettingsScrollView* m_scroll = nullptr;
    PageHeader* m_header = nullptr;
    std::map<GeneralSettingsBlock, SettingsSectionBlock*> m_blocks;
    std::vector<GeneralSettingsBlock> m_order;
    SettingsMenuRow* m_appearance = nullptr;
    SettingsMenuRow* m_language = nullptr;
    std::vector<std::pair<std::string_view, SettingsToggleRow*>> m_behaviorRows;
    MicrophoneSettingsRow* m_microphone = nullptr;
    SoundEffectSettingsRow* m_sound = nullptr;
    SettingsToggleRow* m_mute = nullptr;
    SettingsInfoRow* m_buildRow = nullptr;
    SettingsButtonRow* m_featureFlagsRow = nullptr;
    PermissionsWarningRow* m_warning = nullptr;
    InsetDivider* m_warningDivider = nullptr;
    std::vector<PermissionSettingsRow*> m_permissionRows;
    QPointer<FeatureFlagsDialog> m_featureFlags;
    QPropertyAnimation* m_scrollAnimation = nullptr;

    std::optional<std::string> m_scrollRequest;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
