#include "ui/kit/settingsswitch.h"

#include "ui/kit/kitpalette.h"
#include "ui/kit/kitstyle.h"
#include "ui/kit/surfacestyle.h"

#include <QPainter>

namespace tavren {

SettingsSwitch::SettingsSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsSwitch::sizeHint() const {
    // Room for the focus ring around the track.
    return {kTrackWidth + 2 * kFocusRing, kTrackHeight + 2 * kFocusRing};
}

bool SettingsSwitch::hitButton(const QPoint& position) const {
    return rect().contains(position);
}

void SettingsSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const bool dark = SurfaceStyle::isDark(colors);
    const QRectF track(kFocusRing, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const double radius = kTrackHeight / 2.0;

    if (hasFocus())
        KitStyle::paintFocusRing(painter, track.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5,
                                 colors, 0.55, 2.5);

    QColor fill;
    if (isChecked()) {
        fill = SurfaceStyle::accent(colors);
    } else {
        fill = colors.color(QPalette::WindowText);
        fill.setAlphaF(dark ? 0.26f : 0.16f);
    }
    if (isDown())
        fill = dark ? fill.lighter(115) : fill.darker(110);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);

    const double knobSize = kTrackHeight - 4;
    const double knobX = isChecked() ? track.right() - 2 - knobSize : track.left() + 2;
    const QRectF knob(knobX, track.top() + 2, knobSize, knobSize);
    painter.setBrush(KitPalette::forAppearance(dark).knobShadow);
    painter.drawEllipse(knob.translated(0, 0.6));
    painter.setBrush(KitPalette::forAppearance(dark).onAccent);
    painter.drawEllipse(knob);
}

} // namespace tavren
