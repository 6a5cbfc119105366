#include "platform/x11/x11keyeventsource.h"

#include "core/clock.h"
#include "core/error.h"
#include "platform/x11/x11errortrap.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <map>
#include <set>

// Xlib last: its macros clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#undef Status // Xlib's macro; ours is tavren::Status

namespace tavren {
namespace {

// Largest lag between an event's server time and our reading that still counts as one clock.
constexpr std::int32_t kMaxServerTimeLagMs = 5000;

Error unsupported(const char* why) {
    return Error::make("KeyEventSourceError", "unsupported", why);
}

Error taken() {
    return Error::make("KeyEventSourceError", "taken",
                       "Another program already uses this key combination");
}

// The modifier bit (ShiftMask ... Mod5Mask) each keycode sets, from the server's modifier map.
std::map<std::uint32_t, unsigned> modifierBits(Display* display) {
    std::map<std::uint32_t, unsigned> bits;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return bits;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            if (code != 0)
                bits.emplace(code, 1u << modifier);
        }
    }
    XFreeModifiermap(map);
    return bits;
}

// Every modifier state a grab stands for: one bit of each group, combined with the lock bits.
std::vector<unsigned> grabStates(Display* display, const KeyGrab& grab) {
    const auto bits = modifierBits(display);
    std::set<unsigned> states{0};
    for (const auto& group : grab.modifierGroups) {
        std::set<unsigned> choices;
        for (auto key : group)
            if (auto it = bits.find(key); it != bits.end())
                choices.insert(it->second);
        if (choices.empty())
            return {};
        std::set<unsigned> next;
        for (unsigned state : states)
            for (unsigned choice : choices)
                next.insert(state | choice);
        states = std::move(next);
    }
    unsigned numLock = Mod2Mask;
    if (const KeyCode code = XKeysymToKeycode(display, XK_Num_Lock); code != 0)
        if (auto it = bits.find(code); it != bits.end())
            numLock = it->second;
    std::vector<unsigned> out;
    for (unsigned state : states)
        for (unsigned locks : {0u, unsigned(LockMask), numLock, LockMask | numLock})
            out.push_back(state | locks);
    return out;
}

// Whether a key outside some group of `grab` also sets that group's modifier bit (Left Ctrl for
// a grab on Right Ctrl): the server cannot tell them apart, so such a grab's presses are checked.
bool needsCheck(Display* display, const KeyGrab& grab) {
    const auto bits = modifierBits(display);
    for (const auto& group : grab.modifierGroups) {
        unsigned groupBits = 0;
        for (auto key : group)
            if (auto it = bits.find(key); it != bits.end())
                groupBits |= it->second;
        for (const auto& [key, bit] : bits)
            if ((bit & groupBits) != 0 && std::find(group.begin(), group.end(), key) == group.end())
                return true;
    }
    return false;
}

std::vector<std::uint32_t> keysDown(const char (&keymap)[32]) {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t byte = 0; byte < 32; ++byte) {
        for (std::uint32_t bit = 0; bit < 8; ++bit) {
            if ((static_cast<unsigned char>(keymap[byte]) >> bit) & 1u)
                keys.push_back(byte * 8 + bit);
        }
    }
    return keys;
}

} // namespace

struct X11KeyEventSource::Impl {
    Clock& clock;
    std::string displayName;
    Display* query = nullptr;  // key state
    Display* listen = nullptr; // raw events, while running
    int xiOpcode = 0;
    Handler handler;
    std::unique_ptr<QSocketNotifier> notifier;
    // What the handler was told is held; the reconciliation after synthetic input compares the
    // server's key state with it.
    std::set<std::uint32_t> delivered;
    // Keys taken from other clients, each with the modifier states grabbed for it; lifted while
    // our own synthetic input is posted, which must reach the focused window. The grabs live on
    // a connection of their own: the server sends no raw events to the client whose grab is
    // active, and the listening one must see the grabbed keys go up and repeat.
    struct PlacedGrab {
        KeyGrab grab;
        std::vector<unsigned> states;
        // A synchronous grab: each press freezes the keyboard until answered, and goes back to
        // the focused window when the group's own keys are not held.
        bool checked = false;
    };
    Display* grabber = nullptr;
    std::unique_ptr<QSocketNotifier> grabberNotifier;
    std::vector<PlacedGrab> grabs;
    bool grabsLifted = false;
    int syntheticDepth = 0;
    bool suppressing = false;
    QTimer quietTimer;

