#include "ui/hud/hudpalette.h"

#include "ui/kit/kitpalette.h"

#include <QPalette>

namespace tavren {

HudColors HudColors::forLook(bool dark, const QPalette& palette) {
    HudColors c;
    c.dark = dark;
    if (dark) {
        c.material = QColor(34, 34, 36, 245);
        c.closeButtonFill = QColor(70, 70, 74, 220);
        c.regularMaterial = QColor(58, 58, 62, 235);
        c.primaryText = QColor(255, 255, 255, 224);
        c.secondary = QColor(235, 235, 245, 153);
        c.mint = QColor(0x63, 0xE6, 0xE2);
        c.cyan = QColor(0x64, 0xD2, 0xFF);
        c.blue = QColor(0x0A, 0x84, 0xFF);
        c.purple = QColor(0xBF, 0x5A, 0xF2);
    } else {
        c.material = QColor(248, 248, 250, 245);
        c.closeButtonFill = QColor(255, 255, 255, 220);
        c.regularMaterial = QColor(232, 232, 236, 235);
        c.primaryText = QColor(0, 0, 0, 217);
        c.secondary = QColor(60, 60, 67, 153);
        c.mint = QColor(0x00, 0xC7, 0xBE);
        c.cyan = QColor(0x32, 0xAD, 0xE6);
        c.blue = QColor(0x00, 0x7A, 0xFF);
        c.purple = QColor(0xAF, 0x52, 0xDE);
    }
    // The state colours are the pages' own.
    const KitPalette& shared = KitPalette::forAppearance(dark);
    c.green = shared.green;
    c.orange = shared.orange;
    c.red = shared.red;
    // Qt has no accent colour of its own: the palette's highlight stands in for it.
    c.accent = palette.color(QPalette::Active, QPalette::Highlight);
    if (!c.accent.isValid() || c.accent.alpha() == 0)
        c.accent = c.blue;
    return c;
}

bool appearanceIsDark(AppAppearance appearance, const QPalette& desktopPalette) {
    switch (appearance) {
    case AppAppearance::light:
        return false;
    case AppAppearance::dark:
        return true;
    case AppAppearance::system:
        break;
    }
    return desktopPalette.color(QPalette::Window).lightness() < 128;
}

QList<QColor> DictationHUDPalette::listeningWaveColors(const HudColors& colors) {
    return {colors.green, colors.mint, colors.cyan, colors.blue};
}

QList<QColor> DictationHUDPalette::processingWaveColors(const HudColors& colors) {
    return {colors.purple, colors.blue, colors.cyan, colors.mint};
}

} // namespace tavren
