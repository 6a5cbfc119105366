#pragma once

// The request filter's state and its parts on xcb, shared by x11requestfilter.cpp (events, time,
// marks, the clipboard manager) and x11selectionrequests.cpp (what a request asks and gets).
// Only those two include it.
#include "platform/qtclipboard/x11requestfilter.h"
#include "platform/qtclipboard/x11servertime.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;

namespace tavren {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeReply>;

struct X11RequestFilter::Impl final : QAbstractNativeEventFilter {
    struct Atoms {
        xcb_atom_t clipboard = XCB_NONE;
        xcb_atom_t mark = XCB_NONE;
        xcb_atom_t serverTime = XCB_NONE; // a property changed only to hear the server's time
        xcb_atom_t targets = XCB_NONE;
        xcb_atom_t timestamp = XCB_NONE;
        xcb_atom_t multiple = XCB_NONE;
        xcb_atom_t utf8 = XCB_NONE;
        xcb_atom_t text = XCB_NONE;
        xcb_atom_t plainText = XCB_NONE;     // text/plain
        xcb_atom_t plainTextUtf8 = XCB_NONE; // text/plain;charset=utf-8
        xcb_atom_t wmProtocols = XCB_NONE;
        xcb_atom_t wmTakeFocus = XCB_NONE;
        xcb_atom_t xembed = XCB_NONE;
        xcb_atom_t xdndPosition = XCB_NONE;
        xcb_atom_t xdndDrop = XCB_NONE;
        xcb_atom_t clipboardManager = XCB_NONE;
        xcb_atom_t saveTargets = XCB_NONE;
        xcb_atom_t saved = XCB_NONE; // where a clipboard manager answers SAVE_TARGETS
    };
    // What Qt holds of a selection, as far as its events and ours tell.
    struct Holding {
        // The time Qt took the selection with (its latest time then), once known.
        std::optional<xcb_timestamp_t> time;
        // Takes of ours the server has not confirmed yet (its XFixes selection events).
        int unconfirmed = 0;
        // What Qt serves: seen while the server had it as ours.
        QPointer<const QMimeData> data;
    };
    // The target/property pairs of a MULTIPLE request, read from the requestor's property.
    struct MultipleTargets {
        bool readable = false; // Qt refuses a MULTIPLE whose property it cannot read as pairs
        std::size_t pairs = 0; // all it names
        std::vector<std::array<xcb_atom_t, 2>> named; // the first of them
    };

    Impl(const Clock& clock, xcb_connection_t* xcb, Atoms named, xcb_window_t marker,
         const xcb_setup_t& setup);
    ~Impl() override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

    // Time: x11requestfilter.cpp.
    // `time` as Qt may take it: the server's current time in its place when it lies ahead of
    // the server's clock (logged once for each source).
    xcb_timestamp_t bounded(xcb_timestamp_t time, std::string_view event,
                            std::optional<std::uint64_t> client);
    void bound(xcb_timestamp_t& time, std::string_view event,
               std::optional<std::uint64_t> client = std::nullopt) {
        time = bounded(time, event, client);
    }
    // Qt's own time follows every event time it takes, forward only (QXcbConnection::setTime).
    void qtTakes(xcb_timestamp_t time);
    void propertyNotify(xcb_property_notify_event_t& notify, bool synthetic);
    void clientMessage(xcb_client_message_event_t& message);
    void ownerChange(xcb_generic_event_t& event, bool synthetic);
    bool selectionNotify(xcb_selection_notify_event_t& notify);

    // Requests: x11selectionrequests.cpp.
    // True when the filter answered the request itself and Qt must not see it. `sent`: another
    // client sent the event itself (SendEvent).
    bool selectionRequest(xcb_selection_request_event_t& request, bool sent);
    MultipleTargets multipleTargets(const xcb_selection_request_event_t& request) const;
    SelectionRequestKind kindOf(xcb_atom_t target) const;
    SelectionRequestKind kindOf(const MultipleTargets& multiple) const;
    // Whether Qt answers the request: it holds the selection, the time is not before it took
    // it, and it converts the target (for a MULTIPLE, one of the kind reported).
    bool answered(const xcb_selection_request_event_t& request, ClipboardSelection selection,
                  const MultipleTargets* multiple, SelectionRequestKind kind);
    // Whether Qt converts `target` from `data` (null: not known, taken as converted).
    bool converts(xcb_atom_t target, const QMimeData* data, bool inMultiple) const;
    const QMimeData* heldData(ClipboardSelection selection);
    void refuse(const xcb_selection_request_event_t& request);
    void report(const xcb_selection_request_event_t& request, ClipboardSelection selection,
                SelectionRequestKind kind, bool answered, bool sent);
    std::optional<std::int64_t> processOf(std::uint64_t resource) const;
    std::optional<bool> ownsNow(ClipboardSelection selection) const;
    std::optional<bool> ownedElsewhereNow(ClipboardSelection selection) const;
    std::optional<ClipboardSelection> selectionOf(xcb_atom_t atom) const;
    xcb_atom_t atomOf(ClipboardSelection selection) const;

    xcb_connection_t* connection;
    Atoms atoms;
    xcb_window_t window; // ours, unmapped and input-only: marks and the manager's answer
    std::uint32_t resourceMask;
    std::uint32_t base;
    std::uint32_t maxRequestBytes; // what one property change carries at most
    std::uint8_t xfixesEvent = 0;  // 0: no XFixes
    std::uint8_t xinputOpcode = 0; // 0: no XInput
    bool clientIds = false;        // X-Resource 1.2

    X11ServerTime serverTime;
    xcb_timestamp_t qtTime = XCB_CURRENT_TIME;
    std::array<Holding, 2> holdings; // clipboard, primary
    std::set<std::string> loggedSources;

    std::uint64_t marksSent = 0;
    std::uint64_t marksSeen = 0;
    // The times of the latest marks seen, and how many earlier ones are no longer kept.
    std::deque<xcb_timestamp_t> markTimes;
    std::uint64_t markTimesDropped = 0;
    static constexpr std::size_t kKeptMarkTimes = 64;

    Clipboard::ReadObserver observer;
    std::function<void()> markSeen;
    std::function<void(bool)> managerAnswered;
};

} // namespace tavren