    Impl(Clock& c, std::string name) : clock(c), displayName(std::move(name)) {
        query = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
        quietTimer.setSingleShot(true);
        quietTimer.setInterval(static_cast<int>(kSyntheticQuietPeriod * 1000));
        QObject::connect(&quietTimer, &QTimer::timeout, [this] { endQuietPeriod(); });
    }

    ~Impl() {
        stop();
        if (query)
            XCloseDisplay(query);
    }

    std::optional<std::vector<std::uint32_t>> pressedKeys() {
        if (!query)
            return std::nullopt;
        // Events the server sends every client would pile up unread on this connection.
        while (XPending(query) > 0) {
            XEvent event;
            XNextEvent(query, &event);
        }
        char keymap[32] = {};
        XQueryKeymap(query, keymap);
        return keysDown(keymap);
    }

    Status start(Handler h) {
        if (listen) {
            handler = std::move(h);
            return Status::success();
        }
        if (!query)
            return unsupported("No X display");
        Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
        if (!display)
            return unsupported("No X display");
        int event = 0, error = 0;
        int major = 2, minor = 2;
        if (!XQueryExtension(display, "XInputExtension", &xiOpcode, &event, &error) ||
            XIQueryVersion(display, &major, &minor) != Success || major < 2) {
            XCloseDisplay(display);
            return unsupported("The X server has no XInput 2");
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
        bool refused = false;
        {
            X11ErrorTrap trap(display);
            XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
            refused = trap.failed();
        } // the trap syncs the display as it ends: close it only after
        if (refused) {
            XCloseDisplay(display);
            return unsupported("Raw key events cannot be selected");
        }
        listen = display;
        handler = std::move(h);
        auto held = pressedKeys().value_or(std::vector<std::uint32_t>{});
        delivered = std::set<std::uint32_t>(held.begin(), held.end());
        notifier =
            std::make_unique<QSocketNotifier>(ConnectionNumber(listen), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
        drain();
        return Status::success();
    }

    Status grabKey(const KeyGrab& grab) {
        if (!listen)
            return unsupported("The key event source is not running");
        if (!grabber) {
            grabber = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
            if (!grabber)
                return unsupported("No X display");
            grabberNotifier =
                std::make_unique<QSocketNotifier>(ConnectionNumber(grabber), QSocketNotifier::Read);
            QObject::connect(grabberNotifier.get(), &QSocketNotifier::activated,
                             [this] { readGrabbedEvents(); });
        }
        PlacedGrab placed{grab, grabStates(grabber, grab), needsCheck(grabber, grab)};
        if (placed.states.empty())
            return unsupported("A modifier key has no modifier bit");
        if (!grabsLifted && !place(placed))
            return taken();
        grabs.push_back(std::move(placed));
        readGrabbedEvents();
        return Status::success();
    }

    // The grabbed keys' own events, which the raw events on the listening connection report;
    // only a press that froze the keyboard needs an answer.
    void readGrabbedEvents() {
        while (grabber && XPending(grabber) > 0) {
            XEvent event;
            XNextEvent(grabber, &event);
            if (event.type == KeyPress)
                answer(event.xkey);
        }
    }

    // The press stays ours when a grab of its key and state has a key of each group held;
    // otherwise a checked grab hands it to the focused window as if no grab existed. Every
    // press is answered: an unanswered one would leave the keyboard frozen, and an answer
    // without a freeze is ignored by the server.
    void answer(const XKeyEvent& press) {
        const unsigned state = press.state & 0xFFu; // the group bits take no part in a grab
        bool checked = false;
        bool ours = false;
        std::optional<std::vector<std::uint32_t>> held;
        for (const auto& placed : grabs) {
            if (placed.grab.xKeycode != press.keycode ||
                std::find(placed.states.begin(), placed.states.end(), state) == placed.states.end())
                continue;
            if (!placed.checked) {
                ours = true;
                break;
            }
            checked = true;
            if (!held) {
                char keymap[32] = {};
                XQueryKeymap(grabber, keymap);
                held = keysDown(keymap);
            }
            ours = std::all_of(
                placed.grab.modifierGroups.begin(), placed.grab.modifierGroups.end(),
                [&held](const auto& group) {
                    return std::any_of(group.begin(), group.end(), [&held](std::uint32_t key) {
                        return std::find(held->begin(), held->end(), key) != held->end();
                    });
                });
            if (ours)
                break;
        }
        XAllowEvents(grabber, checked && !ours ? ReplayKeyboard : AsyncKeyboard, CurrentTime);
        XFlush(grabber);
    }

    // Grabs the key in every state; on a refusal (BadAccess: another client has it) takes back
    // the states already grabbed.
    bool place(const PlacedGrab& placed) {
        const Window root = DefaultRootWindow(grabber);
        const int keyboardMode = placed.checked ? GrabModeSync : GrabModeAsync;
        X11ErrorTrap trap(grabber);
        for (unsigned state : placed.states)
            XGrabKey(grabber, static_cast<int>(placed.grab.xKeycode), state, root, False,
                     GrabModeAsync, keyboardMode);
        if (!trap.failed())
            return true;
        trap.clear();
        lift(placed.grab.xKeycode, placed.states);
        static_cast<void>(trap.failed()); // waits for the ungrabs
        return false;
    }

    void lift(std::uint32_t key, const std::vector<unsigned>& states) {
        const Window root = DefaultRootWindow(grabber);
        for (unsigned state : states)
            XUngrabKey(grabber, static_cast<int>(key), state, root);
    }

    // With `endActive`, also ends the grab a grabbed key still held keeps active: the server
    // would send every key to us until its release, XUngrabKey notwithstanding.
    void liftAll(bool endActive = false) {
        X11ErrorTrap trap(grabber);
        for (const auto& placed : grabs)
            lift(placed.grab.xKeycode, placed.states);
        if (endActive)
            XUngrabKeyboard(grabber, CurrentTime);
        static_cast<void>(trap.failed()); // the keys are back before this returns
        readGrabbedEvents();
    }

    void ungrabKeys() {
        if (grabber && !grabsLifted)
            liftAll();
        grabs.clear();
    }

    void stop() {
        grabs.clear();
        grabsLifted = false;
        if (grabberNotifier) {
            grabberNotifier->setEnabled(false);
            grabberNotifier.release()->deleteLater();
        }
        if (grabber) {
            XCloseDisplay(grabber); // gives every grabbed key back
            grabber = nullptr;
        }
        if (notifier) {
            // stop() may run inside the notifier's own signal.
            notifier->setEnabled(false);
            notifier.release()->deleteLater();
        }
        quietTimer.stop();
        suppressing = syntheticDepth > 0;
        handler = nullptr;
        if (listen) {
            XCloseDisplay(listen);
            listen = nullptr;
        }
    }

    // Reads every event Xlib has, from the socket or already queued.
    void drain() {
        while (listen && XPending(listen) > 0) {
            XEvent event;
            XNextEvent(listen, &event);
            if (event.type != GenericEvent || event.xcookie.extension != xiOpcode)
                continue;
            if (!XGetEventData(listen, &event.xcookie))
                continue;
            const int type = event.xcookie.evtype;
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            const auto keycode = static_cast<std::uint32_t>(raw->detail);
            const Time serverTime = raw->time;
            XFreeEventData(listen, &event.xcookie);
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
                deliver({keycode, type == XI_RawKeyPress, eventUptime(serverTime)});
            else if (type == XI_RawButtonPress)
                deliver({keycode, true, eventUptime(serverTime), true});
        }
    }

    // When the key went down or up, in uptime seconds. A local X server stamps events with
    // its monotonic clock in milliseconds (wrapping at 32 bits); when the stamp is within a few
    // seconds before our own reading it is that clock, and the event time is exact even if the
    // main thread was busy. Otherwise (a remote server, another clock) the time of reading.
    double eventUptime(Time serverTime) const {
        const double now = clock.uptime();
        const auto nowMs = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now * 1000.0));
        const auto behindMs =
            static_cast<std::int32_t>(nowMs - static_cast<std::uint32_t>(serverTime));
        if (behindMs >= 0 && behindMs <= kMaxServerTimeLagMs)
            return now - behindMs / 1000.0;
        return now;
    }

