#pragma once

#include "ui/hud/hudwaveformshapes.h"

#include <QColor>
#include <QList>
#include <QWidget>

class QVariantAnimation;

namespace tavren {

// The live waveform of the HUD's lower row. Bars follow the level with a travelling ripple when
// active and lie flat and dim when not; changes of level and of activity ease in. The widget is
// taller than its 22-point row so the tallest bars are not cut; place it centred on the row.
class WaveformView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPaintHeight = 30;

    explicit WaveformView(QWidget* parent = nullptr);

    void setColors(const QList<QColor>& activeColors, const QColor& inactiveColor);
    void setLevel(double level);
    void setActive(bool active);
    // The frame's time (seconds since 2001); the widget draws from it and keeps nothing else.
    // Only the bars that move are repainted, and nothing when none does.
    void setTime(double t);
    // Whether the bars change with time: the ripple shows only while active above level 0.
    bool movesWithTime() const;

    double level() const { return m_level; }
    bool isActive() const { return m_active; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double barHeight(double t, int index) const;

    QList<QColor> m_activeColors;
    QColor m_inactiveColor;
    double m_level = 0;
    bool m_active = false;
    double m_shownLevel = 0;
    double m_activeBlend = 0;
    double m_time = 0;
    QVariantAnimation* m_levelAnimation;
    QVariantAnimation* m_activeAnimation;
};

// The processing wave: a fixed two-wave pattern in the given colours; ignores the audio.
class ProcessingWaveformProgressView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPaintHeight = 30;

    explicit ProcessingWaveformProgressView(QWidget* parent = nullptr);

    void setColors(const QList<QColor>& colors);
    void setOpacities(double baseOpacity, double peakOpacity);
    // Repaints only the area the bars cover at the old and the new time.
    void setTime(double t);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QColor> m_colors;
    double m_baseOpacity = 0.36;
    double m_peakOpacity = 0.56;
    double m_time = 0;
};

} // namespace tavren
