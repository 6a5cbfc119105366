#pragma once

#include "app/appmodelservices.h"
#include "app/dictation/dictationrun.h"
#include "core/appbuild.h"
#include "core/permission.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class Clock;
class DictationControl;
class PermissionsModel;
class SettingsModel;

// What a run looks like on the desktop: dictation control's published state mapped onto the HUD
// (with its log lines thinned while listening), the tray icon, and the memory of a permission
// prompt the user closed. It changes none of the published state: the HUD's buttons call the
// actions it was given. Main thread.
class DictationPresentation final {
public:
    // What the HUD's buttons do; each must be safe to call after the presentation is gone.
    struct HudActions {
        std::function<void()> dismiss;
        std::function<void()> openGeneralSettings;
        std::function<void()> signIn;
        std::function<void()> openDictationModels;
    };

    DictationPresentation(const DictationControl& control, const SettingsModel& settings,
                          const PermissionsModel& permissions, HudPresenter& hud,
                          TrayIconPresenter& trayIcon, const Clock& clock, const DictationRun& run,
                          AppBuild build, HudActions actions);

    // Shows the published state on the HUD, or hides it at rest.
    void updateHUD();
    void hideHUD();
    void updateTrayIcon();

    // A new run for the HUD's log lines: the update count and the throttles start over.
    void beginRun();
    std::int64_t hudUpdateSequence() const { return m_hudUpdateSequence; }

    // The shaped level the HUD should take for a raw recorder level, or none while listening
    // when it neither jumps nor is due (about 24 updates a second). Logs the level now and then.
    std::optional<double> audioLevelToShow(double rawLevel);

    // Whether a permission prompt for `missing` may show: not when the user closed one for the
    // same permissions, unless `force` (which also forgets the closed one).
    bool admitsPermissionPrompt(const std::vector<PermissionKind>& missing, bool force);
    // The HUD is being closed: a permission prompt is remembered by what a dictation would
    // miss, whichever list raised it.
    void noteHUDDismissed();
    void forgetDismissedPermissionPrompt() { m_dismissedPermissionHUDSignature.reset(); }

private:
    const DictationControl& m_control;
    const SettingsModel& m_settings;
    const PermissionsModel& m_permissions;
    HudPresenter& m_hud;
    TrayIconPresenter& m_trayIcon;
    const Clock& m_clock;
    const DictationRun& m_run;
    const AppBuild m_build;
    HudActions m_actions;

    std::optional<std::string> m_dismissedPermissionHUDSignature;
    std::int64_t m_hudUpdateSequence = 0;
    double m_lastHUDUpdateLogUptime = 0;
    double m_lastHUDAudioLevelLogUptime = 0;
    double m_lastHUDAudioLevelUpdateUptime = 0;
};

} // namespace tavren
