#pragma once

#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace tavren {

// A push button that keeps room between its frame and its text. The Fusion style gives a text
// only a few pixels on each side; its 80-pixel minimum hides that for short English titles, not
// for "Erneut versuchen" or "Использовать".
class PaddedPushButton : public QPushButton {
public:
    static constexpr int kTextPadding = 10;

    using QPushButton::QPushButton;

    QSize sizeHint() const override { return padded(QPushButton::sizeHint()); }
    QSize minimumSizeHint() const override { return padded(QPushButton::minimumSizeHint()); }

private:
    QSize padded(QSize size) const {
        int content = fontMetrics().horizontalAdvance(text());
        if (!icon().isNull())
            content += iconSize().width() + 4;
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        size.setWidth(std::max(size.width(), content + 2 * (kTextPadding + frame)));
        return size;
    }
};

} // namespace tavren