    void deliver(const RawKeyEvent& event) {
        if (suppressing)
            return;
        // Buttons stay out of the held-key record: only their presses are delivered.
        if (!event.pointerButton && event.pressed)
            delivered.insert(event.xKeycode);
        else if (!event.pointerButton)
            delivered.erase(event.xKeycode);
        if (handler)
            handler(event); // may stop or destroy the source's state: touch nothing after
    }

    void beginSynthetic() {
        ++syntheticDepth;
        quietTimer.stop();
        if (listen) {
            drain(); // the user's keys before the chord are still the user's
            if (grabber && !grabsLifted && !grabs.empty()) {
                // Our chord may be a grabbed combination (a paste on a shortcut's key), or a
                // grabbed key may still be down (F9 held through the end of its run): the grabs go
                // before the chord is posted, or the chord would reach us instead of the window.
                liftAll(true);
                grabsLifted = true;
            }
        }
        suppressing = true;
    }

    void endSynthetic() {
        if (syntheticDepth == 0 || --syntheticDepth > 0)
            return;
        if (listen) {
            // The synthesizer synced its connection, so the server has generated every event of
            // the chord; one round trip here puts all of them in our queue, where they are dropped.
            XSync(listen, False);
            drain();
            if (grabsLifted && grabber) {
                grabsLifted = false;
                // A grab another client took meanwhile stays with it.
                std::erase_if(grabs, [this](const PlacedGrab& placed) { return !place(placed); });
                readGrabbedEvents();
            }
        }
        quietTimer.start();
    }

