#include "ui/kit/kitpalette.h"

#include "ui/kit/surfacestyle.h"

#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <memory>

namespace tavren {

namespace {

// The states that read the same on either window.
KitPalette withSharedStates(KitPalette palette) {
    palette.grey = QColor(0x8e, 0x8e, 0x93);
    palette.destructive = QColor(0xd7, 0x26, 0x1e);
    palette.warning = QColor(0xe5, 0x39, 0x35);
    palette.success = QColor(0x34, 0xc7, 0x59);
    palette.attention = QColor(0xff, 0x95, 0x00);
    palette.done = QColor(0x28, 0xa7, 0x45);
    palette.caution = QColor(0xe8, 0x7b, 0x00);
    palette.sidebarShadow = QColor(0, 0, 0, 26);
    palette.logoShadow = QColor(0, 0, 0, 20);
    palette.onAccent = QColor(Qt::white);
    palette.onAccentDisabled = QColor(255, 255, 255, 200);
    return palette;
}

KitPalette makeLight() {
    KitPalette palette;
    palette.accent = QColor(0x0a, 0x6c, 0xf5);
    palette.green = QColor(0x34, 0xc7, 0x59);
    palette.orange = QColor(0xff, 0x95, 0x00);
    palette.red = QColor(0xff, 0x3b, 0x30);
    palette.textGreen = QColor(0x1f, 0x9d, 0x45);
    palette.textOrange = QColor(0xc9, 0x6a, 0x00);
    palette.knobShadow = QColor(0, 0, 0, 40);
    return withSharedStates(palette);
}

KitPalette makeDark() {
    KitPalette palette;
    palette.window = QColor(0x1f, 0x1f, 0x22);
    palette.windowText = QColor(0xf2, 0xf2, 0xf5);
    palette.controlBackground = QColor(0x2a, 0x2a, 0x2e);
    palette.mid = QColor(0x5a, 0x5a, 0x60);
    palette.disabledText = QColor(0x7a, 0x7a, 0x80);
    palette.accent = QColor(0x3d, 0x8b, 0xfd);
    palette.green = QColor(0x30, 0xd1, 0x58);
    palette.orange = QColor(0xff, 0x9f, 0x0a);
    palette.red = QColor(0xff, 0x45, 0x3a);
    palette.textGreen = palette.green;
    palette.textOrange = palette.orange;
    palette.knobShadow = QColor(0, 0, 0, 70);
    return withSharedStates(palette);
}

} // namespace

const KitPalette& KitPalette::forAppearance(bool dark) {
    static const KitPalette light = makeLight();
    static const KitPalette darkSet = makeDark();
    return dark ? darkSet : light;
}

const KitPalette& KitPalette::of(const QPalette& palette) {
    return forAppearance(SurfaceStyle::isDark(palette));
}

QPalette KitPalette::windowPalette(bool dark) {
    const KitPalette& colors = forAppearance(dark);
    if (!dark) {
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette palette = fusion ? fusion->standardPalette() : QPalette(Qt::white);
        palette.setColor(QPalette::Highlight, colors.accent);
        return palette;
    }
    QPalette palette;
    palette.setColor(QPalette::Window, colors.window);
    palette.setColor(QPalette::WindowText, colors.windowText);
    palette.setColor(QPalette::Base, colors.controlBackground);
    palette.setColor(QPalette::AlternateBase, colors.window.lighter(115));
    palette.setColor(QPalette::Text, colors.windowText);
    palette.setColor(QPalette::Button, colors.controlBackground);
    palette.setColor(QPalette::ButtonText, colors.windowText);
    palette.setColor(QPalette::Mid, colors.mid);
    palette.setColor(QPalette::Highlight, colors.accent);
    palette.setColor(QPalette::HighlightedText, colors.onAccent);
    palette.setColor(QPalette::ToolTipBase, colors.controlBackground);
    palette.setColor(QPalette::ToolTipText, colors.windowText);
    palette.setColor(QPalette::PlaceholderText, colors.grey);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, colors.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, colors.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, colors.disabledText);
    return palette;
}

} // namespace tavren
