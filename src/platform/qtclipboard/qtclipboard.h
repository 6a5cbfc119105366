#pragma once

#include "platform/clipboard.h"
#include "platform/selectionownerprobe.h"
#include "platform/selectionreader.h"

#include <QClipboard>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

namespace tavren {

class X11RequestFilter;

// Clipboard over QClipboard: the CLIPBOARD selection and, where the platform has one, the
// PRIMARY selection. Needs a QGuiApplication. While Tavren owns the clipboard, Qt serves it to
// other clients, so the process must stay alive until the target has pasted. Given a probe (on
// X11), another client's selection is read only after its owner has answered it within
// kOwnerTimeout: Qt itself would wait five seconds for an owner that never answers. Given a
// reader (on X11), readItemsLater() and readPrimarySelectionItemsLater() read another client's
// selection on the reader's thread; without one they read through Qt, bounded by the probe, and
// answer on the next turn.
// changeCount() counts Qt's clipboard changes, which on X11 come from XFixes selection events:
// every new owner of the CLIPBOARD selection, ours included. On X11 a native event filter
// (X11RequestFilter) sees every SelectionRequest another client sends for our selections before
// Qt answers it: that is how a paste's read of the text shows (observeReads()), with who asked
// and whether Qt answers; Qt's own clipboard does not show it. The same filter sees the
// PropertyNotify of an unmapped window of ours on Qt's connection: a property changed there
// marks a place in the server's order of events (markRequestOrder()), and, once Qt has handled
// its PropertyNotify, has given Qt a current server time, which Qt takes a selection with. Qt's
// own time is that of the last event its connection saw, long ago for an idle Tavren whose keys
// come over another connection; and the filter keeps a time another client sets ahead of the
// server's clock from ever becoming Qt's. handOverToManager() asks the clipboard manager on Qt's
// connection, so that Qt serves the manager's reads meanwhile, and leaves Qt nothing to hand
// over (and wait five seconds for) at exit.
class QtClipboard final : public QObject, public Clipboard {
    Q_OBJECT
public:
    explicit QtClipboard(std::unique_ptr<SelectionOwnerProbe> probe = nullptr,
                         std::unique_ptr<SelectionReader> reader = nullptr,
                         QObject* parent = nullptr);
    ~QtClipboard() override;

    std::optional<std::vector<ClipboardItem>> readItems(double ownerTimeout) override {
        return itemsOf(QClipboard::Clipboard, ownerTimeout);
    }
    std::optional<std::vector<ClipboardItem>>
    readPrimarySelectionItems(double ownerTimeout) override {
        return itemsOf(QClipboard::Selection, ownerTimeout);
    }
    void readItemsLater(double deadline, ReadDone done) override {
        readLater(QClipboard::Clipboard, deadline, std::move(done));
    }
    void readPrimarySelectionItemsLater(double deadline, ReadDone done) override {
        readLater(QClipboard::Selection, deadline, std::move(done));
    }
    void writeItems(const std::vector<ClipboardItem>& items) override;
    void clear() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() override { return stringOf(QClipboard::Clipboard); }
    std::uint64_t changeCount() override { return m_changeCount; }
    std::optional<std::string> primarySelectionString() override;
    void writePrimarySelectionItems(const std::vector<ClipboardItem>& items) override;
    bool setPrimarySelectionString(std::string_view text) override;
    void setStringLater(ClipboardSelection selection, std::string text,
                        ClipboardWriteOptions options, WriteDone done) override;
    void writeItemsLater(ClipboardSelection selection, std::vector<ClipboardItem> items,
                         ClipboardWriteOptions options, WriteDone done) override;
    bool holdsWrite(ClipboardSelection selection, std::uint64_t id) override;
    bool observeReads(ReadObserver observer) override;
    std::optional<std::uint64_t> clientOfWindow(WindowId window) override;
    std::optional<std::int64_t> processOfWindow(WindowId window) override;
    void handOverToManager(double limit, HandOverDone done) override;
    void giveUpSelectionsNow() override;
    bool ownsSelection(ClipboardSelection selection) override;
    std::uint64_t markRequestOrder() override;

private:
    struct PendingWrite {
        std::uint64_t mark = 0; // written once the filter has seen it
        ClipboardSelection selection = ClipboardSelection::clipboard;
        std::optional<std::string> text; // else the items
        std::vector<ClipboardItem> items;
        ClipboardWriteOptions options;
        WriteDone done;
    };
    void queueWrite(PendingWrite write);
    // Writes every queued write whose mark the filter has seen (all with `all`), then runs the
    // hand-over's end once its mark is seen.
    void runWrites(bool all);
    ClipboardWriteResult write(const PendingWrite& write);
    // Qt's own take of a selection (every setMimeData with data), for the filter's record.
    void setMimeData(QMimeData* mime, QClipboard::Mode mode);
    // Gives up what this process owns and tells the hand-over's callers once Qt has handled
    // every event before (a new owner's SelectionClear among them).
    void endHandOver(bool kept);
    void giveUpSelections();

    // Whether this process owns the selection, as the X server has it now where it can be asked.
    bool ownedHere(QClipboard::Mode mode) const;
    // The selection's content when its owner answers within `ownerTimeout`; null otherwise,
    // with `unanswered` set when the owner was asked and did not answer.
    const QMimeData* readableMimeData(QClipboard::Mode mode, double ownerTimeout = kOwnerTimeout,
                                      bool* unanswered = nullptr);
    std::optional<std::vector<ClipboardItem>> itemsOf(QClipboard::Mode mode, double ownerTimeout);
    void readLater(QClipboard::Mode mode, double deadline, ReadDone done);
    std::optional<std::string> stringOf(QClipboard::Mode mode);
    void writeItemsTo(QClipboard::Mode mode, const std::vector<ClipboardItem>& items);
    bool setStringOf(QClipboard::Mode mode, std::string_view text);

    std::uint64_t m_changeCount = 0;
    std::uint64_t m_lastWriteId = 0;
    std::vector<PendingWrite> m_writes;
    // Writes what waits should the mark never be seen (a server that dropped the connection).
    QTimer* m_writeFallback = nullptr;
    // The callers of a hand-over under way; its mark, once its end waits for Qt.
    std::vector<HandOverDone> m_handOvers;
    bool m_handOverKept = false;
    std::uint64_t m_handOverMark = 0;
    std::uint64_t m_handOverRun = 0;              // tells a late limit from the current hand-over's
    std::unique_ptr<SelectionOwnerProbe> m_probe; // may be null: every read goes to Qt
    // Null where the platform is not X11: no request is seen.
    std::unique_ptr<X11RequestFilter> m_requests;
    // May be null. Declared last: destroyed first, so that its thread has ended before the
    // rest goes.
    std::unique_ptr<SelectionReader> m_reader;
};

} // namespace tavren
