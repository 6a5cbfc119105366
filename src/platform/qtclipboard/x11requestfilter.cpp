#include "platform/qtclipboard/x11requestfilter.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "platform/qtclipboard/x11requestfilterimpl.h"
#include "platform/xclientid.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/res.h>

#include <cstring>
#include <utility>

namespace tavren {
namespace {

// The property of our marker window whose changes mark the server's order.
constexpr char kMarkProperty[] = "_TAVREN_REQUEST_MARK";
// More sources of times from the future than are worth a line each.
constexpr std::size_t kMaxLoggedSources = 64;

// XFixes SelectionNotify, as the protocol lays it out (no xcb-xfixes needed for one event).
struct XFixesSelectionNotify {
    std::uint8_t responseType;
    std::uint8_t subtype;
    std::uint16_t sequence;
    xcb_window_t window;
    xcb_window_t owner;
    xcb_atom_t selection;
    xcb_timestamp_t timestamp;
    xcb_timestamp_t selectionTimestamp;
    std::uint8_t pad[8];
};
static_assert(sizeof(XFixesSelectionNotify) == 32);
// Every XInput 2 event starts with its type, its device and its time.
constexpr std::size_t kXInputTimeOffset = 10;

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* connection,
                                    const std::vector<std::string_view>& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const std::string_view name : names)
        cookies.push_back(
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()));
    std::vector<xcb_atom_t> atoms;
    for (const auto cookie : cookies) {
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        atoms.push_back(reply ? reply->atom : XCB_NONE);
    }
    return atoms;
}

// The extension's first event and major opcode; zeros where the server has none.
std::pair<std::uint8_t, std::uint8_t> extension(xcb_connection_t* connection,
                                                std::string_view name) {
    XcbReply<xcb_query_extension_reply_t> reply(xcb_query_extension_reply(
        connection,
        xcb_query_extension(connection, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    if (!reply || !reply->present)
        return {0, 0};
    return {reply->first_event, reply->major_opcode};
}

// Whether the server answers X-Resource's client id query (version 1.2).
bool hasClientIds(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(connection, &xcb_res_id);
    if (present == nullptr || !present->present)
        return false;
    XcbReply<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
    return version && (version->server_major > 1 ||
                       (version->server_major == 1 && version->server_minor >= 2));
}

} // namespace

std::unique_ptr<X11RequestFilter> X11RequestFilter::make(const Clock& clock) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr)
        return nullptr;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    if (setup == nullptr || setup->resource_id_mask == 0)
        return nullptr;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const auto named = internAtoms(
        connection, {"CLIPBOARD", kMarkProperty, "_TAVREN_SERVER_TIME", "TARGETS", "TIMESTAMP",
                     "MULTIPLE", "UTF8_STRING", "TEXT", "text/plain", "text/plain;charset=utf-8",
                     "WM_PROTOCOLS", "WM_TAKE_FOCUS", "_XEMBED", "XdndPosition", "XdndDrop",
                     "CLIPBOARD_MANAGER", "SAVE_TARGETS", "_TAVREN_SAVE_TARGETS"});
    Impl::Atoms atoms{named[0],  named[1],  named[2],  named[3],  named[4],  named[5],
                      named[6],  named[7],  named[8],  named[9],  named[10], named[11],
                      named[12], named[13], named[14], named[15], named[16], named[17]};
    if (screen == nullptr || atoms.clipboard == XCB_NONE || atoms.mark == XCB_NONE)
        return nullptr;
    // Unmapped and input-only: no window manager or user ever sees it.
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, -1, -1, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    auto impl = std::make_unique<Impl>(clock, connection, atoms, window, *setup);
    impl->xfixesEvent = extension(connection, "XFIXES").first;
    impl->xinputOpcode = extension(connection, "XInputExtension").second;
    impl->clientIds = hasClientIds(connection);
    // The server's time is known from its first event on.
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, atoms.serverTime,
                        XCB_ATOM_CARDINAL, 32, 0, nullptr);
    xcb_flush(connection);
    QCoreApplication::instance()->installNativeEventFilter(impl.get());
    return std::unique_ptr<X11RequestFilter>(new X11RequestFilter(std::move(impl)));
}

