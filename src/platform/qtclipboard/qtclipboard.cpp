#include "platform/qtclipboard/qtclipboard.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "platform/xclientid.h"

#include <QAbstractNativeEventFilter>
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>

namespace tavren {
namespace {

// The property of our marker window whose changes mark the server's order.
constexpr char kMarkProperty[] = "_TAVREN_REQUEST_MARK";
// Identifies the writes of this process on their QMimeData.
constexpr char kWriteIdProperty[] = "tavrenWriteId";
// The desktop's mark for a secret on the clipboard, which clipboard managers that honour it keep
// no copy of (KDE's convention, which password managers use).
constexpr char kPasswordHintFormat[] = "x-kde-passwordManagerHint";
// GTK 3 asks for this before UTF8_STRING; Qt offers it only when the data has it.
constexpr char kTextUtf8Format[] = "text/plain;charset=utf-8";
// How long a write waits for its mark's PropertyNotify before it is made with Qt's own time.
constexpr int kMarkWaitMs = 1000;
// How long past its deadline an off-thread read's answer is still taken: the reader's own
// answer at the deadline crosses threads first.
constexpr int kReadDeadlineSlackMs = 50;

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    if (reply == nullptr)
        return XCB_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Whether X server time `a` comes after `b`, across the 32-bit wrap.
bool timeAfter(xcb_timestamp_t a, xcb_timestamp_t b) {
    return static_cast<std::int32_t>(a - b) > 0;
}

} // namespace

// Sees every SelectionRequest on Qt's own X connection before Qt answers it, and the
// PropertyNotify of our marker window. Every resource a client creates carries that client's id
// base, the bits outside the server's resource-id mask, so the requestor window tells which
// client asks.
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
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        Atoms atoms;
        atoms.clipboard = internAtom(connection, "CLIPBOARD");
        atoms.mark = internAtom(connection, kMarkProperty);
        atoms.targets = internAtom(connection, "TARGETS");
        atoms.timestamp = internAtom(connection, "TIMESTAMP");
        atoms.multiple = internAtom(connection, "MULTIPLE");
        atoms.text = {XCB_ATOM_STRING, internAtom(connection, "UTF8_STRING"),
                      internAtom(connection, "TEXT"), internAtom(connection, "text/plain"),
                      internAtom(connection, kTextUtf8Format)};
        if (screen == nullptr || atoms.clipboard == XCB_NONE || atoms.mark == XCB_NONE)
            return nullptr;
        // Unmapped and input-only: no window manager or user ever sees it.
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_flush(connection);
        std::unique_ptr<RequestFilter> filter(new RequestFilter(
            connection, atoms, window, setup->resource_id_mask, setup->resource_id_base));
        QCoreApplication::instance()->installNativeEventFilter(filter.get());
        return filter;
    }
    ~RequestFilter() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }
    RequestFilter(const RequestFilter&) = delete;
    RequestFilter& operator=(const RequestFilter&) = delete;

    std::uint64_t clientOf(std::uint64_t resource) const {
        return xClientOf(resource, m_resourceMask);
    }

    // Whether the selection's owner window is one of this connection's, as the server has it
    // now: Qt's own flag stays set until it has read the SelectionClear of a program that took
    // the selection a moment ago. Asks the server, never the owner.
    std::optional<bool> ownsNow(ClipboardSelection selection) const {
        const xcb_atom_t atom = selection == ClipboardSelection::primary
                                    ? static_cast<xcb_atom_t>(XCB_ATOM_PRIMARY)
                                    : m_atoms.clipboard;
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom), nullptr);
        if (reply == nullptr)
            return std::nullopt;
        const bool ours =
            reply->owner != XCB_NONE && sameXClient(reply->owner, m_base, m_resourceMask);
        std::free(reply);
        return ours;
    }

    // Changes the marker property and returns the mark's number. With `roundTrip`, returns only
    // once the server has processed the change: whatever another client does after that (in
    // answer to a chord posted next) the server passes on after the mark's PropertyNotify.
    std::uint64_t mark(bool roundTrip) {
        const std::uint32_t number = static_cast<std::uint32_t>(++m_marksSent);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, m_atoms.mark,
                            XCB_ATOM_CARDINAL, 32, 1, &number);
        if (roundTrip)
            std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                                nullptr));
        else
            xcb_flush(m_connection);
        return m_marksSent;
    }
    std::uint64_t marksSeen() const { return m_marksSeen; }

    // Leaves the selection without an owner, with the time of the latest mark seen (a current
    // time once a write's mark has been seen); false when it has an owner still.
    bool release(ClipboardSelection selection) {
        if (m_markTimes.empty())
            return false;
        const xcb_atom_t atom = selection == ClipboardSelection::primary
                                    ? static_cast<xcb_atom_t>(XCB_ATOM_PRIMARY)
                                    : m_atoms.clipboard;
        xcb_set_selection_owner(m_connection, XCB_NONE, atom, m_markTimes.back());
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom), nullptr);
        if (reply == nullptr)
            return false;
        const bool ownerless = reply->owner == XCB_NONE;
        std::free(reply);
        return ownerless;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            if (notify->window != m_window || notify->atom != m_atoms.mark)
                return false;
            ++m_marksSeen;
            m_markTimes.push_back(notify->time);
            if (m_markTimes.size() > kKeptMarkTimes) {
                m_markTimes.pop_front();
                ++m_markTimesDropped;
            }
            // Qt takes the event's time as its own once this returns.
            if (markSeen)
                markSeen();
            return false;
        }
        case XCB_SELECTION_REQUEST:
            if (observer)
                report(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
            return false; // Qt answers it as ever
        default:
            return false;
        }
    }

    ReadObserver observer;
    // Runs inside the event dispatch, before Qt has handled the mark's event.
    std::function<void()> markSeen;