    void endQuietPeriod() {
        if (syntheticDepth > 0)
            return;
        if (listen) {
            XSync(listen, False);
            drain();
        }
        suppressing = false;
        if (!listen)
            return;
        auto now = pressedKeys();
        if (!now)
            return;
        const std::set<std::uint32_t> held(now->begin(), now->end());
        const double uptime = clock.uptime();
        const auto before = delivered;
        for (auto key : before) {
            if (!held.contains(key) && listen)
                deliver({key, false, uptime});
        }
        for (auto key : held) {
            if (!before.contains(key) && listen)
                deliver({key, true, uptime});
        }
    }
};

X11KeyEventSource::X11KeyEventSource(Clock& clock, const std::string& displayName)
    : m_impl(std::make_unique<Impl>(clock, displayName)) {}

X11KeyEventSource::~X11KeyEventSource() = default;

Status X11KeyEventSource::start(Handler handler) {
    return m_impl->start(std::move(handler));
}

void X11KeyEventSource::stop() {
    m_impl->stop();
}

bool X11KeyEventSource::isRunning() const {
    return m_impl->listen != nullptr;
}

std::optional<std::vector<std::uint32_t>> X11KeyEventSource::pressedKeys() {
    return m_impl->pressedKeys();
}

std::optional<bool> X11KeyEventSource::capsLockOn() {
    if (!m_impl->query)
        return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(m_impl->query, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return (state.locked_mods & LockMask) != 0;
}

Status X11KeyEventSource::grabKey(const KeyGrab& grab) {
    return m_impl->grabKey(grab);
}

void X11KeyEventSource::ungrabKeys() {
    m_impl->ungrabKeys();
}

void X11KeyEventSource::beginSyntheticInput() {
    m_impl->beginSynthetic();
}

void X11KeyEventSource::endSyntheticInput() {
    m_impl->endSynthetic();
}

} // namespace tavren
