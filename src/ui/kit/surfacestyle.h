#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;
class QPalette;

namespace tavren {

// How much a card stands out.
enum class AppSurfaceProminence { normal, strong, inset, accent };

// The look of a card or a text-entry area behind its content: a filled rounded rectangle, its
// border and its shadow. Derived from the window's palette, whose named colours stand in for
// the desktop's (Base for the control and text backgrounds, Window, Text, Highlight as accent).
struct SurfaceLook {
    QColor fill;
    QColor stroke;
    double lineWidth = 0;
    QColor shadow; // transparent: no shadow
    double shadowRadius = 0;
    double shadowOffsetY = 0;
};

struct SurfaceStyle {
    // Whether a palette shows dark: its window colour is darker than mid-grey.
    static bool isDark(const QPalette& palette);
    static QColor accent(const QPalette& palette);
    // The colour at `opacity` times its own opacity.
    static QColor withOpacity(QColor color, double opacity);
    static SurfaceLook card(AppSurfaceProminence prominence, const QPalette& palette, bool dark);
    static SurfaceLook input(const QPalette& palette, bool dark);
    // Draws the look behind content that fills `rect` (shadow, fill, then the border). A look
    // without a stroke colour or line width has no border.
    static void paint(QPainter& painter, const QRectF& rect, double cornerRadius,
                      const SurfaceLook& look);
    // The blurred shadow of a rounded rectangle of `size`: a picture `blurRadius` larger on
    // every side, to be drawn with its top left `blurRadius` up and left of the rectangle's.
    static QImage softShadow(QSizeF size, double cornerRadius, const QColor& color,
                             double blurRadius, qreal devicePixelRatio);
};

} // namespace tavren
