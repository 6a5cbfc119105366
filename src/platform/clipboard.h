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

// What readItemsLater() found.
struct ClipboardRead {
    // The clipboard's items (none when it is empty), or nothing when it was not read in time.
    std::optional<std::vector<ClipboardItem>> items;
    // changeCount() when the read was asked for: a later count that differs means the
    // clipboard may have changed since.
    std::uint64_t changeCount = 0;
};

// The two selections a paste can read: the clipboard (Ctrl+V) and the primary selection (xterm's
// Shift+Insert, a middle click).
enum class ClipboardSelection { clipboard, primary };

// Another client asking for what this process has put on a selection: a paste reading it.
struct SelectionRead {
    ClipboardSelection selection = ClipboardSelection::clipboard;
    // The asking client, comparable with Clipboard::clientOfWindow(); nothing where it cannot
    // be told.
    std::optional<std::uint64_t> client;

    bool operator==(const SelectionRead&) const = default;
};

// The desktop clipboard (X11 CLIPBOARD selection) and the primary selection. Main thread.
// Reading another client's clipboard waits for that client, but only briefly (kOwnerTimeout):
// an owner that does not answer in that time reads as empty, except through readItems() and
// readPrimarySelectionItems(), which tell an empty selection from one that could not be read.
// readItemsLater() does not wait at all: it reads off the main thread.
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
    // readItems() within kOwnerTimeout; empty when the clipboard is empty or unreadable.
    std::vector<ClipboardItem> items() {
        return readItems(kOwnerTimeout).value_or(std::vector<ClipboardItem>{});
    }
    // Replaces the clipboard's content with these items; an empty list clears it.
    virtual void writeItems(const std::vector<ClipboardItem>& items) = 0;
    // Clears the clipboard.
    virtual void clear() = 0;
    // Replaces the clipboard's content with plain UTF-8 text. False when the clipboard refused
    // it (no clipboard available); the content is then unchanged.
    virtual bool setString(std::string_view text) = 0;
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
    // Whether what this process put on `selection` is still its own: no other client has taken
    // the selection since (a clipboard manager that takes over a copy takes it). False where the
    // platform has no such selection.
    virtual bool ownsSelection(ClipboardSelection selection) = 0;
};

} // namespace tavren