X11RequestFilter::X11RequestFilter(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
X11RequestFilter::~X11RequestFilter() = default;

X11RequestFilter::Impl::Impl(const Clock& clock, xcb_connection_t* xcb, Atoms named,
                             xcb_window_t marker, const xcb_setup_t& setup)
    : connection(xcb), atoms(named), window(marker), resourceMask(setup.resource_id_mask),
      base(setup.resource_id_base), maxRequestBytes(xcb_get_maximum_request_length(xcb) * 4 - 24),
      serverTime(clock) {}

X11RequestFilter::Impl::~Impl() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
}

void X11RequestFilter::setObserver(Clipboard::ReadObserver observer) {
    m_impl->observer = std::move(observer);
}

void X11RequestFilter::setMarkSeen(std::function<void()> markSeen) {
    m_impl->markSeen = std::move(markSeen);
}

std::uint64_t X11RequestFilter::clientOf(std::uint64_t resource) const {
    return xClientOf(resource, m_impl->resourceMask);
}

std::optional<std::int64_t> X11RequestFilter::processOf(std::uint64_t resource) const {
    return m_impl->processOf(resource);
}

std::optional<bool> X11RequestFilter::ownsNow(ClipboardSelection selection) const {
    return m_impl->ownsNow(selection);
}

std::optional<bool> X11RequestFilter::ownedElsewhereNow(ClipboardSelection selection) const {
    return m_impl->ownedElsewhereNow(selection);
}

std::uint64_t X11RequestFilter::mark(bool roundTrip) {
    Impl& impl = *m_impl;
    const auto number = static_cast<std::uint32_t>(++impl.marksSent);
    xcb_change_property(impl.connection, XCB_PROP_MODE_REPLACE, impl.window, impl.atoms.mark,
                        XCB_ATOM_CARDINAL, 32, 1, &number);
    // With a round trip, whatever another client does after this returns (in answer to a chord
    // posted next) the server passes on after the mark's PropertyNotify.
    if (roundTrip)
        std::free(xcb_get_input_focus_reply(impl.connection, xcb_get_input_focus(impl.connection),
                                            nullptr));
    else
        xcb_flush(impl.connection);
    return impl.marksSent;
}

std::uint64_t X11RequestFilter::marksSeen() const {
    return m_impl->marksSeen;
}

bool X11RequestFilter::release(ClipboardSelection selection) {
    Impl& impl = *m_impl;
    if (impl.markTimes.empty())
        return false;
    const xcb_atom_t atom = impl.atomOf(selection);
    xcb_set_selection_owner(impl.connection, XCB_NONE, atom, impl.markTimes.back());
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        impl.connection, xcb_get_selection_owner(impl.connection, atom), nullptr));
    return reply && reply->owner == XCB_NONE;
}

void X11RequestFilter::noteTaken(ClipboardSelection selection) {
    Impl& impl = *m_impl;
    Impl::Holding& holding = impl.holdings[selection == ClipboardSelection::primary ? 1 : 0];
    holding.time = impl.qtTime != XCB_CURRENT_TIME ? std::optional(impl.qtTime) : std::nullopt;
    // A take the server refused is confirmed by no event; Qt holds the data all the same.
    holding.unconfirmed = impl.ownsNow(selection) == true ? holding.unconfirmed + 1 : 0;
}

bool X11RequestFilter::askManagerToSave(std::function<void(bool)> answered) {
    Impl& impl = *m_impl;
    XcbReply<xcb_get_selection_owner_reply_t> manager(xcb_get_selection_owner_reply(
        impl.connection, xcb_get_selection_owner(impl.connection, impl.atoms.clipboardManager),
        nullptr));
    if (!manager || manager->owner == XCB_NONE)
        return false;
    // The manager reads the clipboard with this time: not before Qt took it.
    xcb_timestamp_t time = impl.serverTime.now().value_or(XCB_CURRENT_TIME);
    const auto& taken = impl.holdings[0].time;
    if (taken && (time == XCB_CURRENT_TIME || static_cast<std::int32_t>(*taken - time) > 0))
        time = *taken;
    // No property left from before: the manager saves every target.
    xcb_delete_property(impl.connection, impl.window, impl.atoms.saved);
    xcb_convert_selection(impl.connection, impl.window, impl.atoms.clipboardManager,
                          impl.atoms.saveTargets, impl.atoms.saved, time);
    xcb_flush(impl.connection);
    impl.managerAnswered = std::move(answered);
    return true;
}

