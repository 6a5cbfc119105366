#pragma once

#include "core/windowid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// One representation of a clipboard item: a MIME type and its bytes.
struct ClipboardEntry {
    std::string type;
    std::string data; // raw bytes

    bool operator==(const ClipboardEntry&) const = default;
};

// One item with every representation it offers, in the order offered.
struct ClipboardItem {
    std::vector<ClipboardEntry> entries;

    bool operator==(const ClipboardItem&) const = default;
};

// Why a read gave nothing: its owner did not answer in time, or it holds more than a read
// keeps (data too large, too many formats), which put back in part would replace the whole.
enum class ClipboardUnreadable { noAnswer, tooLarge, tooManyFormats };

// What readItemsLater() or readPrimarySelectionItemsLater() found.
struct ClipboardRead {
    // The selection's items (none when it is empty), or nothing when it was not read in time.
    std::optional<std::vector<ClipboardItem>> items;
    // changeCount() when the read was asked for: a later count that differs means the
    // clipboard may have changed since. (The primary selection's changes are not counted.)
    std::uint64_t changeCount = 0;
    // Why `items` is nothing; meaningless when it holds items.
    ClipboardUnreadable unreadable = ClipboardUnreadable::noAnswer;
};

// The two selections a paste can read: the clipboard (Ctrl+V) and the primary selection (xterm's
// Shift+Insert, a middle click).
enum class ClipboardSelection { clipboard, primary };

// What a request for a selection asks for: the text itself (a paste reading it), the list of
// formats or the time of ownership (a look before a read, or instead of one), or anything else
// (a format that is not offered, which is refused, or a mark such as a password manager's hint).
enum class SelectionRequestKind { text, formats, other };

// Another client asking for what this process has put on a selection: a paste reading it.
struct SelectionRead {
    ClipboardSelection selection = ClipboardSelection::clipboard;
    // The asking client, comparable with Clipboard::clientOfWindow(); nothing where it cannot
    // be told.
    std::optional<std::uint64_t> client;
    SelectionRequestKind kind = SelectionRequestKind::text;
    // How many of this process's marks (Clipboard::markRequestOrder()) the X server had
    // processed when it passed the request on: a request the server passed on before a mark was
    // sent before it, however late this process handles it.
    std::uint64_t marksBefore = 0;
    // How many marks came before the event that caused the request, by the time the asking
    // client gave with it (a key press, a change of owner); nothing when it gave none
    // ("CurrentTime"). A request caused by an owner change before a mark was caused before it,
    // however late it was sent.
    std::optional<std::uint64_t> marksBeforeCause;
    // The asking client's process, as the X server knows it (the X-Resource extension);
    // nothing where it cannot be told (no X-Resource, a client on another host).
    std::optional<std::int64_t> process;
    // Whether this process answers the request with what it asks for. False for a request the
    // toolkit refuses: stamped with a time before this process took the selection, for a
    // format that is not offered, or a MULTIPLE too long to serve. A refused request for the
    // text is no read: the asking client got nothing.
    bool answered = true;
    // Whether another client sent the request as an event of its own (SendEvent), rather than
    // the X server passing it on for the client that asked: such a request may name any window,
    // the target's included, and tells nothing of who asks.
    bool sent = false;

    bool operator==(const SelectionRead&) const = default;
};

// What a write asks for besides its content.
struct ClipboardWriteOptions {
    // The text is a secret (it goes into a field that hides its text): the copy carries the
    // desktop's mark for it, "x-kde-passwordManagerHint" = "secret", which clipboard managers
    // that honour it keep no copy of.
    bool secret = false;
    // Written only while the selection still holds this earlier write of this process
    // (Clipboard::holdsWrite()); 0: over whatever it holds.
    std::uint64_t onlyOver = 0;
    // For the clipboard: written only while changeCount() is still this, as the X server had
    // told it just before the write: the clipboard has had no new owner since (a copy this
    // process caused with a copy chord, say, is still there). Nothing: whatever the count.
    std::optional<std::uint64_t> onlyAtChange;
};

