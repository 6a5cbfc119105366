#include "platform/x11/x11keyeventsource.h"

#include "core/clock.h"
#include "core/error.h"
#include "platform/keysynthesizer.h"
#include "platform/x11/x11display.h"
#include "platform/x11/x11errortrap.h"
#include "platform/x11/x11keygrabber.h"
#include "platform/x11/x11servergrab.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <set>

// Xlib last: its macros clash with Qt's names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#undef Status // Xlib's macro; ours is tavren::Status

namespace tavren {
namespace {

Error unsupported(const char* why) {
    return Error::make("KeyEventSourceError", "unsupported", why);
}

} // namespace

X11ServerClock::X11ServerClock(const Clock& clock, std::function<bool(double)> whileStopped)
    : m_clock(clock), m_whileStopped(std::move(whileStopped)) {}

// How far the stamp lies before `now` on our clock in milliseconds, modulo the 32-bit wrap;
// negative when after.
std::int32_t X11ServerClock::lagMs(std::uint32_t stamp, double now) const {
    const auto nowMs = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now * 1000.0));
    return static_cast<std::int32_t>(nowMs - stamp);
}

double X11ServerClock::eventUptime(std::uint32_t stamp) const {
    const double now = m_clock.uptime();
    const std::int32_t behind = lagMs(stamp, now);
    if (behind >= 0 && behind <= kMaxLagMs)
        return now - behind / 1000.0;
    return now;
}

bool X11ServerClock::pressedWhileStopped(std::uint32_t stamp) const {
    if (m_serverClockIsOurs != true)
        return false;
    const double now = m_clock.uptime();
    const std::int32_t behind = lagMs(stamp, now);
    return behind >= 0 && m_whileStopped(now - behind / 1000.0);
}

void X11ServerClock::observe(std::uint32_t stamp) {
    const double now = m_clock.uptime();
    const std::int32_t behind = lagMs(stamp, now);
    // Events made during a stop are the ones to be judged, and tell nothing.
    if (behind >= 0 && m_whileStopped(now - behind / 1000.0))
        return;
    if (behind >= 0 && behind <= kMaxLagMs)
        m_serverClockIsOurs = true;
    else if (behind < 0 || behind > kMaxLateMs)
        m_serverClockIsOurs = false; // a stamp from our future, or from long before any lateness
    // Between the two: read late (the main thread busy, a stop) or another clock; it tells
    // nothing either.
}

struct X11KeyEventSource::Impl {
    Clock& clock;
    std::string displayName;
    const WindowAgeRecord* windowAges = nullptr;
    Display* query = nullptr;  // key state
    Display* listen = nullptr; // raw events, while running
    int xiOpcode = 0;
    Handler handler;
    std::unique_ptr<QSocketNotifier> notifier;
    // What the handler was told is held; the reconciliation after synthetic input compares the
    // server's key state with it.
    std::set<std::uint32_t> delivered;
    // Keys taken from other clients. The grabs live on a connection of their own, read by a
    // thread of its own: the server sends no raw events to the client whose grab is active, and
    // the listening one must see the grabbed keys go up and repeat; and a checked press must be
    // answered whatever the main thread is doing.
    std::unique_ptr<X11KeyGrabber> grabber;
    GrabHandler grabHandler;
    // Grabs lost to another client, tried again a few times.
    struct Retry {
        KeyGrab grab;
        int attempts = 0;
    };
    std::vector<Retry> retries;
    QTimer retryTimer;
    // Lets work posted by the grab thread notice that the grabber it came from is gone.
    std::shared_ptr<int> grabberAlive;
    QObject context;
    int syntheticDepth = 0;
    bool suppressing = false;
    // The presses our chords make that are still to come through the listening connection; any
    // other press meanwhile is the user's.
    std::multiset<std::uint32_t> ownPresses;
    // The user's keys first pressed during suppression, so their key repeat counts once.
    std::set<std::uint32_t> pressedWhileSuppressed;
    QTimer quietTimer;

    // Reads the server's stamps against our clock.
    X11ServerClock serverClock;

