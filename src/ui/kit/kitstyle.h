#pragma once

#include <QProxyStyle>
#include <QRectF>

class QPainter;
class QPalette;

namespace tavren {

// How strongly a control's state shades it: pointed at, pressed.
struct StateShade {
    double hover = 0;
    double pressed = 0;
};

// The kit's look for the states every control shares, drawn in one place: the shade of a control
// pointed at or pressed, and the accent ring of the focused one. Kit widgets draw through the
// static functions; installed on the application, the style gives stock widgets (push buttons,
// combo box lists, check boxes, tool buttons) the same hover, pressed and focus look over the
// desktop's style.
class KitStyle final : public QProxyStyle {
public:
    static constexpr double kFocusOpacity = 0.6;
    static constexpr double kFocusWidth = 2;

    // Over `base` (the application's current style when null); the style takes ownership.
    explicit KitStyle(QStyle* base = nullptr);

    // Shades `box` with the window text colour when `hovered` or `pressed` (pressed wins).
    static void paintStateShade(QPainter& painter, const QRectF& box, double cornerRadius,
                                const QPalette& palette, bool hovered, bool pressed,
                                StateShade shade);
    // The focus ring: an accent line of `width` on `box`.
    static void paintFocusRing(QPainter& painter, const QRectF& box, double cornerRadius,
                               const QPalette& palette, double opacity = kFocusOpacity,
                               double width = kFocusWidth);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};

} // namespace tavren
