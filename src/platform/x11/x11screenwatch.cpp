#include "platform/x11/x11screenwatch.h"

#include "core/clock.h"
#include "platform/x11/keyboardholder.h"
#include "platform/x11/x11keyboardcheck.h"
#include "platform/x11/x11keyeventsource.h"
#include "platform/x11/x11servergrab.h"
#include "platform/xclientid.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// Xlib last: its macros clash with other headers.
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
// Events read before the burst is applied and the focus looked at, so that catch-ups are
// answered and nothing piles up while a storm of popups lasts.
constexpr std::size_t kBurstLimit = 1024;

// A reply or event of xcb's, freed with the object.
struct Freed {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbPointer = std::unique_ptr<T, Freed>;

// The MIT-SCREEN-SAVER extension's notification as the server sends it (xScreenSaverNotifyEvent).
struct SaverNotifyWire {
    std::uint8_t type;
    std::uint8_t state; // ScreenSaverOff, ScreenSaverOn, ScreenSaverCycle
    std::uint16_t sequence;
    std::uint32_t time;
};

} // namespace

struct X11ScreenWatch::Impl {
    // The watch's connection: once the thread runs, only it reads and asks it, through xcb, which
    // reports a lost server instead of ending the process as Xlib does.
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::uint32_t resourceIdMask = 0;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    int saverEventBase = -1; // -1: the server has no MIT-SCREEN-SAVER extension
    X11ServerClock serverClock;
    WindowAgeRecord ages;
    WindowEventBurst burst;
    bool serverGone = false;

    // The main thread's connection, for the lock checks.
    Display* checkDisplay = nullptr;
    std::optional<X11KeyboardCheck> check;

    // When the screen saver came on and went off again (uptime seconds); the last may be open.
    struct SaverSpan {
        double on = 0;
        std::optional<double> off;
    };

    std::mutex mutex;
    std::condition_variable caughtUp;
    std::deque<SaverSpan> saverSpans; // guarded by mutex
    std::uint64_t catchUpsAsked = 0;  // guarded by mutex
    std::uint64_t catchUpsDone = 0;   // guarded by mutex
    bool quit = false;                // guarded by mutex
    int wakeFd = -1;
    std::thread thread;