void X11RequestFilter::stopWaitingForManager() {
    m_impl->managerAnswered = {};
}

bool X11RequestFilter::Impl::nativeEventFilter(const QByteArray& eventType, void* message,
                                               qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // Sent by a client (SendEvent): every time in it is that client's.
    const bool synthetic = (event->response_type & 0x80) != 0;
    const std::uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE:
    case XCB_MOTION_NOTIFY: {
        auto& input = *reinterpret_cast<xcb_key_press_event_t*>(event);
        if (synthetic)
            bound(input.time, "input");
        else
            serverTime.observe(input.time);
        qtTakes(input.time);
        return false;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
        // Qt takes their time only without XInput 2, whose own crossing events it prefers.
        auto& crossing = *reinterpret_cast<xcb_enter_notify_event_t*>(event);
        if (synthetic)
            bound(crossing.time, "crossing");
        else
            serverTime.observe(crossing.time);
        if (xinputOpcode == 0)
            qtTakes(crossing.time);
        return false;
    }
    case XCB_PROPERTY_NOTIFY:
        propertyNotify(*reinterpret_cast<xcb_property_notify_event_t*>(event), synthetic);
        return false;
    case XCB_SELECTION_CLEAR: {
        auto& clear = *reinterpret_cast<xcb_selection_clear_event_t*>(event);
        if (synthetic)
            bound(clear.time, "SelectionClear");
        qtTakes(clear.time);
        return false;
    }
    case XCB_SELECTION_REQUEST:
        return selectionRequest(*reinterpret_cast<xcb_selection_request_event_t*>(event),
                                synthetic);
    case XCB_SELECTION_NOTIFY:
        return selectionNotify(*reinterpret_cast<xcb_selection_notify_event_t*>(event));
    case XCB_CLIENT_MESSAGE:
        clientMessage(*reinterpret_cast<xcb_client_message_event_t*>(event));
        return false;
    case XCB_GE_GENERIC: {
        // XInput 2 events come from the server alone: SendEvent takes no generic event.
        const auto& generic = *reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (xinputOpcode != 0 && generic.extension == xinputOpcode) {
            xcb_timestamp_t time = XCB_CURRENT_TIME;
            std::memcpy(&time, reinterpret_cast<const char*>(event) + kXInputTimeOffset,
                        sizeof time);
            serverTime.observe(time);
            qtTakes(time);
        }
        return false;
    }
    default:
        if (xfixesEvent != 0 && type == xfixesEvent)
            ownerChange(*event, synthetic);
        return false;
    }
}

xcb_timestamp_t X11RequestFilter::Impl::bounded(xcb_timestamp_t time, std::string_view event,
                                                std::optional<std::uint64_t> client) {
    const std::int32_t ahead = serverTime.aheadMs(time);
    if (ahead == 0)
        return time;
    std::string source = client ? concat("client=", *client) : concat("event=", event);
    if (loggedSources.size() < kMaxLoggedSources && loggedSources.insert(std::move(source)).second)
        DiagnosticLog::app().notice(concat("X time from the future replaced event=", event,
                                           " client=", client.value_or(0), " aheadMs=", ahead));
    return *serverTime.now();
}

void X11RequestFilter::Impl::qtTakes(xcb_timestamp_t time) {
    if (static_cast<std::int32_t>(time - qtTime) > 0 || qtTime == XCB_CURRENT_TIME)
        qtTime = time;
}

