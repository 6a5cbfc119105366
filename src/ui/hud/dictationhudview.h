#pragma once

#include "app/hud/dictationhudviewmodel.h"
#include "ui/hud/hudpalette.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;
class QTimer;
class QVariantAnimation;

namespace tavren {

class ElidedLabel;
class FailureActionButton;
class HudCloseButton;
class ProcessingWaveformProgressView;
class WaveformView;

// The HUD's content, 318 x 72: the target's icon with the status dot, the title with the
// action status and the target's name, and a lower row that is the live waveform, the
// processing wave or the failure message. A failure message wraps whole onto up to
// kMaxMessageLines lines and the view grows taller for them. It renders the view model and keeps
// only its hover state; its buttons run the actions the model placed in the view model.
class DictationHUDView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 318;
    static constexpr int kHeight = 72; // the usual height; the least
    static constexpr int kMaxMessageLines = 6;

    DictationHUDView(DictationHUDViewModel& model, const HudColors& colors,
                     QWidget* parent = nullptr);
    ~DictationHUDView() override;

    void setColors(const HudColors& colors);
    const HudColors& colors() const { return m_colors; }
    // Without a compositing manager the X server shows a pixel's colour whatever its alpha, so a
    // translucent material and the rounded edge's blend would show dark: the view then draws
    // its whole rectangle in the opaque material and the window's shape rounds it.
    void setOpaque(bool opaque);
    // The waves move on a 24 frames-per-second timer while animating (the panel is visible).
    // The timer runs only while a shown wave changes with time: a still wave wakes nobody.
    void setAnimating(bool animating);
    bool isAnimating() const { return m_animating; }
    bool isFrameTimerRunning() const;
    // Draws the waves at one time (seconds since 2001), for still pictures.
    void setFrameTime(double t);
    bool isHovering() const { return m_isHovering; }
    // The texts drawn cut (whole, one a line): the view's tooltip; empty when all show whole.
    QString cutTexts() const;

signals:
    // The view took another height for what it shows.
    void heightChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sync();
    void applyColors();
    void updateFrameTimer();
    void frameTick();
    // The panel's shape, the icon block and the status dot, drawn once per look and reused by
    // every repaint; `dpr` is the target's device pixel ratio.
    const QPixmap& background(qreal dpr);
    void invalidateBackground();
    void layoutChildren();
    void updateToolTip();
    void setHovering(bool hovering);
    void animateHover();
    QIcon targetIcon() const;

    DictationHUDViewModel& m_model;
    HudColors m_colors;
    bool m_isHovering = false;
    double m_nameOpacity = 1;
    double m_closeProgress = 0;
    std::optional<std::string> m_loadedIconName;
    QIcon m_targetIcon;
    DictationHUDViewModel::StatusDot m_drawnDot;
    QPixmap m_background;
    bool m_animating = false;
    bool m_opaque = false;

    QLabel* m_title;
    ElidedLabel* m_actionStatus;
    ElidedLabel* m_targetName;
    WaveformView* m_waveform;
    ProcessingWaveformProgressView* m_processingWave;
    ElidedLabel* m_failureMessage;
    FailureActionButton* m_failureButton;
    HudCloseButton* m_closeButton;
    QVariantAnimation* m_nameAnimation;
    QVariantAnimation* m_closeAnimation;
    QTimer* m_frameTimer;
};

} // namespace tavren
