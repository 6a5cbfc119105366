#pragma once

#include "core/settingsenums.h"

#include <QColor>
#include <QList>

class QPalette;

namespace tavren {

// The HUD's colours in one look (light or dark): the desktop's standard named colours as the
// HUD uses them, the materials (opaque enough to read without a blur behind them) and the
// accent taken from the desktop palette.
struct HudColors {
    bool dark = false;
    QColor material;        // the panel's background
    QColor closeButtonFill; // behind the close button
    QColor regularMaterial; // behind the placeholder app icon
    QColor primaryText;
    QColor secondary;
    QColor accent;
    QColor green;
    QColor mint;
    QColor cyan;
    QColor blue;
    QColor orange;
    QColor purple;
    QColor red;

    static HudColors forLook(bool dark, const QPalette& palette);
};

// Whether an appearance shows dark: `system` reads the desktop palette's window colour.
bool appearanceIsDark(AppAppearance appearance, const QPalette& desktopPalette);

struct DictationHUDPalette {
    // Green, mint, cyan, blue.
    static QList<QColor> listeningWaveColors(const HudColors& colors);
    // Purple, blue, cyan, mint.
    static QList<QColor> processingWaveColors(const HudColors& colors);
};

} // namespace tavren
