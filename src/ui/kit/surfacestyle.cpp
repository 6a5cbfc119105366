#include "ui/kit/surfacestyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace {

// One pass of a running-sum box blur over an 8-bit alpha picture, along rows or columns.
void boxBlur(QImage& alpha, int radius, bool alongRows) {
    const int width = alpha.width();
    const int height = alpha.height();
    const int lines = alongRows ? height : width;
    const int length = alongRows ? width : height;
    std::vector<int> source(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i)
            source[std::size_t(i)] =
                alongRows ? alpha.constScanLine(line)[i] : alpha.constScanLine(i)[line];
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[std::size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            uchar* out = alongRows ? alpha.scanLine(line) + i : alpha.scanLine(i) + line;
            *out = static_cast<uchar>(sum / window);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0)
                sum -= source[std::size_t(leaving)];
            if (entering < length)
                sum += source[std::size_t(entering)];
        }
    }
}

} // namespace

QImage SurfaceStyle::softShadow(QSizeF size, double cornerRadius, const QColor& color,
                                double blurRadius, qreal devicePixelRatio) {
    const QSizeF logical = size + QSizeF(2 * blurRadius, 2 * blurRadius);
    const QSize pixels = (logical * devicePixelRatio).toSize();
    if (pixels.isEmpty())
        return {};
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 255));
        painter.drawRoundedRect(QRectF(QPointF(blurRadius, blurRadius), size), cornerRadius,
                                cornerRadius);
    }
    // Three box passes each way come close to a Gaussian of half the radius.
    const int box = std::max(1, static_cast<int>(std::lround(blurRadius * devicePixelRatio / 2)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(alpha, box, true);
        boxBlur(alpha, box, false);
    }
    QImage shadow(pixels, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(color);
    {
        QPainter painter(&shadow);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, alpha);
    }
    shadow.setDevicePixelRatio(devicePixelRatio);
    return shadow;
}

} // namespace tavren
