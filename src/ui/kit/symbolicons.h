#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <string_view>

class QPainter;
class QRectF;

namespace tavren {

// The symbol names the interface uses ("xmark", "text.cursor", ...) mapped once to an icon-theme
// name of the freedesktop naming spec, with an SVG of our own (<resources>/icons/<symbol>.svg)
// where the theme has none.
struct SymbolIcons {
    // The theme name for a symbol; empty when the symbol is unknown.
    static QString themeName(std::string_view symbol);
    // Our own drawing of the symbol.
    static QString fallbackPath(std::string_view symbol);
    // The theme icon when the current theme has it, else our own; an empty icon for an unknown
    // symbol.
    static QIcon icon(std::string_view symbol);
    // The symbol as a one-colour mask in `tint`, for symbols drawn like text.
    static QPixmap tinted(std::string_view symbol, QSize size, qreal devicePixelRatio,
                          const QColor& tint);
    // The symbol tinted and centred in `box`, `size` pixels square.
    static void drawCentered(QPainter& painter, std::string_view symbol, const QRectF& box,
                             int size, const QColor& tint, qreal devicePixelRatio);
};

} // namespace tavren