private:
    struct Atoms {
        xcb_atom_t clipboard = XCB_NONE;
        xcb_atom_t mark = XCB_NONE;
        xcb_atom_t targets = XCB_NONE;
        xcb_atom_t timestamp = XCB_NONE;
        xcb_atom_t multiple = XCB_NONE;
        std::vector<xcb_atom_t> text; // the targets Qt answers with the text itself
    };
    static constexpr std::size_t kKeptMarkTimes = 64;

    RequestFilter(xcb_connection_t* connection, Atoms atoms, xcb_window_t window,
                  std::uint32_t resourceMask, std::uint32_t base)
        : m_connection(connection), m_atoms(std::move(atoms)), m_window(window),
          m_resourceMask(resourceMask), m_base(base) {}

    SelectionRequestKind kindOf(xcb_atom_t target) const {
        if (std::find(m_atoms.text.begin(), m_atoms.text.end(), target) != m_atoms.text.end())
            return SelectionRequestKind::text;
        if (target == m_atoms.targets || target == m_atoms.timestamp)
            return SelectionRequestKind::formats;
        return SelectionRequestKind::other;
    }

    // A MULTIPLE request names its targets in a property of the requestor: read here, as Qt
    // reads it to answer. The text among them is the text asked for.
    SelectionRequestKind kindOfMultiple(const xcb_selection_request_event_t& request) const {
        if (request.property == XCB_NONE)
            return SelectionRequestKind::other;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, request.requestor, request.property,
                             XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr);
        if (reply == nullptr)
            return SelectionRequestKind::other;
        auto kind = SelectionRequestKind::other;
        if (reply->format == 32) {
            const auto* pairs = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            for (int i = 0; i + 1 < count; i += 2) {
                const auto target = kindOf(pairs[i]);
                if (target == SelectionRequestKind::text) {
                    kind = target;
                    break;
                }
                if (target == SelectionRequestKind::formats)
                    kind = target;
            }
        }
        std::free(reply);
        return kind;
    }

    void report(const xcb_selection_request_event_t& request) {
        SelectionRead read;
        if (request.selection == XCB_ATOM_PRIMARY)
            read.selection = ClipboardSelection::primary;
        else if (request.selection == m_atoms.clipboard)
            read.selection = ClipboardSelection::clipboard;
        else
            return;
        if (request.requestor != XCB_NONE)
            read.client = clientOf(request.requestor);
        read.kind =
            request.target == m_atoms.multiple ? kindOfMultiple(request) : kindOf(request.target);
        read.marksBefore = m_marksSeen;
        if (request.time != XCB_CURRENT_TIME) {
            // The marks whose time is not after the cause's: the times only grow.
            std::uint64_t before = m_markTimesDropped;
            for (const xcb_timestamp_t markTime : m_markTimes) {
                if (timeAfter(markTime, request.time))
                    break;
                ++before;
            }
            read.marksBeforeCause = before;
        }
        // A copy: the observer may replace itself while it runs.
        const ReadObserver notify = observer;
        notify(read);
    }

    xcb_connection_t* m_connection;
    Atoms m_atoms;
    xcb_window_t m_window;
    std::uint32_t m_resourceMask;
    std::uint32_t m_base;
    std::uint64_t m_marksSent = 0;
    std::uint64_t m_marksSeen = 0;
    // The times of the latest marks seen, and how many earlier ones are no longer kept.
    std::deque<xcb_timestamp_t> m_markTimes;
    std::uint64_t m_markTimesDropped = 0;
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
    m_writeFallback = new QTimer(this);
    m_writeFallback->setSingleShot(true);
    m_writeFallback->setInterval(kMarkWaitMs);
    connect(m_writeFallback, &QTimer::timeout, this, [this] { runWrites(true); });
    if (m_requests) {
        // Queued: Qt takes the mark's time as its own only after the filter has seen the event.
        m_requests->markSeen = [this] {
            QMetaObject::invokeMethod(
                this, [this] { runWrites(false); }, Qt::QueuedConnection);
        };
    }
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
            DiagnosticLog::app().notice(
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

void QtClipboard::readLater(QClipboard::Mode mode, double deadline, ReadDone done) {
    const std::uint64_t count = m_changeCount;
    const bool primary = mode == QClipboard::Selection;
    // Our own content is in memory; another client's is read on the reader's thread, while
    // this one goes on serving its events (our own selections among them).
    if (!m_reader || (primary && !QGuiApplication::clipboard()->supportsSelection()) ||
        ownedHere(mode)) {
        auto items = itemsOf(mode, deadline);
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done), read = ClipboardRead{std::move(items), count}]() mutable {
                done(std::move(read));
            },
            Qt::QueuedConnection);
        return;
    }
    // The reader takes one read at a time: a read queued behind a slow one would be answered
    // only after it. The deadline holds all the same; an answer after it is dropped.
    auto pending = std::make_shared<ReadDone>(std::move(done));
    const auto answer = [pending, count](std::optional<std::vector<ClipboardItem>> items) {
        if (auto waiting = std::exchange(*pending, {}))
            waiting(ClipboardRead{std::move(items), count});
    };
    QTimer::singleShot(static_cast<int>(std::ceil(std::max(deadline, 0.0) * 1000.0)) +
                           kReadDeadlineSlackMs,
                       this, [answer] { answer(std::nullopt); });
    m_reader->read(
        primary ? SelectionOwnerProbe::Selection::primary
                : SelectionOwnerProbe::Selection::clipboard,
        deadline, [this, primary, answer](std::optional<std::vector<ClipboardItem>> items) {
            if (!items)
                DiagnosticLog::app().notice(concat(
                    "selection owner did not answer selection=", primary ? "primary" : "clipboard",
                    " read=offThread"));
            // Runs on the reader's thread; the reader ends before this object does.
            QMetaObject::invokeMethod(
                this, [answer, items = std::move(items)]() mutable { answer(std::move(items)); },
                Qt::QueuedConnection);
        });
}

