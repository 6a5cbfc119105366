#include "platform/x11/x11keyboardcheck.h"

#include "platform/x11/keyboardholder.h"
#include "platform/xclientid.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

// Xlib last: its macros clash with other headers.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

namespace tavren {
namespace {

std::mutex g_ownMutex;
std::vector<std::uint32_t> g_ownClients; // guarded by g_ownMutex; a base once per registration

std::vector<std::uint32_t> ownClients() {
    std::lock_guard lock(g_ownMutex);
    return g_ownClients;
}

// A reply of xcb's, freed with the object.
template <typename Reply> struct Owned {
    Reply* reply = nullptr;
    explicit Owned(Reply* r) : reply(r) {}
    ~Owned() { std::free(reply); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : reply(other.reply) { other.reply = nullptr; }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// Errors of requests whose replies are read here come back with the reply: they never reach
// Xlib's error handler, and a window gone meanwhile is simply left out.
template <typename Reply, typename Cookie>
Owned<Reply> answer(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                    xcb_connection_t* connection, Cookie cookie) {
    xcb_generic_error_t* error = nullptr;
    Reply* reply = read(connection, cookie, &error);
    std::free(error);
    return Owned<Reply>(reply);
}

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name) {
    const auto reply = answer(
        xcb_intern_atom_reply, connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

xcb_get_property_cookie_t windowProperty(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property) {
    return xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1);
}

// The window a WINDOW property names; none when it is not set or not one window.
xcb_window_t windowIn(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    const auto reply = answer(xcb_get_property_reply, connection, cookie);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.reply) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.reply));
}

// Whether the server answers X-Resource's client id query (version 1.2).
bool hasClientIds(xcb_connection_t* connection) {
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(connection, &xcb_res_id);
    if (present == nullptr || !present->present)
        return false;
    const auto version =
        answer(xcb_res_query_version_reply, connection, xcb_res_query_version(connection, 1, 2));
    return version && (version->server_major > 1 ||
                       (version->server_major == 1 && version->server_minor >= 2));
}

} // namespace

OwnX11Client::OwnX11Client(std::uint32_t base) : m_base(base) {
    std::lock_guard lock(g_ownMutex);
    g_ownClients.push_back(base);
}

OwnX11Client::~OwnX11Client() {
    // The server hands a closed connection's base to the next client that connects.
    std::lock_guard lock(g_ownMutex);
    if (auto it = std::find(g_ownClients.begin(), g_ownClients.end(), m_base);
        it != g_ownClients.end())
        g_ownClients.erase(it);
}

// A locker may draw its window a pixel short of each edge, so that a compositor does not take it
// for a full-screen window (xsecurelock's obscurer, over the compositor's overlay window).
constexpr int kCoverSlack = 2;

struct X11KeyboardCheck::Impl {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::uint32_t resourceIdMask = 0;
    const WindowAgeRecord* ages = nullptr;
    OwnX11Client own;
    xcb_window_t probe = XCB_WINDOW_NONE;
    bool atomsRead = false;
    bool clientIds = false; // the server tells each client's process (X-Resource 1.2)
    xcb_atom_t wmCheck = XCB_ATOM_NONE;
    xcb_atom_t windowType = XCB_ATOM_NONE;
    xcb_atom_t tooltip = XCB_ATOM_NONE;
    xcb_atom_t notification = XCB_ATOM_NONE;

    Impl(xcb_connection_t* c, xcb_window_t rootWindow, const xcb_setup_t* setup,
         const WindowAgeRecord* windowAges)
        : connection(c), root(rootWindow), resourceIdMask(setup->resource_id_mask),
          ages(windowAges), own(setup->resource_id_base) {}

    std::uint32_t clientOf(xcb_window_t window) const { return xClientOf(window, resourceIdMask); }

    // A window of ours that nobody sees: an InputOnly child of the root, never mapped.
    bool makeProbe() {
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t overrideRedirect = 1;
        const xcb_void_cookie_t cookie =
            xcb_create_window_checked(connection, XCB_COPY_FROM_PARENT, window, root, -1, -1, 1, 1,
                                      0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                      XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
            std::free(error);
            return false;
        }
        probe = window;
        return true;
    }

    void dropProbe() {
        if (probe != XCB_WINDOW_NONE)
            xcb_destroy_window(connection, probe);
        probe = XCB_WINDOW_NONE;
    }

