#include "ui/kit/kitstyle.h"

#include "ui/kit/surfacestyle.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyleOption>

namespace tavren {

namespace {

// The stock push button's and item's shade, as light as the kit's pull-down buttons.
constexpr StateShade kStockShade{0.055, 0.1};
constexpr double kStockCornerRadius = 7;

} // namespace

KitStyle::KitStyle(QStyle* base) : QProxyStyle(base) {}

void KitStyle::paintStateShade(QPainter& painter, const QRectF& box, double cornerRadius,
                               const QPalette& palette, bool hovered, bool pressed,
                               StateShade shade) {
    if (!hovered && !pressed)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(SurfaceStyle::withOpacity(palette.color(QPalette::WindowText),
                                               pressed ? shade.pressed : shade.hover));
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);
    painter.restore();
}

void KitStyle::paintFocusRing(QPainter& painter, const QRectF& box, double cornerRadius,
                              const QPalette& palette, double opacity, double width) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SurfaceStyle::withOpacity(SurfaceStyle::accent(palette), opacity), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);
    painter.restore();
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
    switch (element) {
    case PE_FrameFocusRect:
        // Item views draw their current item's focus frame through here too: theirs stays.
        if (!qobject_cast<const QAbstractItemView*>(widget)) {
            paintFocusRing(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1),
                           kStockCornerRadius, option->palette);
            return;
        }
        break;
    case PE_PanelButtonCommand: {
        // A flat button shows only its state, in the kit's shade.
        const auto* button = qobject_cast<const QPushButton*>(widget);
        if (button && button->isFlat()) {
            const bool enabled = option->state.testFlag(State_Enabled);
            paintStateShade(*painter, QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5),
                            kStockCornerRadius, option->palette,
                            enabled && option->state.testFlag(State_MouseOver),
                            enabled && option->state.testFlag(State_Sunken), kStockShade);
            return;
        }
        break;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
    // A disabled text is drawn once in the palette's disabled colour: etched, it gets a copy in
    // the light colour one pixel off, which stands out as an embossed ghost on a dark window.
    if (hint == SH_EtchDisabledText || hint == SH_DitherDisabledText)
        return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void KitStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Hover repaints only widgets that ask for hover events.
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget))
        widget->setAttribute(Qt::WA_Hover);
}

} // namespace tavren
