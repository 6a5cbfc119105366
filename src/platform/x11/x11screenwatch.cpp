#include "platform/x11/x11screenwatch.h"

#include "core/clock.h"
#include "platform/x11/keyboardholder.h"
#include "platform/x11/x11keyboardcheck.h"
#include "platform/x11/x11keyeventsource.h"
#include "platform/x11/x11servergrab.h"
#include "platform/xclientid.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <xcb/xcb.h>

namespace tavren {
namespace {

// Stamps are whole milliseconds and read against our clock a moment apart: the press that wakes
// the saver and the saver's end carry the same stamp, read up to a millisecond apart.
constexpr double kStampSlack = 0.002;
// Saver spans kept: a press is asked about a moment after it was made.
constexpr std::size_t kSpansKept = 4;

} // namespace

struct X11ScreenWatch::Impl {
    Display* display = nullptr;
    Window root = None;
    std::uint32_t resourceIdMask = 0;
    Atom activeWindow = None;
    int saverEventBase = -1; // -1: the server has no MIT-SCREEN-SAVER extension
    X11ServerClock serverClock;
    WindowAgeRecord ages;
    std::optional<X11KeyboardCheck> check;
    std::unique_ptr<QSocketNotifier> notifier;

    // When the screen saver came on and went off again (uptime seconds); the last may be open.
    struct SaverSpan {
        double on = 0;
        std::optional<double> off;
    };
    std::deque<SaverSpan> saverSpans;

    Impl(const Clock& clock, const std::string& displayName)
        : serverClock(clock, &whileStoppedFromTerminal) {
        display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
        if (!display)
            return;
        root = DefaultRootWindow(display);
        const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(display));
        resourceIdMask = setup ? setup->resource_id_mask : 0;
        activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        // Selected before the first look, so nothing falls between the look and the events.
        XSelectInput(display, root, SubstructureNotifyMask | PropertyChangeMask);
        int errorBase = 0;
        if (XScreenSaverQueryExtension(display, &saverEventBase, &errorBase)) {
            XScreenSaverSelectInput(display, root, ScreenSaverNotifyMask);
            if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
                if (XScreenSaverQueryInfo(display, root, info) && info->state == ScreenSaverOn)
                    saverSpans.push_back({0, std::nullopt}); // on since before we looked
                XFree(info);
            }
        } else {
            saverEventBase = -1;
        }
        ages.begin(focusClient(), mappedPopups());
        check.emplace(display, &ages);
        notifier =
            std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
        drain();
    }

    ~Impl() {
        notifier.reset();
        ages.end();
        check.reset();
        if (display)
            XCloseDisplay(display);
    }

    std::uint32_t focusClient() {
        Window focus = None;
        int revertTo = 0;
        XGetInputFocus(display, &focus, &revertTo);
        // None, PointerRoot and the root window give 0.
        return focus == root ? 0 : xClientOf(focus, resourceIdMask);
    }

    // The viewable override-redirect children of the root now, asked in one round trip.
    std::vector<std::uint32_t> mappedPopups() {
        xcb_connection_t* connection = XGetXCBConnection(display);
        std::vector<std::uint32_t> found;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = 0; i < count; ++i)
            cookies.push_back(xcb_get_window_attributes(connection, children[i]));
        for (int i = 0; i < count; ++i) {
            xcb_generic_error_t* error = nullptr;
            xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(connection, cookies[i], &error);
            std::free(error); // a window gone meanwhile is left out
            if (attributes && attributes->override_redirect &&
                attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found.push_back(children[i]);
            std::free(attributes);
        }
        std::free(tree);
        return found;
    }

    void drain() {
        while (display && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    void handle(const XEvent& event) {
        switch (event.type) {
        case MapNotify:
            if (event.xmap.event == root && event.xmap.override_redirect) {
                ages.windowMapped(static_cast<std::uint32_t>(event.xmap.window));
                // After the map: a focus that moved since is newer than the window.
                ages.focusSeen(focusClient());
            }
            return;
        case UnmapNotify:
            if (event.xunmap.event == root)
                ages.windowUnmapped(static_cast<std::uint32_t>(event.xunmap.window));
            return;
        case DestroyNotify:
            if (event.xdestroywindow.event == root)
                ages.windowUnmapped(static_cast<std::uint32_t>(event.xdestroywindow.window));
            return;
        case ReparentNotify:
            if (event.xreparent.event == root && event.xreparent.parent != root)
                ages.windowUnmapped(static_cast<std::uint32_t>(event.xreparent.window));
            return;
        case PropertyNotify:
            if (event.xproperty.window == root && event.xproperty.atom == activeWindow)
                ages.focusSeen(focusClient());
            return;
        default:
            break;
        }
        if (saverEventBase >= 0 && event.type == saverEventBase + ScreenSaverNotify)
            saverChanged(*reinterpret_cast<const XScreenSaverNotifyEvent*>(&event));
    }

    void saverChanged(const XScreenSaverNotifyEvent& event) {
        const auto stamp = static_cast<std::uint32_t>(event.time);
        serverClock.observe(stamp);
        const double uptime = serverClock.eventUptime(stamp);
        const bool open = !saverSpans.empty() && !saverSpans.back().off;
        if (event.state == ScreenSaverOff) {
            if (open)
                saverSpans.back().off = uptime;
            return;
        }
        if (open) // On, or a cycle of a saver already on
            return;
        saverSpans.push_back({uptime, std::nullopt});
        while (saverSpans.size() > kSpansKept)
            saverSpans.pop_front();
    }

    bool saverOnAt(double uptime) const {
        for (const SaverSpan& span : saverSpans)
            if (uptime >= span.on - kStampSlack && (!span.off || uptime <= *span.off + kStampSlack))
                return true;
        return false;
    }
};

X11ScreenWatch::X11ScreenWatch(const Clock& clock, const std::string& displayName)
    : m_impl(std::make_unique<Impl>(clock, displayName)) {}

X11ScreenWatch::~X11ScreenWatch() = default;

const WindowAgeRecord& X11ScreenWatch::windowAges() const {
    return m_impl->ages;
}

void X11ScreenWatch::catchUp() {
    if (!m_impl->display)
        return;
    XSync(m_impl->display, False);
    m_impl->drain();
}

ScreenLockState X11ScreenWatch::stateAtPress(double pressUptime) {
    if (!m_impl->display || !m_impl->check)
        return ScreenLockState::unknown;
    // The saver's end that the press caused was sent before the press itself.
    catchUp();
    if (m_impl->saverOnAt(pressUptime))
        return ScreenLockState::locked;
    const std::optional<bool> locker = m_impl->check->lockerHoldsKeyboard();
    if (!locker)
        return ScreenLockState::unknown;
    return *locker ? ScreenLockState::locked : ScreenLockState::unlocked;
}

ScreenLockState X11ScreenWatch::stateNow() {
    if (!m_impl->display || !m_impl->check)
        return ScreenLockState::unknown;
    const std::optional<bool> locker = m_impl->check->lockerHoldsKeyboard();
    if (!locker)
        return ScreenLockState::unknown;
    return *locker ? ScreenLockState::locked : ScreenLockState::unlocked;
}

} // namespace tavren