    // The server's answer to a keyboard grab on the probe; nothing when it could not be asked.
    std::optional<std::uint8_t> askForGrab() {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (probe == XCB_WINDOW_NONE && !makeProbe())
                return std::nullopt;
            const auto reply = answer(xcb_grab_keyboard_reply, connection,
                                      xcb_grab_keyboard(connection, 0, probe, XCB_CURRENT_TIME,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (reply)
                return reply->status;
            probe = XCB_WINDOW_NONE; // destroyed by another client: a new one
        }
        return std::nullopt;
    }

    void readAtoms() {
        if (atomsRead)
            return;
        atomsRead = true;
        clientIds = hasClientIds(connection);
        wmCheck = internAtom(connection, "_NET_SUPPORTING_WM_CHECK");
        windowType = internAtom(connection, "_NET_WM_WINDOW_TYPE");
        tooltip = internAtom(connection, "_NET_WM_WINDOW_TYPE_TOOLTIP");
        notification = internAtom(connection, "_NET_WM_WINDOW_TYPE_NOTIFICATION");
    }

    // The client of the window manager's check window, as EWMH has it: the root names the window,
    // and the window names itself (a window manager gone since left only the root's half). 0
    // when no window manager tells.
    std::uint32_t windowManagerClient(xcb_get_property_cookie_t rootCheck) {
        const xcb_window_t named = windowIn(connection, rootCheck);
        if (named == XCB_WINDOW_NONE)
            return 0;
        if (windowIn(connection, windowProperty(connection, named, wmCheck)) != named)
            return 0;
        return clientOf(named);
    }

    // The processes of `clients`, by X-Resource; a client the server knows no process of (one
    // on another host) is left out.
    std::unordered_map<std::uint32_t, std::int64_t>
    processesOf(const std::vector<std::uint32_t>& clients) {
        std::unordered_map<std::uint32_t, std::int64_t> found;
        if (!clientIds || clients.empty())
            return found;
        std::vector<xcb_res_client_id_spec_t> specs;
        for (const std::uint32_t client : clients)
            specs.push_back({client, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID});
        const auto reply =
            answer(xcb_res_query_client_ids_reply, connection,
                   xcb_res_query_client_ids(connection, static_cast<std::uint32_t>(specs.size()),
                                            specs.data()));
        if (!reply)
            return found;
        for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.reply); ids.rem > 0;
             xcb_res_client_id_value_next(&ids)) {
            if ((ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0 ||
                xcb_res_client_id_value_value_length(ids.data) < 1)
                continue;
            found[clientOf(ids.data->spec.client)] =
                static_cast<std::int64_t>(*xcb_res_client_id_value_value(ids.data));
        }
        return found;
    }

    // Marks the window manager's windows: those of its client, and those of another connection
    // of its process (a window manager may draw its frames or switcher through a toolkit's).
    void markWindowManagers(KeyboardScene& scene, std::uint32_t windowManager) {
        if (windowManager == 0)
            return;
        std::vector<std::uint32_t> others;
        for (KeyboardScene::Popup& popup : scene.popups) {
            popup.windowManagers = popup.client == windowManager;
            if (!popup.windowManagers &&
                std::find(others.begin(), others.end(), popup.client) == others.end())
                others.push_back(popup.client);
        }
        if (others.empty())
            return;
        others.push_back(windowManager);
        const auto processes = processesOf(others);
        const auto process = processes.find(windowManager);
        if (process == processes.end())
            return;
        for (KeyboardScene::Popup& popup : scene.popups) {
            const auto found = processes.find(popup.client);
            popup.windowManagers = popup.windowManagers ||
                                   (found != processes.end() && found->second == process->second);
        }
    }

