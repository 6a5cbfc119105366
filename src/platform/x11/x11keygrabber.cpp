#include "platform/x11/x11keygrabber.h"

#include "core/error.h"
#include "platform/x11/keygrabrules.h"
#include "platform/x11/x11display.h"
#include "platform/x11/x11errortrap.h"
#include "platform/x11/x11keyboardcheck.h"
#include "platform/x11/x11servergrab.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// Xlib last: its macros clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
// Requests of our own: see fakeKey.
#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>
#undef Status // Xlib's macro; ours is tavren::Status

namespace tavren {
namespace {

using SteadyClock = std::chrono::steady_clock;

Error unsupported(const char* why) {
    return Error::make("KeyEventSourceError", "unsupported", why);
}

Error taken() {
    return Error::make("KeyEventSourceError", "taken",
                       "Another program already uses this key combination");
}

// A terminal stop (Ctrl+Z) reaches the grab thread through this pipe (the stop handling's
// relay): a signal handler may do nothing but write to it.
int g_stopPipe[2] = {-1, -1};
std::once_flag g_stopPipeOnce;

ModifierTable readModifierTable(Display* display) {
    ModifierTable table;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
                if (code != 0)
                    table.bits.emplace(code, 1u << modifier);
            }
        }
        XFreeModifiermap(map);
    }
    if (const KeyCode code = XKeysymToKeycode(display, XK_Num_Lock); code != 0)
        if (auto it = table.bits.find(code); it != table.bits.end())
            table.numLockBit = it->second;
    if (XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd)) {
        if (XkbGetNames(display, XkbKeyNamesMask, xkb) == Success && xkb->names &&
            xkb->names->keys) {
            for (const auto& [code, bit] : table.bits) {
                if (code < xkb->min_key_code || code > xkb->max_key_code)
                    continue;
                const char* name = xkb->names->keys[code].name;
                if (isVirtualModifierKeyName(std::string_view(name, XkbKeyNameLength)))
                    table.virtualKeys.insert(code);
            }
        }
        XkbFreeKeyboard(xkb, 0, True);
    }
    return table;
}

// XTestFakeKeyEvent without libXtst: its lookup of the connection may take Xlib's global lock,
// which a thread of ours opening a display holds until the server accepts it, and the server
// accepts no one while we hold it.
void fakeKey(Display* dpy, int xtestOpcode, std::uint32_t keycode, bool press) {
    // Xlib's request macros name the connection "dpy".
    LockDisplay(dpy);
    xXTestFakeInputReq* request = nullptr;
    GetReq(XTestFakeInput, request);
    request->reqType = static_cast<CARD8>(xtestOpcode);
    request->xtReqType = X_XTestFakeInput;
    request->type = press ? KeyPress : KeyRelease;
    request->detail = static_cast<CARD8>(keycode);
    request->time = CurrentTime;
    UnlockDisplay(dpy);
    SyncHandle();
}

} // namespace

struct X11KeyGrabber::Impl {
    Display* display = nullptr;
    LostHandler onLost;
    int wakeFd = -1;
    std::mutex mutex;
    std::deque<std::function<void()>> commands; // guarded by mutex
    std::thread thread;

    // The rest belongs to the grab thread.
    struct Entry {
        PlacedKeyGrab placed;
        bool lifted = false;   // given back while our chord is posted
        bool freezing = false; // placed to freeze the keyboard while our chord is posted
    };
    std::vector<Entry> grabs;
    bool quit = false;
    bool serverGone = false;
    bool inChord = false;
    std::vector<std::uint32_t> chordKeys;
    // The press a grab of ours was activated with (kept as ours) until its key's release: the
    // keyboard is ours until then.
    struct Active {
        std::uint32_t keycode;
        Time time;
    };
    std::optional<Active> active;
    // The key of the active grab our chord ended: still held, its key repeat would otherwise
    // reach the focused window while the chord has let go of the user's modifiers.
    std::optional<std::uint32_t> endedKey;
    // Raw key releases tell when that key goes up (the server sends them to us whenever no grab
    // of ours is active): a press of it after that is the user's again.
    int xiOpcode = 0;
    int xtestOpcode = 0;                           // 0 without the XTEST extension
    std::optional<X11KeyboardCheck> keyboardCheck; // made on the first chord
    const WindowAgeRecord* windowAges = nullptr;

