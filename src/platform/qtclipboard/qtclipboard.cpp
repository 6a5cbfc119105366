#include "platform/qtclipboard/qtclipboard.h"

#include "core/diagnosticlog.h"
#include "core/text.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace tavren {
// Sees every SelectionRequest on Qt's own X connection before Qt answers it. Every resource a
// client creates carries that client's id base, the bits outside the server's resource-id mask,
// so the requestor window tells which client asks.
class QtClipboard::RequestFilter final : public QAbstractNativeEventFilter {
public:
    // Null where the application does not run on X11.
    static std::unique_ptr<RequestFilter> make() {
        auto* x11 =
            qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
        if (connection == nullptr)
            return nullptr;
        const xcb_setup_t* setup = xcb_get_setup(connection);
        if (setup == nullptr || setup->resource_id_mask == 0)
            return nullptr;
        static constexpr char kClipboard[] = "CLIPBOARD";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof kClipboard - 1, kClipboard), nullptr);
        if (reply == nullptr)
            return nullptr;
        const xcb_atom_t clipboard = reply->atom;
        std::free(reply);
        std::unique_ptr<RequestFilter> filter(new RequestFilter(
            connection, clipboard, setup->resource_id_mask, setup->resource_id_base));
        QCoreApplication::instance()->installNativeEventFilter(filter.get());
        return filter;
    }
    ~RequestFilter() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }
    RequestFilter(const RequestFilter&) = delete;
    RequestFilter& operator=(const RequestFilter&) = delete;

    std::uint64_t clientOf(std::uint64_t resource) const {
        return resource & ~static_cast<std::uint64_t>(m_resourceMask);
    }

    // Whether the selection's owner window is one of this connection's, as the server has it
    // now: Qt's own flag stays set until it has read the SelectionClear of a program that took
    // the selection a moment ago. Asks the server, never the owner.
    std::optional<bool> ownsNow(ClipboardSelection selection) const {
        const xcb_atom_t atom = selection == ClipboardSelection::primary
                                    ? static_cast<xcb_atom_t>(XCB_ATOM_PRIMARY)
                                    : m_clipboard;
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom), nullptr);
        if (reply == nullptr)
            return std::nullopt;
        const bool ours = reply->owner != XCB_NONE && clientOf(reply->owner) == clientOf(m_base);
        std::free(reply);
        return ours;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (!observer || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        SelectionRead read;
        if (request->selection == XCB_ATOM_PRIMARY)
            read.selection = ClipboardSelection::primary;
        else if (request->selection == m_clipboard)
            read.selection = ClipboardSelection::clipboard;
        else
            return false;
        if (request->requestor != XCB_NONE)
            read.client = clientOf(request->requestor);
        // A copy: the observer may replace itself while it runs.
        const ReadObserver notify = observer;
        notify(read);
        return false; // Qt answers it as ever
    }

    ReadObserver observer;

private:
    RequestFilter(xcb_connection_t* connection, xcb_atom_t clipboard, std::uint32_t resourceMask,
                  std::uint32_t base)
        : m_connection(connection), m_clipboard(clipboard), m_resourceMask(resourceMask),
          m_base(base) {}

    xcb_connection_t* m_connection;
    xcb_atom_t m_clipboard;
    std::uint32_t m_resourceMask;
    std::uint32_t m_base;
};

QtClipboard::QtClipboard(std::unique_ptr<SelectionOwnerProbe> probe,
                         std::unique_ptr<SelectionReader> reader, QObject* parent)
    : QObject(parent), m_probe(std::move(probe)), m_requests(RequestFilter::make()),
      m_reader(std::move(reader)) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this,
            [this](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard)
                    ++m_changeCount;
            });
}

QtClipboard::~QtClipboard() = default;

