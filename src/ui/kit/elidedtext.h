#pragma once

#include <QString>
#include <QVariant>
#include <QWidget>

namespace tavren::ui {

// A text drawn cut to its room stays readable: while `shown` is not the whole `text`, the
// widget's tooltip is the whole text. A tooltip set by the widget's owner is left alone; only
// the one set here is taken away again once the text shows whole.
inline void showWholeTextOnHover(QWidget& widget, const QString& text, const QString& shown) {
    static constexpr char kSetHere[] = "tavrenElidedToolTip";
    const bool cut = shown != text;
    const bool setHere = widget.property(kSetHere).toBool();
    if (cut) {
        if (widget.toolTip().isEmpty() || setHere) {
            widget.setToolTip(text);
            widget.setProperty(kSetHere, true);
        }
    } else if (setHere) {
        widget.setToolTip(QString());
        widget.setProperty(kSetHere, false);
    }
}

} // namespace tavren::ui