    // Runs `work` on the grab thread and waits for its result. The grab thread never waits for
    // the caller, so this cannot deadlock.
    template <typename Work> auto call(Work work) -> decltype(work()) {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex);
            commands.emplace_back([&task] { task(); });
        }
        wake();
        return result.get();
    }

    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd, &one, sizeof one);
    }

    void run() {
        const int xFd = ConnectionNumber(display);
        while (true) {
            std::deque<std::function<void()>> work;
            {
                std::lock_guard lock(mutex);
                work.swap(commands);
            }
            for (auto& command : work)
                command();
            // Every pass drains what Xlib has read, also during the commands: a frozen press
            // left in Xlib's queue would never wake the poll below.
            drain();
            if (quit)
                return;
            // Once the server is gone the main thread's toolkit ends the process; this thread
            // only keeps answering calls, without touching the dead connection (Xlib would end
            // the process from here).
            pollfd fds[3] = {{serverGone ? -1 : xFd, POLLIN, 0},
                             {wakeFd, POLLIN, 0},
                             {g_stopPipe[0], POLLIN, 0}};
            if (poll(fds, 3, -1) < 0)
                continue;
            if (fds[0].revents != 0) {
                char byte = 0;
                if (recv(xFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0 ||
                    (fds[0].revents & (POLLERR | POLLHUP)) != 0)
                    serverGone = true;
            }
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = read(wakeFd, &count, sizeof count);
            }
            if (fds[2].revents & POLLIN) {
                char bytes[16];
                if (const auto got = read(g_stopPipe[0], bytes, sizeof bytes); got > 0)
                    stopForTerminal(bytes[got - 1]);
            }
        }
    }

    // True when a press was answered.
    bool drain() {
        bool answered = false;
        while (!serverGone && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == GenericEvent && event.xcookie.extension == xiOpcode &&
                XGetEventData(display, &event.xcookie)) {
                const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                if (event.xcookie.evtype == XI_RawKeyRelease && endedKey &&
                    static_cast<std::uint32_t>(raw->detail) == *endedKey)
                    endedKey.reset();
                XFreeEventData(display, &event.xcookie);
            } else if (event.type == KeyPress) {
                answer(event.xkey);
                answered = true;
            } else if (event.type == KeyRelease) {
                if (active && active->keycode == event.xkey.keycode)
                    active.reset(); // the server ended the grab with the release
                // Let go while the grab we were ending was still active: its raw release never
                // came to us.
                if (endedKey == event.xkey.keycode)
                    endedKey.reset();
            }
        }
        return answered;
    }

    std::vector<PlacedKeyGrab> everyPlacedGrab() const {
        std::vector<PlacedKeyGrab> out;
        for (const auto& entry : grabs)
            out.push_back(entry.placed);
        return out;
    }

    void answer(const XKeyEvent& press) {
        const auto readAt = SteadyClock::now();
        // A lifted grab still answers: the press may have frozen the keyboard before it went.
        PressAnswer decision = answerPress(everyPlacedGrab(), press.keycode, press.state,
                                           [this] { return keycodesDown(display); });
        // Our own slowness must not hold the desktop's keyboard.
        if (SteadyClock::now() - readAt > std::chrono::duration<double>(kAnswerDeadline))
            decision = PressAnswer::replay;
        else if (inChord && endedKey == press.keycode)
            decision = PressAnswer::keep;
        if (decision == PressAnswer::keep && inChord) {
            // Key repeat of a held shortcut (or the shortcut again) during our chord: the press
            // stays ours and the grab ends before the keyboard thaws, so the chord's keys that
            // may wait behind it reach the focused window.
            XUngrabKeyboard(display, press.time);
        } else {
            XAllowEvents(display, decision == PressAnswer::replay ? ReplayKeyboard : AsyncKeyboard,
                         CurrentTime);
            if (decision == PressAnswer::keep)
                active = Active{press.keycode, press.time};
        }
        XFlush(display);
    }

    // Grabs every state of `placed`, freezing the keyboard at a press when it is checked or
    // `freezing`; on a refusal (BadAccess: another client has it) takes back the states already
    // grabbed.
    bool place(const PlacedKeyGrab& placed, bool freezing = false) {
        const Window root = DefaultRootWindow(display);
        const int keyboardMode = placed.checked || freezing ? GrabModeSync : GrabModeAsync;
        X11ErrorTrap trap(display);
        for (unsigned state : placed.states)
            XGrabKey(display, static_cast<int>(placed.grab.xKeycode), state, root, False,
                     GrabModeAsync, keyboardMode);
        if (!trap.failed())
            return true;
        trap.clear();
        lift(placed);
        static_cast<void>(trap.failed()); // waits for the ungrabs
        return false;
    }

    void lift(const PlacedKeyGrab& placed) {
        const Window root = DefaultRootWindow(display);
        for (unsigned state : placed.states)
            XUngrabKey(display, static_cast<int>(placed.grab.xKeycode), state, root);
    }

    Status grab(const KeyGrab& grab) {
        if (serverGone)
            return unsupported("The X server is gone");
        const ModifierTable table = readModifierTable(display);
        Entry entry{PlacedKeyGrab{grab, grabStates(table, grab), grabNeedsCheck(table, grab)}};
        if (entry.placed.states.empty())
            return unsupported("A modifier key has no modifier bit");
        entry.lifted = inChord && chordCanMatch(entry.placed, chordKeys);
        if (!entry.lifted && !place(entry.placed))
            return taken();
        grabs.push_back(std::move(entry));
        return Status::success();
    }

    void ungrabAll() {
        if (serverGone) {
            grabs.clear();
            return;
        }
        {
            X11ErrorTrap trap(display);
            for (const auto& entry : grabs)
                if (!entry.lifted)
                    lift(entry.placed);
            static_cast<void>(trap.failed()); // the keys are back before this returns
        }
        grabs.clear();
    }

    bool regrab(const KeyGrab& grab) {
        for (const auto& entry : grabs)
            if (entry.placed.grab == grab)
                return true;
        return this->grab(grab).ok();
    }

    void beginChord(const std::vector<std::uint32_t>& keys) {
        if (serverGone)
            return;
        // A press frozen before now is answered first: the ungrab below would drop it.
        XSync(display, False);
        drain();
        chordKeys = keys;
        inChord = true;
        {
            X11ErrorTrap trap(display);
            for (auto& entry : grabs) {
                if (!entry.lifted && chordCanMatch(entry.placed, chordKeys)) {
                    lift(entry.placed);
                    entry.lifted = true;
                }
            }
            // A grab that does not freeze the keyboard, set off again by its key still held
            // (key repeat, a press an instant ago), would take the chord's keys as they come.
            // Until the chord is done it freezes instead: the press is answered as ours and the
            // grab ended before the chord's keys waiting behind it move on.
            const std::vector<std::uint32_t> down = keycodesDown(display);
            for (auto& entry : grabs) {
                if (entry.lifted || entry.placed.checked ||
                    std::find(down.begin(), down.end(), entry.placed.grab.xKeycode) == down.end())
                    continue;
                place(entry.placed, true);
                entry.freezing = true; // placed as it was after the chord, or reported lost
            }
            // A grabbed key still held keeps its grab active, and an active grab would take the
            // chord. Only that grab ends: the time names it.
            if (active) {
                XUngrabKeyboard(display, active->time);
                endedKey = active->keycode;
                active.reset();
            }
            static_cast<void>(trap.failed()); // the keys are back before the chord is posted
        }
        drain();
    }

    void endChord() {
        if (serverGone)
            return;
        // A press that froze the keyboard before the chord's keys were taken is answered while
        // the chord still counts as running: kept as ours now, its grab would take the chord's
        // keys still waiting behind it.
        XSync(display, False);
        drain();
        inChord = false;
        chordKeys.clear();
        endedKey.reset();
        std::vector<KeyGrab> lost;
        for (auto& entry : grabs) {
            if (!entry.lifted && !entry.freezing)
                continue;
            entry.lifted = false;
            entry.freezing = false;
            if (!place(entry.placed))
                lost.push_back(entry.placed.grab);
        }
        forget(lost);
    }

    ChordResult postChord(const std::vector<std::uint32_t>& modifierKeys,
                          const std::vector<std::uint32_t>& presses,
                          std::vector<std::uint32_t>& held) {
        held.clear();
        if (serverGone || xtestOpcode == 0)
            return ChordResult::refused;
        X11ErrorTrap trap(display);
        bool keyboardHeld = false;
        {
            // No other client's request runs from here on, so no press can freeze the keyboard
            // anew; our own answers still run. A frozen press may thaw others queued behind it
            // that freeze again: each round trip brings those.
            X11ServerGrab serverGrab(display);
            do
                XSync(display, False);
            while (drain());
            // Every grab of ours has ended now: one still active is another client's.
            if (!keyboardCheck)
                keyboardCheck.emplace(display, windowAges);
            keyboardHeld = keyboardCheck->heldElsewhere();
            if (!keyboardHeld)
                fakeChord(modifierKeys, presses, held);
        }
        const bool failed = trap.failed(); // syncs: the server has processed every event
        drain();
        if (keyboardHeld)
            return ChordResult::keyboardHeld;
        return failed ? ChordResult::refused : ChordResult::posted;
    }

    // The chord's key moves; the server is held.
    void fakeChord(const std::vector<std::uint32_t>& modifierKeys,
                   const std::vector<std::uint32_t>& presses, std::vector<std::uint32_t>& held) {
        const std::vector<std::uint32_t> down = keycodesDown(display);
        for (auto key : modifierKeys)
            if (std::find(down.begin(), down.end(), key) != down.end() &&
                std::find(held.begin(), held.end(), key) == held.end())
                held.push_back(key);
        const auto fake = [this](std::uint32_t key, bool press) {
            fakeKey(display, xtestOpcode, key, press);
        };
        for (auto key : held)
            fake(key, false);
        for (auto key : presses)
            fake(key, true);
        for (auto it = presses.rbegin(); it != presses.rend(); ++it)
            fake(*it, false);
        for (auto key : held)
            fake(key, true);
    }

    void forget(const std::vector<KeyGrab>& lost) {
        std::erase_if(grabs, [&lost](const Entry& entry) {
            return std::find(lost.begin(), lost.end(), entry.placed.grab) != lost.end();
        });
        for (const auto& grab : lost)
            if (onLost)
                onLost(grab);
    }

    // Ctrl+Z in the terminal that started us: every key goes back before the process stops, or
    // the next checked press anywhere would freeze the desktop's keyboard, "fg" included.
    void stopForTerminal(int signal) {
        if (!serverGone) {
            drain(); // a press frozen now is answered before the keys go
            X11ErrorTrap trap(display);
            XUngrabKey(display, AnyKey, AnyModifier, DefaultRootWindow(display));
            XUngrabKeyboard(display, CurrentTime);
            static_cast<void>(trap.failed());
        }
        active.reset();
        drain();
        stopProcess(signal); // the whole process stops here, until SIGCONT
        if (serverGone)
            return;
        std::vector<KeyGrab> lost;
        for (const auto& entry : grabs)
            if (!entry.lifted && !place(entry.placed))
                lost.push_back(entry.placed.grab);
        forget(lost);
    }
};

