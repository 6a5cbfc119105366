#include "ui/hud/hudwaveform.h"

#include "ui/kit/uianimation.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace tavren {

namespace {

constexpr double kLevelAnimationSeconds = 0.12;
constexpr double kActiveAnimationSeconds = 0.16;

QRectF barRect(int index, double height, double rowCentre) {
    const double x = index * (hudwave::kBarWidth + hudwave::kBarSpacing);
    return {x, rowCentre - height / 2, hudwave::kBarWidth, height};
}

void drawBar(QPainter& painter, int index, double height, double rowCentre, const QColor& color) {
    painter.setBrush(color);
    painter.drawRoundedRect(barRect(index, height, rowCentre), hudwave::kBarWidth / 2,
                            hudwave::kBarWidth / 2);
}

// The pixels a bar touches when it goes from one look to another (antialiased edges included);
// empty when the bar does not change.
QRect changedBarArea(int index, double heightBefore, double heightAfter, bool lookChanged,
                     double rowCentre) {
    if (heightBefore == heightAfter && !lookChanged)
        return {};
    const QRectF area =
        barRect(index, heightBefore, rowCentre).united(barRect(index, heightAfter, rowCentre));
    return area.toAlignedRect().adjusted(-1, -1, 1, 1);
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(
        static_cast<float>(std::clamp(opacity, 0.0, 1.0) * static_cast<double>(color.alphaF())));
    return color;
}

QColor mix(const QColor& from, const QColor& to, double t) {
    const auto lerp = [t](float a, float b) {
        const auto start = static_cast<double>(a);
        return static_cast<float>(start + (static_cast<double>(b) - start) * t);
    };
    QColor result;
    result.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                   lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
    return result;
}

// Starts an eased move of `value` to `target`; at duration zero the value jumps.
void easeTo(QVariantAnimation* animation, double& value, double target, double seconds,
            QWidget* widget) {
    animation->stop();
    const int ms = ui::animationMilliseconds(seconds);
    if (ms <= 0) {
        value = target;
        widget->update();
        return;
    }
    animation->setStartValue(value);
    animation->setEndValue(target);
    animation->setDuration(ms);
    animation->start();
}

} // namespace

WaveformView::WaveformView(QWidget* parent)
    : QWidget(parent), m_levelAnimation(new QVariantAnimation(this)),
      m_activeAnimation(new QVariantAnimation(this)) {
    setFixedSize(static_cast<int>(hudwave::kRowWidth), kPaintHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_levelAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    m_activeAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_levelAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shownLevel = v.toDouble();
        update();
    });
    connect(m_activeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_activeBlend = v.toDouble();
        update();
    });
}

void WaveformView::setColors(const QList<QColor>& activeColors, const QColor& inactiveColor) {
    if (activeColors == m_activeColors && inactiveColor == m_inactiveColor)
        return;
    m_activeColors = activeColors;
    m_inactiveColor = inactiveColor;
    update();
}

void WaveformView::setLevel(double level) {
    if (level == m_level)
        return;
    m_level = level;
    easeTo(m_levelAnimation, m_shownLevel, level, kLevelAnimationSeconds, this);
}

void WaveformView::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    easeTo(m_activeAnimation, m_activeBlend, active ? 1.0 : 0.0, kActiveAnimationSeconds, this);
}

double WaveformView::barHeight(double t, int index) const {
    const double flat = hudwave::waveformBarHeight(m_shownLevel, false, t, index);
    const double live = hudwave::waveformBarHeight(m_shownLevel, true, t, index);
    return flat + (live - flat) * m_activeBlend;
}

bool WaveformView::movesWithTime() const {
    return (m_active || m_activeBlend > 0) && (m_level > 0 || m_shownLevel > 0);
}

void WaveformView::setTime(double t) {
    if (t == m_time)
        return;
    const double before = m_time;
    m_time = t;
    // The colours do not depend on time: only heights can change.
    const double centre = height() / 2.0;
    QRect dirty;
    for (int n = 0; n < hudwave::kBarCount; ++n)
        dirty |= changedBarArea(n, barHeight(before, n), barHeight(t, n), false, centre);
    if (!dirty.isEmpty())
        update(dirty);
}

void WaveformView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double centre = height() / 2.0;
    const QColor inactive = withOpacity(m_inactiveColor, hudwave::kInactiveBarOpacity);
    for (int n = 0; n < hudwave::kBarCount; ++n) {
        QColor color = inactive;
        if (!m_activeColors.isEmpty()) {
            const QColor active = withOpacity(
                m_activeColors[hudwave::colorIndex(n, static_cast<int>(m_activeColors.size()))],
                hudwave::kActiveBarOpacity);
            color = mix(inactive, active, m_activeBlend);
        }
        drawBar(painter, n, barHeight(m_time, n), centre, color);
    }
}

ProcessingWaveformProgressView::ProcessingWaveformProgressView(QWidget* parent) : QWidget(parent) {
    setFixedSize(static_cast<int>(hudwave::kRowWidth), kPaintHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProcessingWaveformProgressView::setColors(const QList<QColor>& colors) {
    if (colors == m_colors)
        return;
    m_colors = colors;
    update();
}

void ProcessingWaveformProgressView::setOpacities(double baseOpacity, double peakOpacity) {
    if (baseOpacity == m_baseOpacity && peakOpacity == m_peakOpacity)
        return;
    m_baseOpacity = baseOpacity;
    m_peakOpacity = peakOpacity;
    update();
}

void ProcessingWaveformProgressView::setTime(double t) {
    if (t == m_time)
        return;
    const double before = m_time;
    m_time = t;
    const double centre = height() / 2.0;
    QRect dirty;
    for (int n = 0; n < hudwave::kBarCount; ++n) {
        const hudwave::ProcessingBar old =
            hudwave::processingBar(before, n, m_baseOpacity, m_peakOpacity);
        const hudwave::ProcessingBar now =
            hudwave::processingBar(t, n, m_baseOpacity, m_peakOpacity);
        dirty |= changedBarArea(n, old.height, now.height, old.opacity != now.opacity, centre);
    }
    if (!dirty.isEmpty())
        update(dirty);
}

void ProcessingWaveformProgressView::paintEvent(QPaintEvent*) {
    if (m_colors.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double centre = height() / 2.0;
    for (int n = 0; n < hudwave::kBarCount; ++n) {
        const hudwave::ProcessingBar bar =
            hudwave::processingBar(m_time, n, m_baseOpacity, m_peakOpacity);
        const QColor& color = m_colors[hudwave::colorIndex(n, static_cast<int>(m_colors.size()))];
        drawBar(painter, n, bar.height, centre, withOpacity(color, bar.opacity));
    }
}

} // namespace tavren
