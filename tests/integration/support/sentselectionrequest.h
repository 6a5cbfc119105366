#pragma once

// A SelectionRequest another client sends as an event of its own (SendEvent) rather than asking
// the X server for the selection: it may name any window as the one that asks.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavren::test {

// Sends one for the clipboard's text to the clipboard's owner, from a connection of this
// process's own, naming `requestor`; false when it could not be sent (no owner, no display).
inline bool sendSelectionRequest(std::uint32_t requestor) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto atom = [connection](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                connection,
                xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t{XCB_NONE};
    };
    bool sent = false;
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_atom_t selection = atom("CLIPBOARD");
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(connection,
                                          xcb_get_selection_owner(connection, selection), nullptr),
            &std::free);
        if (owner && owner->owner != XCB_NONE) {
            xcb_selection_request_event_t request{};
            request.response_type = XCB_SELECTION_REQUEST;
            request.time = XCB_CURRENT_TIME;
            request.owner = owner->owner;
            request.requestor = requestor;
            request.selection = selection;
            request.target = atom("UTF8_STRING");
            request.property = atom("TAVREN_SENT_REQUEST");
            char event[32] = {};
            std::memcpy(event, &request, sizeof request);
            xcb_send_event(connection, 0, owner->owner, XCB_EVENT_MASK_NO_EVENT, event);
            sent = xcb_flush(connection) > 0;
        }
    }
    xcb_disconnect(connection);
    return sent;
}

} // namespace tavren::test
