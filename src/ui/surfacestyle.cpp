#include "ui/surfacestyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace tavren {

QColor SurfaceStyle::withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(static_cast<double>(color.alphaF()) * opacity));
    return color;
}

bool SurfaceStyle::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor SurfaceStyle::accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

SurfaceLook SurfaceStyle::card(AppSurfaceProminence prominence, const QPalette& palette,
                               bool dark) {
    const QColor control = palette.color(QPalette::Base);
    const QColor window = palette.color(QPalette::Window);
    const QColor label = palette.color(QPalette::WindowText);
    const QColor accentColor = accent(palette);
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    SurfaceLook look;
    switch (prominence) {
    case AppSurfaceProminence::normal:
        look.fill = withOpacity(control, dark ? 0.28 : 0.31);
        look.stroke = withOpacity(dark ? white : label, 0.095);
        break;
    case AppSurfaceProminence::strong:
        look.fill = withOpacity(control, dark ? 0.34 : 0.38);
        look.stroke = withOpacity(dark ? white : label, 0.105);
        look.shadow = withOpacity(black, dark ? 0.06 : 0.012);
        look.shadowRadius = 6;
        break;
    case AppSurfaceProminence::inset:
        look.fill = withOpacity(window, dark ? 0.22 : 0.48);
        look.stroke = withOpacity(dark ? white : label, 0.085);
        break;
    case AppSurfaceProminence::accent:
        look.fill = withOpacity(accentColor, dark ? 0.08 : 0.058);
        look.stroke = withOpacity(accentColor, dark ? 0.34 : 0.3);
        look.shadow = withOpacity(black, dark ? 0.08 : 0.022);
        look.shadowRadius = 6;
        break;
    }
    if (!look.shadow.isValid())
        look.shadow = QColor(Qt::transparent);
    look.lineWidth = prominence == AppSurfaceProminence::accent ? 1.05 : 0.85;
    look.shadowOffsetY = prominence == AppSurfaceProminence::inset ? 0 : 1;
    return look;
}

SurfaceLook SurfaceStyle::input(const QPalette& palette, bool dark) {
    SurfaceLook look;
    look.fill = dark ? withOpacity(QColor(Qt::black), 0.18) : palette.color(QPalette::Base);
    look.stroke =
        withOpacity(dark ? QColor(Qt::white) : palette.color(QPalette::WindowText), 0.105);
    look.lineWidth = 0.9;
    if (dark) {
        look.shadow = QColor(Qt::transparent);
    } else {
        look.shadow = withOpacity(QColor(Qt::black), 0.01);
        look.shadowRadius = 3;
        look.shadowOffsetY = 1;
    }
    return look;
}

void SurfaceStyle::paint(QPainter& painter, const QRectF& rect, double cornerRadius,
                         const SurfaceLook& look) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (look.shadow.alpha() > 0 && look.shadowRadius > 0) {
        // A soft shadow from a few widening, fading outlines: enough at these opacities.
        const int steps = static_cast<int>(look.shadowRadius);
        painter.setPen(Qt::NoPen);
        for (int i = steps; i >= 1; --i) {
            QColor ring = look.shadow;
            ring.setAlphaF(look.shadow.alphaF() / static_cast<float>(steps));
            painter.setBrush(ring);
            const double grow = i * 0.5;
            painter.drawRoundedRect(
                rect.translated(0, look.shadowOffsetY).adjusted(-grow, -grow, grow, grow),
                cornerRadius + grow, cornerRadius + grow);
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(rect, cornerRadius, cornerRadius);
    // An unset stroke would be a black pen, and a zero width a one-pixel cosmetic line.
    if (look.stroke.isValid() && look.stroke.alpha() > 0 && look.lineWidth > 0) {
        QPen pen(look.stroke);
        pen.setWidthF(look.lineWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double half = look.lineWidth / 2;
        painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), cornerRadius,
                                cornerRadius);
    }
    painter.restore();
}

} // namespace tavren