void X11RequestFilter::Impl::propertyNotify(xcb_property_notify_event_t& notify, bool synthetic) {
    if (synthetic) {
        // No mark: only the server's own event has its place in the server's order.
        bound(notify.time, "PropertyNotify");
        qtTakes(notify.time);
        return;
    }
    serverTime.observe(notify.time);
    qtTakes(notify.time);
    if (notify.window != window || notify.atom != atoms.mark)
        return;
    ++marksSeen;
    markTimes.push_back(notify.time);
    if (markTimes.size() > kKeptMarkTimes) {
        markTimes.pop_front();
        ++markTimesDropped;
    }
    // Qt takes the event's time as its own once this returns.
    if (markSeen)
        markSeen();
}

void X11RequestFilter::Impl::clientMessage(xcb_client_message_event_t& message) {
    if (message.format != 32)
        return;
    auto& data = message.data.data32;
    if (message.type == atoms.wmProtocols && data[0] == atoms.wmTakeFocus) {
        bound(data[1], "WM_TAKE_FOCUS");
        qtTakes(data[1]);
    } else if (message.type == atoms.xembed) {
        bound(data[0], "_XEMBED");
        qtTakes(data[0]);
    } else if (message.type == atoms.xdndPosition) {
        bound(data[3], "XdndPosition", xClientOf(data[0], resourceMask));
    } else if (message.type == atoms.xdndDrop) {
        bound(data[2], "XdndDrop", xClientOf(data[0], resourceMask));
    }
}

void X11RequestFilter::Impl::ownerChange(xcb_generic_event_t& event, bool synthetic) {
    auto& notify = reinterpret_cast<XFixesSelectionNotify&>(event);
    if (synthetic) {
        bound(notify.timestamp, "XFixesSelectionNotify");
        bound(notify.selectionTimestamp, "XFixesSelectionNotify");
        qtTakes(notify.timestamp);
        return;
    }
    serverTime.observe(notify.timestamp);
    qtTakes(notify.timestamp);
    const auto selection = selectionOf(notify.selection);
    if (!selection || notify.owner == XCB_NONE || !sameXClient(notify.owner, base, resourceMask))
        return;
    // Ours: the time the server has for the take is the one Qt took it with.
    Holding& holding = holdings[*selection == ClipboardSelection::primary ? 1 : 0];
    if (holding.unconfirmed > 0 && --holding.unconfirmed > 0)
        return; // a later take of ours is still to be confirmed
    holding.time = notify.selectionTimestamp;
}

bool X11RequestFilter::Impl::selectionNotify(xcb_selection_notify_event_t& notify) {
    bound(notify.time, "SelectionNotify");
    if (notify.requestor == window && notify.selection == atoms.clipboardManager &&
        notify.target == atoms.saveTargets) {
        if (auto answered = std::exchange(managerAnswered, {}))
            answered(notify.property != XCB_NONE);
        return true; // the answer to our own question, nothing for Qt
    }
    qtTakes(notify.time);
    return false;
}

std::optional<bool> X11RequestFilter::Impl::ownsNow(ClipboardSelection selection) const {
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atomOf(selection)), nullptr));
    if (!reply)
        return std::nullopt;
    return reply->owner != XCB_NONE && sameXClient(reply->owner, base, resourceMask);
}

std::optional<bool> X11RequestFilter::Impl::ownedElsewhereNow(ClipboardSelection selection) const {
    XcbReply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atomOf(selection)), nullptr));
    if (!reply)
        return std::nullopt;
    return reply->owner != XCB_NONE && !sameXClient(reply->owner, base, resourceMask);
}

std::optional<ClipboardSelection> X11RequestFilter::Impl::selectionOf(xcb_atom_t atom) const {
    if (atom == XCB_ATOM_PRIMARY)
        return ClipboardSelection::primary;
    if (atom == atoms.clipboard)
        return ClipboardSelection::clipboard;
    return std::nullopt;
}

xcb_atom_t X11RequestFilter::Impl::atomOf(ClipboardSelection selection) const {
    return selection == ClipboardSelection::primary ? static_cast<xcb_atom_t>(XCB_ATOM_PRIMARY)
                                                    : atoms.clipboard;
}

} // namespace tavren