// How a write went.
struct ClipboardWriteResult {
    enum class Status {
        written,  // the selection is ours with the content, as the X server has it
        refused,  // the selection was not taken: it holds what it held
        replaced, // `onlyOver` was no longer held, or `onlyAtChange` had passed (another client
                  // took the selection since): not tried; or another client holds the selection
                  // right after the write (one that takes every new owner's selection at once)
    };
    Status status = Status::refused;
    // The write's identity for holdsWrite(); 0 unless written.
    std::uint64_t id = 0;
};

// The desktop clipboard (X11 CLIPBOARD selection) and the primary selection. Main thread.
// readItemsLater() and readPrimarySelectionItemsLater() do not wait at all: they read another
// client's selection off the main thread. The other reads wait for that client on the caller's
// thread, but only briefly (kOwnerTimeout): an owner that does not answer in that time reads as
// empty, except through readItems() and readPrimarySelectionItems(), which tell an empty
// selection from one that could not be read. The application reads another client's selection
// only the first way: an owner that is busy, stopped or hostile must not hold up the HUD, the
// tray and the shortcut's keys; the blocking reads are for its own content, tests and tools.
class Clipboard {
public:
    using ReadDone = std::function<void(ClipboardRead)>;

    // How long a read waits for another client to start answering.
    static constexpr double kOwnerTimeout = 0.3;

    virtual ~Clipboard() = default;

    // A copy of every item with every representation, for a later writeItems(), waiting up to
    // `ownerTimeout` for another client that owns the clipboard to start answering. X11 offers
    // one item at most. Empty when the clipboard is empty; nothing when it could not be read
    // (its owner did not answer in time): that is no empty clipboard.
    virtual std::optional<std::vector<ClipboardItem>> readItems(double ownerTimeout) = 0;
    // The same without blocking the caller: the read runs off the main thread where the platform
    // allows, under `deadline` seconds for the whole read, and `done` runs later on the main
    // thread (never from inside this call).
    virtual void readItemsLater(double deadline, ReadDone done) = 0;
    // The same for the primary selection; nothing also where the platform has none.
    virtual std::optional<std::vector<ClipboardItem>>
    readPrimarySelectionItems(double ownerTimeout) = 0;
    // readItemsLater() for the primary selection: nothing also where the platform has none.
    virtual void readPrimarySelectionItemsLater(double deadline, ReadDone done) = 0;
    // readItems() within kOwnerTimeout; empty when the clipboard is empty or unreadable.
    std::vector<ClipboardItem> items() {
        return readItems(kOwnerTimeout).value_or(std::vector<ClipboardItem>{});
    }
    // Replaces the clipboard's content with these items; an empty list clears it.
    virtual void writeItems(const std::vector<ClipboardItem>& items) = 0;
    // Clears the clipboard. Meant for this process's own content: where another client owns it,
    // the toolkit may ask that client whether it holds anything first, on the caller's thread.
    virtual void clear() = 0;
    // Replaces the clipboard's content with plain UTF-8 text. False when the clipboard refused
    // it (no clipboard available); the content is then unchanged. On X11 the write carries the
    // last time this process saw from the server, which may be older than another client's
    // taking of the selection: the write is then refused. setStringLater() is not.
    virtual bool setString(std::string_view text) = 0;

