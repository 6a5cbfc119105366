#include "platform/qtclipboard/qtpasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tavren {

QtPasteboard::QtPasteboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard)
                    ++m_changeCount;
            });
}

std::vector<PasteboardItem> QtPasteboard::items() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime)
        return {};
    PasteboardItem item;
    for (const QString& format : mime->formats()) {
        // A type that yields no bytes (Qt's internal image type, say) is not worth restoring.
        const QByteArray data = mime->data(format);
        if (data.isEmpty())
            continue;
        item.entries.push_back({format.toStdString(), data.toStdString()});
    }
    if (item.entries.empty())
        return {};
    return {std::move(item)};
}

void QtPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    // X11 holds one item; any further item has nowhere to go.
    if (items.empty() || items.front().entries.empty()) {
        clear();
        return;
    }
    auto* mime = new QMimeData;
    for (const auto& entry : items.front().entries)
        mime->setData(QString::fromStdString(entry.type),
                      QByteArray(entry.data.data(), static_cast<qsizetype>(entry.data.size())));
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void QtPasteboard::clear() {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

bool QtPasteboard::setString(std::string_view text) {
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(value, QClipboard::Clipboard);
    // Qt only warns when it cannot take the selection; read our own content back to know.
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    return mime && mime->hasText() && mime->text() == value;
}

std::optional<std::string> QtPasteboard::string() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text().toStdString();
}

std::optional<std::string> QtPasteboard::primarySelectionString() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return std::nullopt;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Selection);
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text().toStdString();
}

} // namespace tavren