    KeyboardScene readScene() {
        readAtoms();
        KeyboardScene scene;
        scene.grabbed = true;
        scene.ownClients = ownClients();
        const auto focusCookie = xcb_get_input_focus(connection);
        const auto treeCookie = xcb_query_tree(connection, root);
        const auto rootGeometryCookie = xcb_get_geometry(connection, root);
        const auto wmCheckCookie = windowProperty(connection, root, wmCheck);
        const std::uint32_t windowManager = windowManagerClient(wmCheckCookie);
        if (const auto focus = answer(xcb_get_input_focus_reply, connection, focusCookie))
            scene.focusClient = clientOf(focus->focus); // None, PointerRoot and the root give 0
        const auto tree = answer(xcb_query_tree_reply, connection, treeCookie);
        const auto rootGeometry = answer(xcb_get_geometry_reply, connection, rootGeometryCookie);
        if (!tree || !rootGeometry)
            return scene;

        // Every request first, then every reply: one round trip for all the windows.
        const xcb_window_t* children = xcb_query_tree_children(tree.reply);
        const int count = xcb_query_tree_children_length(tree.reply);
        std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
        std::vector<xcb_get_geometry_cookie_t> geometryCookies;
        for (int i = 0; i < count; ++i) {
            attributeCookies.push_back(xcb_get_window_attributes(connection, children[i]));
            geometryCookies.push_back(xcb_get_geometry(connection, children[i]));
        }
        const int screenWidth = rootGeometry->width;
        const int screenHeight = rootGeometry->height;
        struct Shown {
            xcb_window_t window;
            int stackedAt; // the children come from the bottom of the stack to the top
            bool covers;
            bool inputOnly;
        };
        std::vector<Shown> shown;
        int topManaged = -1; // the highest viewable window that is no override-redirect one
        int bottomManaged = -1;
        for (int i = 0; i < count; ++i) {
            const auto attributes =
                answer(xcb_get_window_attributes_reply, connection, attributeCookies[i]);
            const auto geometry = answer(xcb_get_geometry_reply, connection, geometryCookies[i]);
            if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            if (!attributes->override_redirect) {
                topManaged = i;
                if (bottomManaged < 0)
                    bottomManaged = i;
                continue;
            }
            if (clientOf(children[i]) == 0)
                continue;
            // Window managers and toolkits keep small windows mapped off the screen (openbox's
            // support window, GTK's invisible ones): nobody sees them.
            const int border = 2 * geometry->border_width;
            const int left = geometry->x;
            const int top = geometry->y;
            const int right = geometry->x + geometry->width + border;
            const int bottom = geometry->y + geometry->height + border;
            const bool onScreen =
                left < screenWidth && top < screenHeight && right > 0 && bottom > 0;
            const bool covers = left <= kCoverSlack && top <= kCoverSlack &&
                                right >= screenWidth - kCoverSlack &&
                                bottom >= screenHeight - kCoverSlack;
            if (onScreen)
                shown.push_back(
                    {children[i], i, covers, attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY});
        }

        const std::optional<WindowAges> windowAges =
            ages ? ages->snapshot() : std::optional<WindowAges>();
        std::vector<xcb_get_property_cookie_t> typeCookies;
        std::vector<xcb_get_property_cookie_t> hintCookies;
        for (const Shown& window : shown) {
            typeCookies.push_back(
                xcb_get_property(connection, 0, window.window, windowType, XCB_ATOM_ATOM, 0, 32));
            hintCookies.push_back(xcb_get_property(connection, 0, window.window, XCB_ATOM_WM_HINTS,
                                                   XCB_ATOM_WM_HINTS, 0, 9));
        }
        for (std::size_t i = 0; i < shown.size(); ++i) {
            KeyboardScene::Popup popup;
            popup.client = clientOf(shown[i].window);
            // Under a managed window it covers nothing the user sees (a desktop widget).
            popup.coversScreen = shown[i].covers && shown[i].stackedAt > topManaged;
            popup.inputOnly = shown[i].inputOnly;
            popup.underEveryManaged = shown[i].stackedAt < bottomManaged;
            popup.appearedAfterFocus =
                appearedAfterFocus(windowAges, shown[i].window, scene.focusClient);
            if (const auto types = answer(xcb_get_property_reply, connection, typeCookies[i]);
                types && types->format == 32) {
                const auto* atoms =
                    static_cast<const xcb_atom_t*>(xcb_get_property_value(types.reply));
                const int atomCount = xcb_get_property_value_length(types.reply) / 4;
                for (int k = 0; k < atomCount; ++k)
                    popup.informational =
                        popup.informational || (atoms[k] != XCB_ATOM_NONE &&
                                                (atoms[k] == tooltip || atoms[k] == notification));
            }
            // WM_HINTS: flags, then the input field, which InputHint (bit 0) makes count.
            if (const auto hints = answer(xcb_get_property_reply, connection, hintCookies[i]);
                hints && hints->format == 32 && xcb_get_property_value_length(hints.reply) >= 8) {
                const auto* fields =
                    static_cast<const std::uint32_t*>(xcb_get_property_value(hints.reply));
                popup.takesFocus = !((fields[0] & 1u) != 0 && fields[1] == 0);
            }
            scene.popups.push_back(popup);
        }
        markWindowManagers(scene, windowManager);
        return scene;
    }
};

X11KeyboardCheck::X11KeyboardCheck(Display* display, const WindowAgeRecord* ages) {
    xcb_connection_t* connection = XGetXCBConnection(display);
    m_impl = std::make_unique<Impl>(connection, DefaultRootWindow(display),
                                    xcb_get_setup(connection), ages);
}

X11KeyboardCheck::~X11KeyboardCheck() = default;

bool X11KeyboardCheck::heldElsewhere() {
    const std::optional<std::uint8_t> status = m_impl->askForGrab();
    if (!status)
        return false; // no way to ask: the chord goes out as it did before any check
    switch (*status) {
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
        return keyboardHeldElsewhere(m_impl->readScene());
    case XCB_GRAB_STATUS_SUCCESS:
        // Someone mapped the window: let the keyboard go at once and use another next time.
        xcb_ungrab_keyboard(m_impl->connection, XCB_CURRENT_TIME);
        m_impl->dropProbe();
        return false;
    default: // GrabNotViewable: no other client holds the keyboard
        return false;
    }
}

std::optional<bool> X11KeyboardCheck::lockerHoldsKeyboard() {
    const std::optional<std::uint8_t> status = m_impl->askForGrab();
    if (!status)
        return std::nullopt;
    switch (*status) {
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
        return screenLockerHoldsKeyboard(m_impl->readScene());
    case XCB_GRAB_STATUS_SUCCESS:
        xcb_ungrab_keyboard(m_impl->connection, XCB_CURRENT_TIME);
        m_impl->dropProbe();
        return false;
    default:
        return false;
    }
}

} // namespace tavren