    Impl(Clock& c, std::string name, const WindowAgeRecord* ages)
        : clock(c), displayName(std::move(name)), windowAges(ages),
          serverClock(c, &whileStoppedFromTerminal) {
        query = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
        quietTimer.setSingleShot(true);
        quietTimer.setInterval(static_cast<int>(kSyntheticQuietPeriod * 1000));
        QObject::connect(&quietTimer, &QTimer::timeout, [this] { endQuietPeriod(); });
        retryTimer.setInterval(static_cast<int>(kGrabRetryInterval * 1000));
        QObject::connect(&retryTimer, &QTimer::timeout, [this] { retryLostGrabs(); });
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
        return keycodesDown(query);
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
            auto alive = std::make_shared<int>(0);
            auto made = std::make_unique<X11KeyGrabber>(
                displayName,
                [this, weak = std::weak_ptr<int>(alive)](const KeyGrab& lost) {
                    // On the grab thread: the rest happens on the main thread.
                    QMetaObject::invokeMethod(
                        &context,
                        [this, weak, lost] {
                            if (!weak.expired())
                                grabLost(lost);
                        },
                        Qt::QueuedConnection);
                },
                windowAges);
            if (!made->isConnected())
                return unsupported("No X display");
            grabber = std::move(made);
            grabberAlive = std::move(alive);
        }
        return grabber->grab(grab);
    }

    void ungrabKeys() {
        retries.clear();
        retryTimer.stop();
        if (grabber)
            grabber->ungrabAll();
    }

    void grabLost(const KeyGrab& grab) {
        retries.push_back({grab, 0});
        retryTimer.start();
        if (grabHandler)
            grabHandler(grab, false);
    }

    void retryLostGrabs() {
        std::vector<KeyGrab> back;
        std::erase_if(retries, [this, &back](Retry& retry) {
            if (grabber && grabber->regrab(retry.grab)) {
                back.push_back(retry.grab);
                return true;
            }
            return ++retry.attempts >= kGrabRetries;
        });
        if (retries.empty())
            retryTimer.stop();
        for (const auto& grab : back)
            if (grabHandler)
                grabHandler(grab, true);
    }

    void stop() {
        retries.clear();
        retryTimer.stop();
        grabberAlive.reset();
        grabber.reset(); // gives every grabbed key back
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
            // A press made while the process was stopped from its terminal went to the focused
            // window; read after the continue, it would set off a shortcut seconds late.
            // (Releases still pass, so no key counts as held for good.)
            const auto stamp = static_cast<std::uint32_t>(serverTime);
            const bool pressed = type == XI_RawKeyPress || type == XI_RawButtonPress;
            const bool stale = pressed && serverClock.pressedWhileStopped(stamp);
            serverClock.observe(stamp);
            if (stale)
                continue;
            const double uptime = serverClock.eventUptime(stamp);
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease)
                deliver({keycode, type == XI_RawKeyPress, uptime});
            else if (type == XI_RawButtonPress)
                deliver({keycode, true, uptime, true});
        }
    }

    void deliver(const RawKeyEvent& event) {
        if (suppressing) {
            deliverWhileSuppressed(event);
            return;
        }
        // Buttons stay out of the held-key record: only their presses are delivered.
        if (!event.pointerButton && event.pressed)
            delivered.insert(event.xKeycode);
        else if (!event.pointerButton)
            delivered.erase(event.xKeycode);
        if (handler)
            handler(event); // may stop or destroy the source's state: touch nothing after
    }

    // Only that the user pressed something: our chord's own presses, key repeat and releases
    // are left out, and the held keys are reconciled when the suppression ends.
    void deliverWhileSuppressed(const RawKeyEvent& event) {
        if (!event.pressed)
            return;
        if (!event.pointerButton) {
            if (auto own = ownPresses.find(event.xKeycode); own != ownPresses.end()) {
                ownPresses.erase(own);
                return;
            }
            if (delivered.contains(event.xKeycode) ||
                !pressedWhileSuppressed.insert(event.xKeycode).second)
                return; // key repeat
        }
        RawKeyEvent user = event;
        user.duringSyntheticInput = true;
        if (handler)
            handler(user);
    }

    void beginSynthetic(const std::vector<std::uint32_t>& chordKeys) {
        ++syntheticDepth;
        quietTimer.stop();
        if (!suppressing) {
            ownPresses.clear();
            pressedWhileSuppressed.clear();
        }
        if (listen)
            drain(); // the user's keys before the chord are still the user's
        suppressing = true;
        ownPresses.insert(chordKeys.begin(), chordKeys.end());
        // Our chord may be a grabbed combination (a paste on a shortcut's key), or a grabbed key
        // may still be down (F9 held through the end of its run): those grabs go before the chord
        // is posted, or the chord would reach us instead of the window.
        if (syntheticDepth == 1 && grabber)
            grabber->beginChord(chordKeys);
    }

    void endSynthetic() {
        if (syntheticDepth == 0 || --syntheticDepth > 0)
            return;
        if (listen) {
            // The synthesizer synced its connection, so the server has generated every event of
            // the chord; one round trip here puts all of them in our queue, where they are dropped.
            XSync(listen, False);
            drain();
        }
        // A grab another client took meanwhile stays with it; it comes back through grabLost.
        if (grabber)
            grabber->endChord();
        quietTimer.start();
    }

    // Once a grab of ours is placed the grab thread posts the chord: a checked grab may freeze
    // a press that only that thread can answer while the server is held. Before any grab, the
    // synthesizer holds the server itself.
    std::optional<Status> postChord(const std::vector<std::uint32_t>& modifierKeys,
                                    const std::vector<std::uint32_t>& presses) {
        if (!grabber || syntheticDepth == 0)
            return std::nullopt;
        std::vector<std::uint32_t> held;
        switch (grabber->postChord(modifierKeys, presses, held)) {
        case X11KeyGrabber::ChordResult::refused:
            return Error::make("KeySynthesizerError", "postFailed",
                               "The X server refused the synthetic keys");
        case X11KeyGrabber::ChordResult::keyboardHeld:
            return Error::make("KeySynthesizerError", KeySynthesizer::kKeyboardHeld,
                               "Another program holds the keyboard");
        case X11KeyGrabber::ChordResult::posted:
            break;
        }
        // Nothing of the listening connection was read meanwhile: the presses still to come.
        ownPresses.insert(held.begin(), held.end());
        return Status::success();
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

X11KeyEventSource::X11KeyEventSource(Clock& clock, const std::string& displayName,
                                     const WindowAgeRecord* windowAges)
    : m_impl(std::make_unique<Impl>(clock, displayName, windowAges)) {}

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

void X11KeyEventSource::setGrabHandler(GrabHandler handler) {
    m_impl->grabHandler = std::move(handler);
}

void X11KeyEventSource::beginSyntheticInput(const std::vector<std::uint32_t>& ownPresses) {
    m_impl->beginSynthetic(ownPresses);
}

void X11KeyEventSource::endSyntheticInput() {
    m_impl->endSynthetic();
}

std::optional<Status> X11KeyEventSource::postChord(const std::vector<std::uint32_t>& modifierKeys,
                                                   const std::vector<std::uint32_t>& presses) {
    return m_impl->postChord(modifierKeys, presses);
}

} // namespace tavren