namespace {

void fillMimeData(QMimeData& mime, const ClipboardItem& item) {
    for (const auto& entry : item.entries) {
        const QByteArray bytes(entry.data.data(), static_cast<qsizetype>(entry.data.size()));
        mime.setData(QString::fromStdString(entry.type), bytes);
        // Qt offers an image in every image format only when it knows it as an image.
        if (entry.type == "image/png" && !mime.hasImage()) {
            const QImage image = QImage::fromData(bytes, "PNG");
            if (!image.isNull())
                mime.setImageData(image);
        }
    }
}

} // namespace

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
    fillMimeData(*mime, items.front());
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
    // Qt only warns when it cannot take the selection. Where selections have owners (X11, the
    // probe's platform), whose it is now the server tells; it is read back only when ours (from
    // memory): another client that took it would be asked on this thread.
    if (m_probe && !ownedHere(mode))
        return false;
    const QMimeData* mime = clipboard->mimeData(mode);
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

void QtClipboard::setStringLater(ClipboardSelection selection, std::string text,
                                 ClipboardWriteOptions options, WriteDone done) {
    queueWrite({0, selection, std::move(text), {}, options, std::move(done)});
}

void QtClipboard::writeItemsLater(ClipboardSelection selection, std::vector<ClipboardItem> items,
                                  ClipboardWriteOptions options, WriteDone done) {
    queueWrite({0, selection, std::nullopt, std::move(items), options, std::move(done)});
}

