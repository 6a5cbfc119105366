#include "platform/qtclipboard/qtclipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>

namespace tavren {

QtClipboard::QtClipboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard)
                    ++m_changeCount;
            });
}

std::vector<ClipboardItem> QtClipboard::items() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime)
        return {};
    ClipboardItem item;
    for (const QString& format : mime->formats()) {
        // A type that yields no bytes (Qt's internal image type, say) is not worth restoring.
        const QByteArray data = mime->data(format);
        if (data.isEmpty())
            continue;
        item.entries.push_back({format.toStdString(), data.toStdString()});
    }
    // An image this process put there lives only as Qt's internal image type, which has no
    // bytes: keep it as PNG.
    const bool hasPng = std::any_of(item.entries.begin(), item.entries.end(),
                                    [](const ClipboardEntry& e) { return e.type == "image/png"; });
    if (!hasPng && mime->hasImage()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (qvariant_cast<QImage>(mime->imageData()).save(&buffer, "PNG"))
            item.entries.push_back({"image/png", png.toStdString()});
    }
    if (item.entries.empty())
        return {};
    return {std::move(item)};
}

void QtClipboard::writeItems(const std::vector<ClipboardItem>& items) {
    // X11 holds one item; any further item has nowhere to go.
    if (items.empty() || items.front().entries.empty()) {
        clear();
        return;
    }
    auto* mime = new QMimeData;
    for (const auto& entry : items.front().entries) {
        const QByteArray bytes(entry.data.data(), static_cast<qsizetype>(entry.data.size()));
        mime->setData(QString::fromStdString(entry.type), bytes);
        // Qt offers an image in every image format only when it knows it as an image.
        if (entry.type == "image/png" && !mime->hasImage()) {
            const QImage image = QImage::fromData(bytes, "PNG");
            if (!image.isNull())
                mime->setImageData(image);
        }
    }
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void QtClipboard::clear() {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

bool QtClipboard::setString(std::string_view text) {
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(value, QClipboard::Clipboard);
    // Qt only warns when it cannot take the selection; read our own content back to know.
    const QMimeData* mime = clipboard->mimeData(QClipboard::Clipboard);
    return mime && mime->hasText() && mime->text() == value;
}

std::optional<std::string> QtClipboard::string() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text().toStdString();
}

std::optional<std::string> QtClipboard::primarySelectionString() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return std::nullopt;
    const QMimeData* mime = clipboard->mimeData(QClipboard::Selection);
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text().toStdString();
}

} // namespace tavren
