#pragma once

#include "core/scheduler.h"
#include "platform/clipboard.h"

#include <functional>
#include <map>
#include <memory>

namespace tavren {

// An in-memory clipboard of any number of items, with the change count and primary selection of
// the real one. copyFromAnotherClient() and selectFromAnotherClient() play a different client
// taking the clipboard or the primary selection, optionally one that answers a read only after
// some seconds (a busy program): a read with a shorter bound finds it unreadable, as the real
// one does, and ordinary reads (kOwnerTimeout) find it empty; foreignReadCount() counts the
// reads that would wait for another client on the caller's thread. readItemsLater() and
// readPrimarySelectionItemsLater() answer on the read queue a test gives them, as late as such
// an owner answers (or at the read's deadline, unreadable), with what the selection held when
// asked; with no read queue they answer at once, from inside the call. The writes made
// later (setStringLater(), writeItemsLater()) run on the write queue a test gives it, as the
// X server answers them, else at once; refuseWrites() has the next ones refused, and a test may
// play a clipboard manager that takes each write over (setAfterWrite()) or one that refills an
// emptied clipboard at once (setRefillsEmptyClipboard()): a write this process then makes with
// its own, older time (setString(), writeItems()) is refused, as the server refuses it. Reads by
// other clients are seen only once a test says the platform shows them (setReadsVisible):
// readBy() then plays a client asking for a selection this fake owns, reported at once;
// sendRequest() one whose request is on its way, reported by deliverRequests() in the order
// sent, marks (markRequestOrder()) included; a reported request that does not name its process
// gets its client's (setProcessOfClient). A window's client is the bits outside an X
// server's usual resource-id mask (kResourceMask).
class FakeClipboard final : public Clipboard {
public:
    std::optional<std::vector<ClipboardItem>> readItems(double ownerTimeout) override;
    std::optional<std::vector<ClipboardItem>>
    readPrimarySelectionItems(double ownerTimeout) override;
    void readItemsLater(double deadline, ReadDone done) override;
    void readPrimarySelectionItemsLater(double deadline, ReadDone done) override;
    void writeItems(const std::vector<ClipboardItem>& items) override;
    void clear() override;
    bool setString(std::string_view text) override;
    std::optional<std::string> string() override;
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

    static constexpr std::uint64_t kResourceMask = 0x1FFFFF;
    // The process of a client (as clientOfWindow() gives it), as the X-Resource extension would
    // tell it; a client not set has none known. Requests of such a client that do not name
    // their process are reported with it.
    void setProcessOfClient(std::uint64_t client, std::int64_t process) {
        m_processes[client] = process;
    }
    // A clipboard manager that owns CLIPBOARD_MANAGER: it answers a hand-off after `answersAfter`
    // seconds (on the write queue) and then owns the clipboard with what this process held;
    // infinity: never. None: no manager (the default).
    void setManager(std::optional<double> answersAfter) { m_managerAnswersAfter = answersAfter; }
    // How many hand-offs were asked for.
    int handOverCount() const { return m_handOvers; }
    // Whether the platform shows other clients' reads (observeReads() answers true).
    void setReadsVisible(bool visible) { m_readsVisible = visible; }
    // Another client (`client`, as clientOfWindow() gives it; nothing: not told) asks for
    // `selection`; reported only while this fake owns it, as a server sends the request only to
    // the owner. False when nothing was reported. Any request still on its way goes first.
    bool readBy(ClipboardSelection selection, std::optional<std::uint64_t> client,
                SelectionRequestKind kind = SelectionRequestKind::text);
    // A request another client sends now (`marksBefore` is filled in), reported once delivered.
    void sendRequest(SelectionRead request);
    // Reports every request and mark on its way, in the order sent.
    void deliverRequests();
    // Every request reported, in order.
    const std::vector<SelectionRead>& reportedRequests() const { return m_reported; }

    // Where setStringLater() and writeItemsLater() are carried out; null: at once.
    void setWriteQueue(Scheduler* queue) { m_writeQueue = queue; }
    // The next `count` writes made later are refused: the selection keeps what it holds.
    void refuseWrites(int count) { m_refusedWrites = count; }
    // Another client (a clipboard manager that keeps an item of its own) takes the clipboard with
    // `items` the moment each write made later lands, before the write is told: the write then
    // answers `replaced`, as the X server shows another owner right after it. None: nobody.
    void setTakenAtOnceBy(std::optional<std::vector<ClipboardItem>> items) {
        m_takenAtOnceBy = std::move(items);
    }
    // Runs after each write made later has landed (a clipboard manager taking it over).
    void setAfterWrite(std::function<void(ClipboardSelection)> hook) {
        m_afterWrite = std::move(hook);
    }
    // A clipboard manager that takes the clipboard with `items` the moment it is emptied; none.
    void setRefillsEmptyClipboard(std::optional<std::vector<ClipboardItem>> items) {
        m_refill = std::move(items);
    }
    // The manager's refill comes `delay` seconds after the clipboard was emptied, on `queue`
    // (diodon's within about 25 ms), and only while the clipboard is still empty; null: at once.
    void setRefillQueue(Scheduler* queue, double delay) {
        m_refillQueue = queue;
        m_refillDelay = delay;
    }
    // Whether the selection's content carries the password manager's hint (a secret).
    bool marksSecret(ClipboardSelection selection) const {
        return selection == ClipboardSelection::primary ? m_primarySecret : m_clipboardSecret;
    }
    int laterWriteCount() const { return m_laterWrites; }

