#include "ui/kit/kitfont.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace tavren::KitFont {

namespace {

// The application font's size in points, also when it was set in pixels.
double applicationPointSize() {
    const QFont font = QApplication::font();
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return font.pixelSize() * 72.0 / dpi;
}

} // namespace

double scale() {
    return std::max(1.0, applicationPointSize() / kReferencePointSize);
}

int pixels(int designed) {
    return static_cast<int>(std::lround(designed * scale()));
}

QFont font(int designedPixels, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixels(designedPixels));
    font.setWeight(weight);
    return font;
}

} // namespace tavren::KitFont
