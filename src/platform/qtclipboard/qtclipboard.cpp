#include "platform/qtclipboard/qtclipboard.h"

#include "core/clock.h"
#include "core/diagnosticlog.h"
#include "core/text.h"
#include "platform/qtclipboard/x11requestfilter.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

namespace tavren {
namespace {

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

ClipboardSelection selectionOf(QClipboard::Mode mode) {
    return mode == QClipboard::Selection ? ClipboardSelection::primary
                                         : ClipboardSelection::clipboard;
}

} // namespace

QtClipboard::QtClipboard(std::unique_ptr<SelectionOwnerProbe> probe,
                         std::unique_ptr<SelectionReader> reader, QObject* parent)
    : QObject(parent), m_probe(std::move(probe)),
      m_requests(X11RequestFilter::make(SystemClock::shared())), m_reader(std::move(reader)) {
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
        m_requests->setMarkSeen([this] {
            QMetaObject::invokeMethod(
                this, [this] { runWrites(false); }, Qt::QueuedConnection);
        });
    }
}

QtClipboard::~QtClipboard() = default;

bool QtClipboard::ownedHere(QClipboard::Mode mode) const {
    if (m_requests) {
        if (const auto owns = m_requests->ownsNow(selectionOf(mode)))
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
    const auto answer = [pending, count](SelectionReader::Result result) {
        if (auto waiting = std::exchange(*pending, {}))
            waiting(ClipboardRead{std::move(result.items), count, result.unreadable});
    };
    QTimer::singleShot(static_cast<int>(std::ceil(std::max(deadline, 0.0) * 1000.0)) +
                           kReadDeadlineSlackMs,
                       this, [answer] { answer({}); });
    m_reader->read(
        primary ? SelectionOwnerProbe::Selection::primary
                : SelectionOwnerProbe::Selection::clipboard,
        deadline,
        SelectionReader::Finished([this, primary, answer](SelectionReader::Result result) {
            if (!result.items && result.unreadable == ClipboardUnreadable::noAnswer)
                DiagnosticLog::app().notice(concat(
                    "selection owner did not answer selection=", primary ? "primary" : "clipboard",
                    " read=offThread"));
            // Runs on the reader's thread; the reader ends before this object does.
            QMetaObject::invokeMethod(
                this, [answer, result = std::move(result)]() mutable { answer(std::move(result)); },
                Qt::QueuedConnection);
        }));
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
    setMimeData(mime, mode);
}

void QtClipboard::setMimeData(QMimeData* mime, QClipboard::Mode mode) {
    QGuiApplication::clipboard()->setMimeData(mime, mode);
    if (m_requests)
        m_requests->noteTaken(selectionOf(mode));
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
    auto* written = new QMimeData;
    written->setText(value);
    setMimeData(written, mode);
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
    if (m_handOverMark != 0 && (all || m_handOverMark <= seen)) {
        m_handOverMark = 0;
        const bool kept = m_handOverKept;
        for (auto& done : std::exchange(m_handOvers, {}))
            done(kept);
    }
    if (m_writes.empty() && m_handOverMark == 0)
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
    setMimeData(mime, mode);
    if (!holdsWrite(write.selection, id)) {
        // Another client holds it now: it took it from this write at once (a clipboard manager
        // that keeps an item of its own) or had taken it with a newer time. Either way its
        // content is what the selection holds.
        const bool elsewhere = m_requests && m_requests->ownedElsewhereNow(write.selection) == true;
        return {elsewhere ? Status::replaced : Status::refused, 0};
    }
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
    m_requests->setObserver(std::move(observer));
    return true;
}

std::optional<std::uint64_t> QtClipboard::clientOfWindow(WindowId window) {
    if (!m_requests || window == 0)
        return std::nullopt;
    return m_requests->clientOf(window);
}

std::optional<std::int64_t> QtClipboard::processOfWindow(WindowId window) {
    if (!m_requests || window == 0)
        return std::nullopt;
    return m_requests->processOf(window);
}

// Qt itself hands the clipboard over only at exit, waiting five seconds for a manager that is
// slow or hung; asked on Qt's connection, the main loop goes on meanwhile and Qt serves the
// manager's reads of the clipboard.
void QtClipboard::handOverToManager(double limit, HandOverDone done) {
    m_handOvers.push_back(std::move(done));
    if (m_handOvers.size() > 1)
        return; // the hand-over under way tells this caller too
    const std::uint64_t run = ++m_handOverRun;
    const auto endLater = [this, run](bool kept) {
        QMetaObject::invokeMethod(
            this,
            [this, run, kept] {
                if (run == m_handOverRun)
                    endHandOver(kept);
            },
            Qt::QueuedConnection);
    };
    // The manager saves the clipboard, not the primary selection.
    const bool ownsClipboard =
        QGuiApplication::clipboard()->ownsClipboard() && ownedHere(QClipboard::Clipboard);
    if (!m_requests || !ownsClipboard || !m_requests->askManagerToSave(endLater)) {
        endLater(false);
        return;
    }
    QTimer::singleShot(static_cast<int>(std::ceil(std::max(limit, 0.0) * 1000.0)), this,
                       [endLater] { endLater(false); });
}

void QtClipboard::endHandOver(bool kept) {
    ++m_handOverRun; // a late answer or limit of this hand-over is not heard
    m_handOverKept = kept;
    giveUpSelections();
    if (!m_requests) {
        for (auto& done : std::exchange(m_handOvers, {}))
            done(kept);
        return;
    }
    m_requests->stopWaitingForManager();
    // Qt forgets a selection another client took (the manager) only once it has handled that
    // client's SelectionClear, and would still hand it over at exit: the callers are told once
    // Qt has handled every event the server sent before this mark.
    m_handOverMark = m_requests->mark(false);
    if (!m_writeFallback->isActive())
        m_writeFallback->start();
}

void QtClipboard::giveUpSelectionsNow() {
    if (m_handOvers.empty())
        giveUpSelections();
    else
        endHandOver(false);
}

void QtClipboard::giveUpSelections() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const auto mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (mode == QClipboard::Selection && !clipboard->supportsSelection())
            continue;
        const bool held =
            mode == QClipboard::Selection ? clipboard->ownsSelection() : clipboard->ownsClipboard();
        // Qt clears a selection another client has taken too: only while it is ours.
        if (held && ownedHere(mode))
            clipboard->clear(mode);
    }
}

bool QtClipboard::ownsSelection(ClipboardSelection selection) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (selection == ClipboardSelection::primary)
        return clipboard->supportsSelection() && clipboard->ownsSelection();
    return clipboard->ownsClipboard();
}

} // namespace tavren
