#include "ui/kit/symbolicons.h"

#include "core/paths.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>

#include <array>

namespace tavren {

namespace {

struct SymbolEntry {
    std::string_view symbol;
    const char* themeName;
};

// One line a symbol; the fallback file is named after the symbol. Symbolic theme icons keep
// their cut-outs when drawn as a one-colour mask.
constexpr std::array kSymbols{
    SymbolEntry{"arrow.clockwise", "view-refresh-symbolic"},
    SymbolEntry{"arrow.counterclockwise", "edit-undo-symbolic"},
    SymbolEntry{"arrow.down.circle.fill", "folder-download-symbolic"},
    SymbolEntry{"arrow.uturn.backward", "edit-undo-symbolic"},
    SymbolEntry{"briefcase", "network-workgroup-symbolic"},
    SymbolEntry{"bubble.left.and.bubble.right", "user-available-symbolic"},
    SymbolEntry{"character.bubble", "preferences-desktop-locale-symbolic"},
    SymbolEntry{"chart.line.uptrend.xyaxis", "utilities-system-monitor-symbolic"},
    SymbolEntry{"checkmark", "object-select-symbolic"},
    SymbolEntry{"checkmark.circle.fill", "emblem-ok-symbolic"},
    SymbolEntry{"checkmark.seal", "security-high-symbolic"},
    SymbolEntry{"chevron.left", "go-previous-symbolic"},
    SymbolEntry{"chevron.right", "go-next-symbolic"},
    SymbolEntry{"circle.dotted", "content-loading-symbolic"},
    SymbolEntry{"circle.lefthalf.filled", "preferences-desktop-theme-symbolic"},
    SymbolEntry{"clock.arrow.circlepath", "document-open-recent"},
    SymbolEntry{"command", "input-keyboard"},
    SymbolEntry{"cpu", "computer"},
    SymbolEntry{"cursorarrow.rays", "input-mouse-symbolic"},
    SymbolEntry{"doc.on.doc", "edit-copy-symbolic"},
    SymbolEntry{"dock.rectangle", "user-desktop-symbolic"},
    SymbolEntry{"envelope", "mail-unread-symbolic"},
    SymbolEntry{"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    SymbolEntry{"face.smiling", "face-smile-symbolic"},
    SymbolEntry{"figure.walk", "tavren-figure-walk"},
    SymbolEntry{"flag", "flag-symbolic"},
    SymbolEntry{"gearshape", "preferences-system"},
    SymbolEntry{"globe", "preferences-desktop-locale-symbolic"},
    SymbolEntry{"hammer", "applications-engineering-symbolic"},
    SymbolEntry{"hand.tap.fill", "input-touchpad-symbolic"},
    SymbolEntry{"keyboard", "input-keyboard-symbolic"},
    SymbolEntry{"keyboard.badge.eye", "preferences-desktop-accessibility-symbolic"},
    // No standard theme name for a bug: always our own drawing.
    SymbolEntry{"ladybug", ""},
    SymbolEntry{"list.bullet", "view-list-bullet-symbolic"},
    SymbolEntry{"magnifyingglass", "edit-find-symbolic"},
    SymbolEntry{"menubar.rectangle", "preferences-system-notifications-symbolic"},
    SymbolEntry{"mic", "audio-input-microphone-symbolic"},
    SymbolEntry{"mic.fill", "audio-input-microphone-symbolic"},
    SymbolEntry{"minus.circle", "list-remove-symbolic"},
    SymbolEntry{"music.note", "audio-x-generic-symbolic"},
    SymbolEntry{"paintbrush", "applications-graphics-symbolic"},
    SymbolEntry{"person.crop.circle", "avatar-default"},
    SymbolEntry{"person.crop.circle.badge.plus", "contact-new"},
    SymbolEntry{"person.fill", "avatar-default"},
    SymbolEntry{"plus", "list-add-symbolic"},
    SymbolEntry{"power", "system-shutdown-symbolic"},
    SymbolEntry{"questionmark.circle", "help-about"},
    SymbolEntry{"scissors", "edit-cut-symbolic"},
    SymbolEntry{"sparkles", "starred"},
    SymbolEntry{"speaker.slash", "audio-volume-muted-symbolic"},
    SymbolEntry{"text.alignleft", "format-justify-left-symbolic"},
    SymbolEntry{"text.bubble", "chat-message-new-symbolic"},
    SymbolEntry{"text.cursor", "insert-text"},
    SymbolEntry{"text.justify.left", "format-justify-fill-symbolic"},
    SymbolEntry{"textformat", "format-text-bold-symbolic"},
    SymbolEntry{"theatermasks", "tavren-theatermasks"},
    SymbolEntry{"wand.and.stars", "tools-check-spelling-symbolic"},
    SymbolEntry{"waveform", "audio-x-generic"},
    SymbolEntry{"waveform.and.mic", "audio-input-microphone-symbolic"},
    SymbolEntry{"waveform.circle", "audio-input-microphone"},
    SymbolEntry{"waveform.circle.fill", "media-record"},
    SymbolEntry{"xmark", "window-close"},
    SymbolEntry{"xmark.circle.fill", "window-close-symbolic"},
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
    // No theme name: always our own drawing (an empty name may pass the theme check).
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        return QIcon::fromTheme(theme);
    const QString path = fallbackPath(symbol);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

namespace {

QPixmap drawTinted(std::string_view symbol, QSize size, qreal devicePixelRatio,
                   const QColor& tint) {
    QPixmap source = SymbolIcons::icon(symbol).pixmap(size, devicePixelRatio);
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

} // namespace

QPixmap SymbolIcons::tinted(std::string_view symbol, QSize size, qreal devicePixelRatio,
                            const QColor& tint) {
    // Lists draw the same few symbols for every row, and each drawing looks the icon up on disk
    // and renders it. Kept by everything the drawing depends on, the icon theme included.
    const QString key = QStringLiteral("tavren-symbol|") +
                        QLatin1StringView(symbol.data(), qsizetype(symbol.size())) + u'|' +
                        QString::number(size.width()) + u'x' + QString::number(size.height()) +
                        u'|' + QString::number(devicePixelRatio) + u'|' +
                        QString::number(tint.rgba(), 16) + u'|' + QIcon::themeName();
    QPixmap result;
    if (QPixmapCache::find(key, &result))
        return result;
    result = drawTinted(symbol, size, devicePixelRatio, tint);
    QPixmapCache::insert(key, result);
    return result;
}

void SymbolIcons::drawCentered(QPainter& painter, std::string_view symbol, const QRectF& box,
                               int size, const QColor& tint, qreal devicePixelRatio) {
    const QPixmap pixmap = tinted(symbol, QSize(size, size), devicePixelRatio, tint);
    if (pixmap.isNull())
        return;
    const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter.drawPixmap(
        QPointF(box.center().x() - logical.width() / 2, box.center().y() - logical.height() / 2),
        pixmap);
}

} // namespace tavren
