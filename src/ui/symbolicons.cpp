#include "ui/symbolicons.h"

#include "core/paths.h"

#include <QFile>
#include <QPainter>

#include <array>

namespace tavren {

namespace {

struct SymbolEntry {
    std::string_view symbol;
    const char* themeName;
};

// One line a symbol; the fallback file is named after the symbol.
constexpr std::array kSymbols{
    SymbolEntry{"clock.arrow.circlepath", "document-open-recent"},
    SymbolEntry{"command", "input-keyboard"},
    SymbolEntry{"cpu", "computer"},
    SymbolEntry{"gearshape", "preferences-system"},
    SymbolEntry{"person.crop.circle", "avatar-default"},
    SymbolEntry{"person.crop.circle.badge.plus", "contact-new"},
    SymbolEntry{"person.fill", "avatar-default"},
    SymbolEntry{"questionmark.circle", "help-about"},
    SymbolEntry{"sparkles", "starred"},
    SymbolEntry{"text.cursor", "insert-text"},
    SymbolEntry{"waveform", "audio-x-generic"},
    SymbolEntry{"waveform.circle", "audio-input-microphone"},
    SymbolEntry{"waveform.circle.fill", "media-record"},
    SymbolEntry{"xmark", "window-close"},
};

const SymbolEntry* find(std::string_view symbol) {
    for (const SymbolEntry& entry : kSymbols) {
        if (entry.symbol == symbol)
            return &entry;
    }
    return nullptr;
}

} // namespace

QString SymbolIcons::themeName(std::string_view symbol) {
    const SymbolEntry* entry = find(symbol);
    return entry ? QString::fromLatin1(entry->themeName) : QString();
}

QString SymbolIcons::fallbackPath(std::string_view symbol) {
    const auto file = Paths::resourcesDir() / "icons" / (std::string(symbol) + ".svg");
    return QString::fromStdString(file.string());
}

QIcon SymbolIcons::icon(std::string_view symbol) {
    const SymbolEntry* entry = find(symbol);
    if (!entry)
        return {};
    const QString theme = QString::fromLatin1(entry->themeName);
    if (QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    const QString path = fallbackPath(symbol);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QPixmap SymbolIcons::tinted(std::string_view symbol, QSize size, qreal devicePixelRatio,
                            const QColor& tint) {
    QPixmap source = icon(symbol).pixmap(size, devicePixelRatio);
    if (source.isNull())
        return source;
    QPixmap result(source.size());
    result.setDevicePixelRatio(source.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, source);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), source.size()), tint);
    return result;
}

} // namespace tavren