X11KeyGrabber::X11KeyGrabber(const std::string& displayName, LostHandler onLost,
                             const WindowAgeRecord* windowAges)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->onLost = std::move(onLost);
    m_impl->windowAges = windowAges;
    m_impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!m_impl->display)
        return;
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (XQueryExtension(m_impl->display, "XInputExtension", &m_impl->xiOpcode, &event, &error) &&
        XIQueryVersion(m_impl->display, &major, &minor) == Success && major >= 2) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof(bits)), bits};
        X11ErrorTrap trap(m_impl->display);
        XISelectEvents(m_impl->display, DefaultRootWindow(m_impl->display), &mask, 1);
    }
    if (!XQueryExtension(m_impl->display, "XTEST", &m_impl->xtestOpcode, &event, &error))
        m_impl->xtestOpcode = 0;
    m_impl->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::call_once(g_stopPipeOnce, [] {
        if (pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            g_stopPipe[0] = g_stopPipe[1] = -1;
    });
    if (m_impl->wakeFd < 0 || g_stopPipe[0] < 0) {
        XCloseDisplay(m_impl->display);
        m_impl->display = nullptr;
        return;
    }
    installTerminalStopHandling();
    setTerminalStopRelay(g_stopPipe[1]);
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

X11KeyGrabber::~X11KeyGrabber() {
    if (m_impl->thread.joinable()) {
        m_impl->call([impl = m_impl.get()] { impl->quit = true; });
        m_impl->thread.join();
        setTerminalStopRelay(-1);
    }
    if (m_impl->display)
        XCloseDisplay(m_impl->display); // gives every grabbed key back
    if (m_impl->wakeFd >= 0)
        close(m_impl->wakeFd);
}

bool X11KeyGrabber::isConnected() const {
    return m_impl->display != nullptr;
}

Status X11KeyGrabber::grab(const KeyGrab& grab) {
    if (!m_impl->display)
        return unsupported("No X display");
    return m_impl->call([impl = m_impl.get(), &grab] { return impl->grab(grab); });
}

void X11KeyGrabber::ungrabAll() {
    if (m_impl->display)
        m_impl->call([impl = m_impl.get()] { impl->ungrabAll(); });
}

bool X11KeyGrabber::regrab(const KeyGrab& grab) {
    if (!m_impl->display)
        return false;
    return m_impl->call([impl = m_impl.get(), &grab] { return impl->regrab(grab); });
}

void X11KeyGrabber::beginChord(const std::vector<std::uint32_t>& chordKeys) {
    if (m_impl->display)
        m_impl->call([impl = m_impl.get(), &chordKeys] { impl->beginChord(chordKeys); });
}

X11KeyGrabber::ChordResult X11KeyGrabber::postChord(const std::vector<std::uint32_t>& modifierKeys,
                                                    const std::vector<std::uint32_t>& presses,
                                                    std::vector<std::uint32_t>& held) {
    if (!m_impl->display)
        return ChordResult::refused;
    return m_impl->call([impl = m_impl.get(), &modifierKeys, &presses, &held] {
        return impl->postChord(modifierKeys, presses, held);
    });
}

void X11KeyGrabber::endChord() {
    if (m_impl->display)
        m_impl->call([impl = m_impl.get()] { impl->endChord(); });
}

} // namespace tavren
