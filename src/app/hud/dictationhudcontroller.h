#pragma once

#include "app/appmodelservices.h"
#include "app/hud/dictationhudviewmodel.h"
#include "app/hud/hudpanelsurface.h"
#include "app/hud/hudstatemapper.h"
#include "core/appinfo.h"
#include "core/settingsenums.h"
#include "engine/dictationphase.h"

#include <QObject>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

class Clock;
class Logger;
class Scheduler;

// Owns the HUD's view model and its panel: applies each dictation state to the view model
// (writing only what changed) and fades the panel in and out at the bottom centre of the screen.
// The panel is made on first use through the factory, so the model's tests need no display.
// Main thread.
class DictationHUDController final : public QObject, public HudPresenter {
    Q_OBJECT

public:
    static constexpr double kPanelWidth = 318;
    static constexpr double kPanelHeight = 72;
    static constexpr double kBottomMargin = 72;
    static constexpr double kSlideDistance = 5;
    static constexpr double kShowDuration = 0.18;
    static constexpr double kHideDuration = 0.22;
    static constexpr double kListeningLogInterval = 0.75;
    static constexpr double kLevelStep = 0.015;

    using PanelFactory =
        std::function<std::unique_ptr<HudPanelSurface>(DictationHUDViewModel& viewModel)>;

    // The arguments of one update step: the state the model presents.
    using Update = HudState;

    // `mainQueue` runs the animation completions, as tasks of their own.
    DictationHUDController(PanelFactory panelFactory, const Clock& clock, Scheduler& mainQueue,
                           QObject* parent = nullptr);
    ~DictationHUDController() override;

    void show();
    void hide() override;
    // Applies a state that is not idle to the view model, then shows the panel.
    void update(const Update& update);
    // The model's state, applied through update().
    void present(const HudState& state) override;

    DictationHUDViewModel& viewModel() { return m_viewModel; }
    std::int64_t updateRequestSequence() const { return m_updateRequestSequence; }
    std::int64_t showRequestSequence() const { return m_showRequestSequence; }
    std::int64_t visibilityAnimationID() const { return m_visibilityAnimationID; }
    const std::optional<AppInfo>& lastTargetApp() const { return m_lastTargetApp; }

    // The panel's place in a screen's available area: centred, kBottomMargin above its bottom; a
    // taller panel reaches higher.
    static std::optional<QRectF> targetPanelFrame(const std::optional<QRectF>& visibleFrame,
                                                  double height = kPanelHeight);
    // "x=801 y=72 w=318 h=72": each value truncated toward zero.
    static std::string debugLogDescription(const QRectF& frame);

private:
    HudPanelSurface& panel();
    void positionPanel();
    void applyAppearance(AppAppearance appearance);
    void logUpdateIfNeeded(const DictationPhase& phase, const AppInfo& targetApp, double audioLevel,
                           std::int64_t transcriptLength,
                           const std::optional<std::string>& actionStatusText, bool isDismissible);
    template <typename T>
    void assignIfChanged(const T& current, const T& value,
                         void (DictationHUDViewModel::*setter)(T)) {
        if (!(current == value))
            (m_viewModel.*setter)(value);
    }

    PanelFactory m_panelFactory;
    const Clock& m_clock;
    Scheduler& m_mainQueue;

    DictationHUDViewModel m_viewModel;
    std::int64_t m_visibilityAnimationID = 0;
    // A disappearing animation runs and is current: its completion will order the panel out.
    bool m_isHiding = false;
    std::int64_t m_showRequestSequence = 0;
    std::int64_t m_updateRequestSequence = 0;
    // The interface language the shown texts were read in.
    std::uint64_t m_textRevision = 0;
    std::optional<AppAppearance> m_appliedAppearance;
    std::optional<AppInfo> m_lastTargetApp;
    DictationPhase m_lastLoggedUpdatePhase;
    double m_lastUpdateLogUptime = 0;
    std::unique_ptr<HudPanelSurface> m_panel; // made on first use
};

} // namespace tavren