    void setRefusesStrings(bool refuses) { m_refusesStrings = refuses; }
    void setRefusesPrimarySelection(bool refuses) { m_refusesPrimary = refuses; }
    // Another client's selection (a user selecting text elsewhere); nothing clears it.
    void setPrimarySelection(std::optional<std::string> text);
    void selectFromAnotherClient(std::vector<ClipboardItem> items, double answersAfter = 0);
    void copyFromAnotherClient(std::vector<ClipboardItem> items, double answersAfter = 0);
    int writeCount() const { return m_writeCount; }
    // Where readItemsLater() answers; null: at once.
    void setReadQueue(Scheduler* queue) { m_readQueue = queue; }
    // Another client's clipboard answers with more than a read keeps (`reason`: tooLarge,
    // tooManyFormats): readItemsLater() gives nothing for that reason while another client owns
    // it. None: the default.
    void setClipboardUnreadable(std::optional<ClipboardUnreadable> reason) {
        m_clipboardUnreadable = reason;
    }
    // How many reads readItemsLater() was asked for, and how many readItems() made.
    int laterReadCount() const { return m_laterReads; }
    int blockingReadCount() const { return m_blockingReads; }
    // How many reads readPrimarySelectionItemsLater() was asked for.
    int laterPrimaryReadCount() const { return m_laterPrimaryReads; }
    // How many reads that wait on the caller's thread (readItems(), string() and their primary
    // selection's kin) were made of a selection another client owns: on X11 each would stand
    // the main thread still for as long as that client takes to answer.
    int foreignReadCount() const { return m_foreignReads; }
    // The longest bound any read of the clipboard waited with.
    double longestReadBound() const { return m_longestReadBound; }

    static ClipboardItem textItem(std::string text);

private:
    std::vector<ClipboardItem> m_items;
    std::vector<ClipboardItem> m_primary;
    // How long the owner of each selection takes to answer; 0 while it is ours.
    double m_itemsAnswerAfter = 0;
    double m_primaryAnswerAfter = 0;
    double m_longestReadBound = 0;
    std::uint64_t m_changeCount = 0;
    bool m_refusesStrings = false;
    bool m_refusesPrimary = false;
    // Whether what the selections hold was put there through this fake (not by another client).
    bool m_ownsClipboard = false;
    bool m_ownsPrimary = false;
    // Whether another client owns each selection (it may hold nothing).
    bool m_clipboardForeign = false;
    bool m_primaryForeign = false;
    bool m_readsVisible = false;
    std::map<std::uint64_t, std::int64_t> m_processes;
    std::optional<double> m_managerAnswersAfter;
    int m_handOvers = 0;
    // The callers of the hand-over under way, and its number (a late end of an earlier one is
    // not heard).
    std::vector<HandOverDone> m_handOversUnderWay;
    int m_handOverRun = 0;
    void giveUpSelections();
    void endHandOver(bool kept);
    ReadObserver m_readObserver;
    struct Pending {
        std::optional<SelectionRead> request; // else a mark
    };
    std::vector<Pending> m_onTheWay;
    std::vector<SelectionRead> m_reported;
    std::uint64_t m_marksSent = 0;
    std::uint64_t m_marksSeen = 0;
    // Our writes that the selections hold (0: another client's content, or none).
    std::uint64_t m_clipboardWrite = 0;
    std::uint64_t m_primaryWrite = 0;
    std::uint64_t m_lastWriteId = 0;
    bool m_clipboardSecret = false;
    bool m_primarySecret = false;
    // Another client took the clipboard after this process last had a current time.
    bool m_timeStale = false;
    Scheduler* m_writeQueue = nullptr;
    int m_refusedWrites = 0;
    int m_laterWrites = 0;
    std::function<void(ClipboardSelection)> m_afterWrite;
    std::optional<std::vector<ClipboardItem>> m_refill;
    std::optional<std::vector<ClipboardItem>> m_takenAtOnceBy;
    Scheduler* m_refillQueue = nullptr;
    double m_refillDelay = 0;
    void refill(std::vector<ClipboardItem> items);
    // Lets a refill still queued when this fake goes do nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    void writeLater(ClipboardSelection selection, std::vector<ClipboardItem> items,
                    ClipboardWriteOptions options, WriteDone done);
    ClipboardWriteResult writeNow(ClipboardSelection selection,
                                  const std::vector<ClipboardItem>& items,
                                  const ClipboardWriteOptions& options);
    void report(const SelectionRead& request);
    int m_writeCount = 0;
    int m_laterReads = 0;
    int m_laterPrimaryReads = 0;
    int m_blockingReads = 0;
    int m_foreignReads = 0;
    void answerLater(std::optional<std::vector<ClipboardItem>> items, double after, double deadline,
                     ReadDone done, std::optional<ClipboardUnreadable> unreadable = std::nullopt);
    Scheduler* m_readQueue = nullptr;
    std::optional<ClipboardUnreadable> m_clipboardUnreadable;
};

} // namespace tavren