    using WriteDone = std::function<void(ClipboardWriteResult)>;
    // Makes plain UTF-8 text the content of `selection` (offered as text/plain and
    // text/plain;charset=utf-8 too, which GTK asks for first) without emptying it first, and
    // with a current time from the X server, so that a selection another client took a moment
    // ago (a clipboard manager, a copy) is taken all the same. `done` runs later on the main
    // thread (never from inside this call) once the server has answered: `written` only when the
    // selection is ours with this content, as the server has it. Writes run in the order asked.
    virtual void setStringLater(ClipboardSelection selection, std::string text,
                                ClipboardWriteOptions options, WriteDone done) = 0;
    // The same with these items (as writeItems() takes them); an empty list gives the selection
    // up, but only while it holds `options.onlyOver`, or, for the clipboard, while its change
    // count is still `options.onlyAtChange` (a copy this process caused): without either,
    // another client's content is never cleared, nothing is done and the write is refused.
    virtual void writeItemsLater(ClipboardSelection selection, std::vector<ClipboardItem> items,
                                 ClipboardWriteOptions options, WriteDone done) = 0;
    // Whether `selection` still holds write `id` (0: never): no other client has taken it since,
    // as the X server has it now, and no other write of this process has replaced it.
    virtual bool holdsWrite(ClipboardSelection selection, std::uint64_t id) = 0;
    // The clipboard's plain text, nothing when it holds none.
    virtual std::optional<std::string> string() = 0;
    // Increases whenever the clipboard's content changes, by us or another client (on X11,
    // whenever the CLIPBOARD selection gets a new owner).
    virtual std::uint64_t changeCount() = 0;
    // The text of the primary selection (what the user last selected), nothing when none.
    virtual std::optional<std::string> primarySelectionString() = 0;
    // The primary selection's items, as items() gives the clipboard's.
    std::vector<ClipboardItem> primarySelectionItems() {
        return readPrimarySelectionItems(kOwnerTimeout).value_or(std::vector<ClipboardItem>{});
    }
    // Replaces the primary selection's content with these items; an empty list clears it.
    // Nothing happens where the platform has no primary selection.
    virtual void writePrimarySelectionItems(const std::vector<ClipboardItem>& items) = 0;
    // Makes plain UTF-8 text the primary selection. False when it was refused or the platform
    // has no primary selection; the selection is then unchanged.
    virtual bool setPrimarySelectionString(std::string_view text) = 0;

    using ReadObserver = std::function<void(const SelectionRead&)>;
    // Hands `observer` every request another client makes for the clipboard or the primary
    // selection while this process owns it, in the order they arrive, on the main thread from
    // inside the event dispatch (before the request is answered): it may note the read and
    // schedule work, but must not change a selection itself. An empty observer stops the
    // reports. A read inside this process (a text field of ours pasting) makes no request and is
    // not reported. False where the platform shows no requests: nothing is reported then.
    virtual bool observeReads(ReadObserver observer) = 0;
    // The client that created `window`, comparable with SelectionRead::client; nothing where it
    // cannot be told (no window, no display).
    virtual std::optional<std::uint64_t> clientOfWindow(WindowId window) = 0;
    // The process of the client that created `window`, as the X server knows it (comparable
    // with SelectionRead::process): unlike _NET_WM_PID, never a number from inside a sandbox.
    // Nothing where it cannot be told (no X-Resource extension, a client on another host).
    virtual std::optional<std::int64_t> processOfWindow(WindowId window) = 0;
    // Whether what this process put on `selection` is still its own: no other client has taken
    // the selection since (a clipboard manager that takes over a copy takes it). False where the
    // platform has no such selection.
    virtual bool ownsSelection(ClipboardSelection selection) = 0;
    // Places a mark in the order in which the X server passes other clients' requests on, and
    // returns its number (counting from 1): every request reported afterwards with `marksBefore`
    // at least that number was passed on after this call returned. Call it just before an event
    // that will cause requests (the paste chord). 0 where no requests are shown.
    virtual std::uint64_t markRequestOrder() = 0;

    using HandOverDone = std::function<void(bool kept)>;
    // For a quit: hands what this process owns on the clipboard to a clipboard manager (the
    // owner of CLIPBOARD_MANAGER, asked for SAVE_TARGETS) and then gives the selections up, so
    // that nothing is left for the toolkit to hand over (and wait for) at exit. Gives them up
    // at `limit` seconds whatever the manager did. `done` runs once on the main thread, never
    // from inside this call: `kept` when a manager answered in time. Without a manager, or
    // owning nothing, the selections are given up at once and `kept` is false.
    virtual void handOverToManager(double limit, HandOverDone done) = 0;
    // For the end of a quit that waits no longer: gives up at once what this process owns on
    // the clipboard and the primary selection, ending a hand-over under way (its `done` runs
    // later with `kept` false, if the event loop still runs), so that the toolkit has nothing
    // left to hand over, and wait for, at exit. Nothing when it owns neither.
    virtual void giveUpSelectionsNow() = 0;
};

} // namespace tavren
