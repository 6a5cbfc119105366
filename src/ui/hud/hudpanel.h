#pragma once

#include "app/hud/hudpanelsurface.h"

#include <QPixmap>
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
//
// The window is the panel plus a margin on every side in which it paints the panel's soft
// shadow itself (no window manager draws one for a window it does not manage). Frames in the
// surface interface are the panel's own, without the margin.
class HudPanel final : public QWidget, public HudPanelSurface {
    Q_OBJECT

public:
    static constexpr int kShadowMargin = 24;

    // `compositing` answers whether a compositing manager runs now. Without one (or without the
    // function) transparent pixels would show black, so the window is cut to the panel's
    // rounded shape and the shadow is not seen. With one, the shadow's margin is transparent but
    // would still catch clicks meant for what lies below: `inputArea` limits the window's input
    // to the panel (nothing: the whole window again).
    using InputArea = std::function<void(WId window, std::optional<QRect> area)>;
    explicit HudPanel(DictationHUDViewModel& model, std::function<bool()> compositing = {},
                      InputArea inputArea = {});
    ~HudPanel() override;

    bool isVisible() const override { return QWidget::isVisible(); }
    double alpha() const override;
    void setAlpha(double alpha) override;
    QRectF frame() const override;
    void setFrame(const QRectF& frame) override;
    double panelHeight() const override;
    std::optional<QRectF> screenVisibleFrame() const override;
    void orderFront() override;
    void orderOut() override;
    void animate(double seconds, HudEasing easing, double alpha, const QRectF& frame,
                 std::function<void()> completion) override;
    void setAppearance(AppAppearance appearance) override;
    void rebuildView() override;

    // Makes panels for the HUD controller.
    static std::function<std::unique_ptr<HudPanelSurface>(DictationHUDViewModel&)>
    factory(std::function<bool()> compositing = {}, InputArea inputArea = {});

    DictationHUDView* view() const { return m_view; }
    AppAppearance appearance() const { return m_appearance; }
    bool showsDark() const;
    // Whether the window is cut to the panel's shape (no compositing manager when last shown).
    bool isCutToPanelShape() const { return m_cutToPanelShape; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The window's geometry for a panel frame (the panel plus the shadow's margin).
    QRect windowRect(const QRectF& panelFrame) const;
    // Sizes the window to the view's height.
    void fitToView();
    void updateDescription();
    void updateWindowShape();
    void applyWindowShape();
    void applyInputArea();
    // The shadow for the current look at the painted device's pixel ratio, made once.
    const QPixmap& shadow(qreal dpr);

    DictationHUDViewModel& m_model;
    std::function<bool()> m_compositing;
    InputArea m_inputArea;
    bool m_cutToPanelShape = false;
    QPixmap m_shadow;
    AppAppearance m_appearance = AppAppearance::system;
    DictationHUDView* m_view = nullptr;
    // The animation that currently owns each value; older ones run on but no longer write it.
    std::uint64_t m_animationGeneration = 0;
    std::uint64_t m_alphaOwner = 0;
    std::uint64_t m_frameOwner = 0;
};

} // namespace tavren