bool QtClipboard::ownedHere(QClipboard::Mode mode) const {
    const auto selection =
        mode == QClipboard::Selection ? ClipboardSelection::primary : ClipboardSelection::clipboard;
    if (m_requests) {
        if (const auto owns = m_requests->ownsNow(selection))
            return *owns;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    return mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

const QMimeData* QtClipboard::readableMimeData(QClipboard::Mode mode, double ownerTimeout,
                                               bool* unanswered) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (unanswered)
        *unanswered = false;
    if (mode == QClipboard::Selection && !clipboard->supportsSelection()) {
        if (unanswered)
            *unanswered = true; // nothing to read: no selection to give back either
        return nullptr;
    }
    // Our own content is served from memory; another client's is asked for, and only once its
    // owner has shown that it answers.
    if (m_probe && !ownedHere(mode)) {
        const auto selection = mode == QClipboard::Selection
                                   ? SelectionOwnerProbe::Selection::primary
                                   : SelectionOwnerProbe::Selection::clipboard;
        switch (m_probe->probe(selection, ownerTimeout)) {
        case SelectionOwnerProbe::Owner::none:
            return nullptr;
        case SelectionOwnerProbe::Owner::silent:
            DiagnosticLog::app().error(
                concat("selection owner did not answer selection=",
                       mode == QClipboard::Selection ? "primary" : "clipboard",
                       " timeoutMs=", static_cast<long long>(ownerTimeout * 1000.0 + 0.5)));
            if (unanswered)
                *unanswered = true;
            return nullptr;
        case SelectionOwnerProbe::Owner::answers:
            break;
        }
    }
    return clipboard->mimeData(mode);
}

std::optional<std::vector<ClipboardItem>> QtClipboard::itemsOf(QClipboard::Mode mode,
                                                               double ownerTimeout) {
    bool unanswered = false;
    const QMimeData* mime = readableMimeData(mode, ownerTimeout, &unanswered);
    if (unanswered)
        return std::nullopt;
    if (!mime)
        return std::vector<ClipboardItem>{};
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
        return std::vector<ClipboardItem>{};
    return std::vector<ClipboardItem>{std::move(item)};
}

void QtClipboard::readItemsLater(double deadline, ReadDone done) {
    const std::uint64_t count = m_changeCount;
    // Our own content is in memory; another client's is read on the reader's thread, while
    // this one goes on serving its events (our own clipboard among them).
    if (!m_reader || ownedHere(QClipboard::Clipboard)) {
        auto items = itemsOf(QClipboard::Clipboard, deadline);
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), read = ClipboardRead{std::move(items), count}]() mutable {
                done(std::move(read));
            },
            Qt::QueuedConnection);
        return;
    }
    m_reader->read(
        SelectionOwnerProbe::Selection::clipboard, deadline,
        [this, count,
         done = std::move(done)](std::optional<std::vector<ClipboardItem>> items) mutable {
            if (!items)
                DiagnosticLog::app().error("selection owner did not answer "
                                           "selection=clipboard read=offThread");
            // Runs on the reader's thread; the reader ends before this object does.
            QMetaObject::invokeMethod(
                this,
                [done = std::move(done), read = ClipboardRead{std::move(items), count}]() mutable {
                    done(std::move(read));
                },
                Qt::QueuedConnection);
        });
}

void QtClipboard::writeItemsTo(QClipboard::Mode mode, const std::vector<ClipboardItem>& items) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection())
        return;
    // X11 holds one item; any further item has nowhere to go.
    if (items.empty() || items.front().entries.empty()) {
        clipboard->clear(mode);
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
    clipboard->setMimeData(mime, mode);
}

void QtClipboard::writeItems(const std::vector<ClipboardItem>& items) {
    writeItemsTo(QClipboard::Clipboard, items);
}

void QtClipboard::clear() {
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

bool QtClipboard::setStringOf(QClipboard::Mode mode, std::string_view text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection())
        return false;
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    clipboard->setText(value, mode);
    // Qt only warns when it cannot take the selection; read it back (from memory when ours).
    const QMimeData* mime = readableMimeData(mode);
    return mime && mime->hasText() && mime->text() == value;
}

bool QtClipboard::setString(std::string_view text) {
    return setStringOf(QClipboard::Clipboard, text);
}

std::optional<std::string> QtClipboard::stringOf(QClipboard::Mode mode) {
    const QMimeData* mime = readableMimeData(mode);
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text().toStdString();
}

std::optional<std::string> QtClipboard::primarySelectionString() {
    return stringOf(QClipboard::Selection);
}

void QtClipboard::writePrimarySelectionItems(const std::vector<ClipboardItem>& items) {
    writeItemsTo(QClipboard::Selection, items);
}

bool QtClipboard::setPrimarySelectionString(std::string_view text) {
    return setStringOf(QClipboard::Selection, text);
}

bool QtClipboard::observeReads(ReadObserver observer) {
    if (!m_requests)
        return false;
    m_requests->observer = std::move(observer);
    return true;
}

std::optional<std::uint64_t> QtClipboard::clientOfWindow(WindowId window) {
    if (!m_requests || window == 0)
        return std::nullopt;
    return m_requests->clientOf(window);
}

bool QtClipboard::ownsSelection(ClipboardSelection selection) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (selection == ClipboardSelection::primary)
        return clipboard->supportsSelection() && clipboard->ownsSelection();
    return clipboard->ownsClipboard();
}

} // namespace tavren
