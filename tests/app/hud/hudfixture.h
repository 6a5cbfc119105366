#pragma once

// The HUD controller alone on a panel that records what it is told and finishes its animations
// when the test says so, with a manual clock and main queue.

#include "app/hud/dictationhudcontroller.h"
#include "app/hud/hudpanelsurface.h"
#include "core/diagnosticlog.h"
#include "core/manualscheduler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

// A panel that records what the controller does and finishes animations when told to.
struct PanelState {
    bool visible = false;
    double alpha = 1;
    QRectF frame;
    double height = 72; // what the panel's content needs
    std::optional<QRectF> screen = QRectF(0, 0, 1440, 875);
    struct Animation {
        double seconds;
        HudEasing easing;
        double alpha;
        QRectF frame;
        std::function<void()> completion;
    };
    std::vector<Animation> animations;
    std::vector<AppAppearance> appearances;
    int rebuilds = 0;
    int orderFronts = 0;
    int orderOuts = 0;
};

class FakePanel final : public HudPanelSurface {
public:
    explicit FakePanel(PanelState& state) : m_s(state) {}
    bool isVisible() const override { return m_s.visible; }
    double alpha() const override { return m_s.alpha; }
    void setAlpha(double alpha) override { m_s.alpha = alpha; }
    QRectF frame() const override { return m_s.frame; }
    void setFrame(const QRectF& frame) override { m_s.frame = frame; }
    double panelHeight() const override { return m_s.height; }
    std::optional<QRectF> screenVisibleFrame() const override { return m_s.screen; }
    void orderFront() override {
        m_s.visible = true;
        ++m_s.orderFronts;
    }
    void orderOut() override {
        m_s.visible = false;
        ++m_s.orderOuts;
    }
    void animate(double seconds, HudEasing easing, double alpha, const QRectF& frame,
                 std::function<void()> completion) override {
        m_s.animations.push_back({seconds, easing, alpha, frame, std::move(completion)});
    }
    void setAppearance(AppAppearance appearance) override { m_s.appearances.push_back(appearance); }
    void rebuildView() override { ++m_s.rebuilds; }

private:
    PanelState& m_s;
};

// A controller on a fake panel, with a manual clock.
struct HudFixture {
    HudFixture()
        : scheduler(clock),
          controller(std::make_unique<DictationHUDController>(
              [this](DictationHUDViewModel&) { return std::make_unique<FakePanel>(panel); }, clock,
              scheduler)) {
        LogRing::shared().clear();
    }

    // Ends animation `index` as the toolkit would: the value lands, the completion runs.
    void finishAnimation(std::size_t index) {
        PanelState::Animation& a = panel.animations.at(index);
        panel.alpha = a.alpha;
        panel.frame = a.frame;
        a.completion();
        scheduler.runPending();
    }

    std::vector<std::string> hudLines(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const LogRecord& record : LogRing::shared().all()) {
            if (record.category == "HUD" && record.message.rfind(prefix, 0) == 0)
                lines.push_back(record.message);
        }
        return lines;
    }

    DictationHUDController::Update listening(double level = 0) {
        DictationHUDController::Update u;
        u.phase = DictationPhase::listening();
        u.targetApp = AppInfo{"Editor", std::string("org.example.Editor"), std::string("editor")};
        u.audioLevel = level;
        return u;
    }

    ManualClock clock;
    ManualScheduler scheduler;
    PanelState panel;
    std::unique_ptr<DictationHUDController> controller;
};

} // namespace tavren::test