    Impl(const Clock& clock, const std::string& displayName)
        : serverClock(clock, &whileStoppedFromTerminal) {
        const char* name = displayName.empty() ? nullptr : displayName.c_str();
        display = XOpenDisplay(name);
        if (!display)
            return;
        // The thread reads events through xcb; Xlib only sets the saver up below.
        XSetEventQueueOwner(display, XCBOwnsEventQueue);
        connection = XGetXCBConnection(display);
        root = static_cast<xcb_window_t>(DefaultRootWindow(display));
        const xcb_setup_t* setup = xcb_get_setup(connection);
        resourceIdMask = setup ? setup->resource_id_mask : 0;
        activeWindow = static_cast<xcb_atom_t>(XInternAtom(display, "_NET_ACTIVE_WINDOW", False));
        // Selected before the first look, so nothing falls between the look and the events.
        const std::uint32_t mask =
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        int errorBase = 0;
        if (XScreenSaverQueryExtension(display, &saverEventBase, &errorBase)) {
            XScreenSaverSelectInput(display, DefaultRootWindow(display), ScreenSaverNotifyMask);
            if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
                if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) &&
                    info->state == ScreenSaverOn)
                    saverSpans.push_back({0, std::nullopt}); // on since before we looked
                XFree(info);
            }
        } else {
            saverEventBase = -1;
        }
        ages.begin(focusClient(), mappedPopups());
        checkDisplay = XOpenDisplay(name);
        if (checkDisplay)
            check.emplace(checkDisplay, &ages);
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wakeFd >= 0)
            thread = std::thread([this] { run(); });
    }

    ~Impl() {
        if (thread.joinable()) {
            {
                std::lock_guard lock(mutex);
                quit = true;
            }
            wake();
            thread.join();
        }
        if (wakeFd >= 0)
            close(wakeFd);
        ages.end();
        check.reset();
        if (checkDisplay)
            XCloseDisplay(checkDisplay);
        if (display)
            XCloseDisplay(display);
    }

    bool following() const { return thread.joinable(); }

    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd, &one, sizeof one);
    }

    bool gone() {
        serverGone = serverGone || xcb_connection_has_error(connection) != 0;
        return serverGone;
    }

    // The client of the focus window now; None, PointerRoot and the root window give 0.
    std::uint32_t focusClient() {
        const XcbPointer<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        if (!focus || focus->focus == root)
            return 0;
        return xClientOf(focus->focus, resourceIdMask);
    }

    // The viewable override-redirect children of the root now, asked in one round trip.
    std::vector<std::uint32_t> mappedPopups() {
        std::vector<std::uint32_t> found;
        const XcbPointer<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        for (int i = 0; i < count; ++i)
            cookies.push_back(xcb_get_window_attributes(connection, children[i]));
        for (int i = 0; i < count; ++i) {
            xcb_generic_error_t* error = nullptr;
            const XcbPointer<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(connection, cookies[i], &error));
            std::free(error); // a window gone meanwhile is left out
            if (attributes && attributes->override_redirect &&
                attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                found.push_back(children[i]);
        }
        return found;
    }

    void run() {
        const int xFd = xcb_get_file_descriptor(connection);
        while (true) {
            {
                std::lock_guard lock(mutex);
                if (quit)
                    return;
            }
            answerCatchUps();
            if (!gone() && readBurst(false) > 0)
                continue; // more may wait in xcb's queue, which the poll below does not see
            pollfd fds[2] = {{gone() ? -1 : xFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = read(wakeFd, &count, sizeof count);
            }
        }
    }

    // Reads a burst of events from the socket, at most kBurstLimit, or for `queuedOnly` all
    // those xcb has read already (a finite number: the socket is not read), and applies it with
    // one look at the focus. Answers how many it read.
    std::size_t readBurst(bool queuedOnly) {
        std::size_t read = 0;
        while (queuedOnly || read < kBurstLimit) {
            XcbPointer<xcb_generic_event_t> event(queuedOnly ? xcb_poll_for_queued_event(connection)
                                                             : xcb_poll_for_event(connection));
            if (!event)
                break;
            ++read;
            handle(*event);
        }
        if (burst.size() > 0)
            burst.applyTo(ages, [this] { return gone() ? 0 : focusClient(); });
        return read;
    }

    // The main thread waits for the events sent before its request: a round trip brings them
    // all into xcb's queue, and they are read from there.
    void answerCatchUps() {
        std::uint64_t asked = 0;
        {
            std::lock_guard lock(mutex);
            asked = catchUpsAsked;
            if (asked == catchUpsDone)
                return;
        }
        if (!gone()) {
            std::free(
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            readBurst(true);
        }
        {
            std::lock_guard lock(mutex);
            catchUpsDone = asked;
        }
        caughtUp.notify_all();
    }

    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (map.event == root && map.override_redirect)
                burst.windowMapped(map.window);
            return;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& unmap = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (unmap.event == root)
                burst.windowUnmapped(unmap.window);
            return;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (destroyed.event == root)
                burst.windowUnmapped(destroyed.window);
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& reparent = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (reparent.event == root && reparent.parent != root)
                burst.windowUnmapped(reparent.window);
            return;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (property.window == root && property.atom == activeWindow)
                burst.activeWindowAnnounced();
            return;
        }
        default:
            break;
        }
        if (saverEventBase >= 0 && (event.response_type & 0x7f) == saverEventBase) {
            SaverNotifyWire wire{};
            std::memcpy(&wire, &event, sizeof wire);
            saverChanged(wire.state, wire.time);
        }
    }

    void saverChanged(std::uint8_t state, std::uint32_t stamp) {
        serverClock.observe(stamp);
        const double uptime = serverClock.eventUptime(stamp);
        std::lock_guard lock(mutex);
        const bool open = !saverSpans.empty() && !saverSpans.back().off;
        if (state == ScreenSaverOff) {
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

    bool saverOnAt(double uptime) {
        std::lock_guard lock(mutex);
        for (const SaverSpan& span : saverSpans)
            if (uptime >= span.on - kStampSlack && (!span.off || uptime <= *span.off + kStampSlack))
                return true;
        return false;
    }

    ScreenLockState lockerState() {
        if (!check)
            return ScreenLockState::unknown;
        const std::optional<bool> locker = check->lockerHoldsKeyboard();
        if (!locker)
            return ScreenLockState::unknown;
        return *locker ? ScreenLockState::locked : ScreenLockState::unlocked;
    }
};

X11ScreenWatch::X11ScreenWatch(const Clock& clock, const std::string& displayName)
    : m_impl(std::make_unique<Impl>(clock, displayName)) {}

X11ScreenWatch::~X11ScreenWatch() = default;

const WindowAgeRecord& X11ScreenWatch::windowAges() const {
    return m_impl->ages;
}

void X11ScreenWatch::catchUp() {
    if (!m_impl->following())
        return;
    std::unique_lock lock(m_impl->mutex);
    const std::uint64_t ticket = ++m_impl->catchUpsAsked;
    m_impl->wake();
    m_impl->caughtUp.wait_for(lock, std::chrono::duration<double>(kCatchUpLimit),
                              [&] { return m_impl->catchUpsDone >= ticket; });
}

ScreenLockState X11ScreenWatch::stateAtPress(double pressUptime) {
    if (!m_impl->following())
        return ScreenLockState::unknown;
    // The saver's end that the press caused was sent before the press itself.
    catchUp();
    if (m_impl->saverOnAt(pressUptime))
        return ScreenLockState::locked;
    return m_impl->lockerState();
}

ScreenLockState X11ScreenWatch::stateNow() {
    if (!m_impl->following())
        return ScreenLockState::unknown;
    return m_impl->lockerState();
}

} // namespace tavren
