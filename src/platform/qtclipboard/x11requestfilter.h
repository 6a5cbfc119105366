#pragma once

#include "platform/clipboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tavren {

class Clock;

// Sees every event on Qt's own X connection before Qt handles it (a native event filter):
// - every SelectionRequest another client sends for our selections, reported to the observer
//   with who asked (the requestor window's client and process) and whether Qt will answer it;
//   a MULTIPLE naming more targets than any program asks for is refused here, unseen by Qt;
// - the PropertyNotify of an unmapped input-only window of ours, whose property changes are
//   marks in the server's order of events (mark());
// - every time another client can set in a message (a SelectionRequest, a window manager's
//   WM_TAKE_FOCUS, a tray host's XEMBED message, drag and drop, any event sent with SendEvent):
//   one that lies ahead of the server's clock is replaced by the server's current time before Qt
//   takes it as its own, so that Qt never takes a selection with a time the server ignores;
// - the answer of a clipboard manager asked to save the clipboard (askManagerToSave()).
// Main thread only.
class X11RequestFilter {
public:
    // More target/property pairs than a MULTIPLE of any program names.
    static constexpr std::size_t kMaxMultiplePairs = 64;

    // Null where the application does not run on X11. `clock` (uptime) outlives the filter.
    [[nodiscard]] static std::unique_ptr<X11RequestFilter> make(const Clock& clock);
    ~X11RequestFilter();
    X11RequestFilter(const X11RequestFilter&) = delete;
    X11RequestFilter& operator=(const X11RequestFilter&) = delete;

    // Every request another client makes for our selections, from inside the event dispatch
    // (before Qt answers it); an empty observer stops the reports.
    void setObserver(Clipboard::ReadObserver observer);
    // Runs inside the event dispatch, before Qt has handled the mark's event.
    void setMarkSeen(std::function<void()> markSeen);

    // The client part of a resource id (comparable with SelectionRead::client).
    [[nodiscard]] std::uint64_t clientOf(std::uint64_t resource) const;
    // The process of the client that made `resource`, as the X server knows it (X-Resource);
    // nothing without the extension, for a client on another host, or when the server gives no
    // answer.
    [[nodiscard]] std::optional<std::int64_t> processOf(std::uint64_t resource) const;
    // Whether the selection's owner window is one of this connection's, as the server has it
    // now (Qt's own flag stays set until it has handled the SelectionClear of a program that
    // took the selection a moment ago); nothing when the server gave no answer. Asks the
    // server, never the owner.
    [[nodiscard]] std::optional<bool> ownsNow(ClipboardSelection selection) const;
    // Whether another client's window owns the selection, as the server has it now; nothing
    // when the server gave no answer.
    [[nodiscard]] std::optional<bool> ownedElsewhereNow(ClipboardSelection selection) const;
    // Changes the marker property and returns the mark's number. With `roundTrip`, returns only
    // once the server has processed the change.
    std::uint64_t mark(bool roundTrip);
    [[nodiscard]] std::uint64_t marksSeen() const;
    // Leaves the selection without an owner, with the time of the latest mark seen; false when
    // it has an owner still.
    [[nodiscard]] bool release(ClipboardSelection selection);
    // Tells that Qt has just taken `selection` for this process: the time Qt took it with is the
    // latest time Qt has taken from its events (the server confirms it later).
    void noteTaken(ClipboardSelection selection);

    // Asks the owner of CLIPBOARD_MANAGER to save the clipboard (SAVE_TARGETS) and returns at
    // once; `answered` runs inside the event dispatch with whether the manager saved it, unless
    // stopWaitingForManager() came first. False, and `answered` never runs, without a manager.
    [[nodiscard]] bool askManagerToSave(std::function<void(bool saved)> answered);
    void stopWaitingForManager();

private:
    struct Impl;
    explicit X11RequestFilter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