void QtClipboard::queueWrite(PendingWrite write) {
    if (m_requests) {
        // Written once Qt has the mark's time, on a later turn.
        write.mark = m_requests->mark(false);
        m_writes.push_back(std::move(write));
        if (!m_writeFallback->isActive())
            m_writeFallback->start();
        return;
    }
    // No X11: no time to get. Still answered on a later turn, as promised.
    m_writes.push_back(std::move(write));
    QMetaObject::invokeMethod(
        this, [this] { runWrites(true); }, Qt::QueuedConnection);
}

void QtClipboard::runWrites(bool all) {
    const std::uint64_t seen = m_requests ? m_requests->marksSeen() : 0;
    while (!m_writes.empty() && (all || m_writes.front().mark <= seen)) {
        PendingWrite next = std::move(m_writes.front());
        m_writes.erase(m_writes.begin());
        const ClipboardWriteResult result = write(next);
        if (next.done)
            next.done(result);
    }
    if (m_writes.empty())
        m_writeFallback->stop();
}

ClipboardWriteResult QtClipboard::write(const PendingWrite& write) {
    using Status = ClipboardWriteResult::Status;
    const auto mode = write.selection == ClipboardSelection::primary ? QClipboard::Selection
                                                                     : QClipboard::Clipboard;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection())
        return {Status::refused, 0};
    // Whoever took the selection since our write owns the user's latest content now.
    if (write.options.onlyOver != 0 && !holdsWrite(write.selection, write.options.onlyOver))
        return {Status::replaced, 0};
    if (write.options.onlyAtChange) {
        // The clipboard's owners alone are counted.
        if (mode != QClipboard::Clipboard)
            return {Status::refused, 0};
        // Every new owner the server reported before the mark has been counted by now.
        if (*write.options.onlyAtChange != m_changeCount)
            return {Status::replaced, 0};
    }
    const bool release =
        !write.text && (write.items.empty() || write.items.front().entries.empty());
    if (release) {
        // Clearing sets no owner at all, whoever has the selection: only over our own write, or
        // over the content the caller knows by its change count.
        if (write.options.onlyOver == 0 && !write.options.onlyAtChange)
            return {Status::refused, 0};
        if (!ownedHere(mode)) {
            // Qt would first ask the owner whether it holds anything, on this thread.
            const bool released = m_requests && m_requests->release(write.selection);
            return {released ? Status::written : Status::refused, 0};
        }
        clipboard->clear(mode);
        return {ownedHere(mode) ? Status::refused : Status::written, 0};
    }
    auto* mime = new QMimeData;
    if (write.text) {
        const QByteArray bytes(write.text->data(), static_cast<qsizetype>(write.text->size()));
        mime->setData(QStringLiteral("text/plain"), bytes);
        mime->setData(QString::fromLatin1(kTextUtf8Format), bytes);
    } else {
        fillMimeData(*mime, write.items.front());
    }
    if (write.options.secret)
        mime->setData(QString::fromLatin1(kPasswordHintFormat), QByteArrayLiteral("secret"));
    const std::uint64_t id = ++m_lastWriteId;
    mime->setProperty(kWriteIdProperty, QVariant::fromValue<qulonglong>(id));
    // Not emptied first: an empty clipboard is what some clipboard managers refill at once.
    clipboard->setMimeData(mime, mode);
    if (!holdsWrite(write.selection, id))
        return {Status::refused, 0};
    return {Status::written, id};
}

bool QtClipboard::holdsWrite(ClipboardSelection selection, std::uint64_t id) {
    if (id == 0)
        return false;
    const auto mode =
        selection == ClipboardSelection::primary ? QClipboard::Selection : QClipboard::Clipboard;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == QClipboard::Selection && !clipboard->supportsSelection())
        return false;
    if (!ownedHere(mode))
        return false;
    // Ours as the server has it: Qt serves it from memory.
    const QMimeData* mime = clipboard->mimeData(mode);
    return mime && mime->property(kWriteIdProperty).toULongLong() == id;
}

std::uint64_t QtClipboard::markRequestOrder() {
    return m_requests ? m_requests->mark(true) : 0;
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

std::optional<std::int64_t> QtClipboard::processOfWindow(WindowId /*window*/) {
    return std::nullopt; // not asked yet
}

// Not handed over here yet: the toolkit hands the clipboard over at exit.
void QtClipboard::handOverToManager(double /*limit*/, HandOverDone done) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done)] { done(false); }, Qt::QueuedConnection);
}

bool QtClipboard::ownsSelection(ClipboardSelection selection) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (selection == ClipboardSelection::primary)
        return clipboard->supportsSelection() && clipboard->ownsSelection();
    return clipboard->ownsClipboard();
}

} // namespace tavren
