#pragma once

#include "app/hudpanelsurface.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QVariantAnimation;

namespace tavren {

class DictationHUDView;
class DictationHUDViewModel;

// The HUD's window: frameless, above other windows, outside the window manager's control on
// X11, and never given the keyboard focus, so the application the user dictates into keeps it.
// Clicks still reach its buttons. The waves animate only while it is on screen.
class HudPanel final : public QWidget, public HudPanelSurface {
    Q_OBJECT

public:
    explicit HudPanel(DictationHUDViewModel& model);
    ~HudPanel() override;

    bool isVisible() const override { return QWidget::isVisible(); }
    double alpha() const override;
    void setAlpha(double alpha) override;
    QRectF frame() const override { return QRectF(geometry()); }
    void setFrame(const QRectF& frame) override;
    std::optional<QRectF> screenVisibleFrame() const override;
    void orderFront() override;
    void orderOut() override;
    void animate(double seconds, HudEasing easing, double alpha, const QRectF& frame,
                 std::function<void()> completion) override;
    void setAppearance(AppAppearance appearance) override;
    void rebuildView() override;

    // Makes panels for the HUD controller.
    static std::function<std::unique_ptr<HudPanelSurface>(DictationHUDViewModel&)> factory();

    DictationHUDView* view() const { return m_view; }
    AppAppearance appearance() const { return m_appearance; }
    bool showsDark() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    DictationHUDViewModel& m_model;
    AppAppearance m_appearance = AppAppearance::system;
    DictationHUDView* m_view = nullptr;
    // The animation that currently owns each value; older ones run on but no longer write it.
    std::uint64_t m_animationGeneration = 0;
    std::uint64_t m_alphaOwner = 0;
    std::uint64_t m_frameOwner = 0;
};

} // namespace tavren
