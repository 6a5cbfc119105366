#include "platform/x11/x11keysynthesizer.h"

#include "core/error.h"
#include "platform/keyeventsource.h"
#include "platform/x11/x11display.h"
#include "platform/x11/x11errortrap.h"
#include "platform/x11/x11keyboardcheck.h"
#include "platform/x11/x11screenwatch.h"
#include "platform/x11/x11servergrab.h"

#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

// Xlib last: its macros clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status // Xlib's macro; ours is tavren::Status

namespace tavren {
namespace {

Error synthError(const char* code, const char* why) {
    return Error::make("KeySynthesizerError", code, why);
}

// Lock keys toggle on press: releasing and pressing one again would flip the lock.
bool isLockKey(Display* display, KeyCode keycode) {
    const KeySym sym = XkbKeycodeToKeysym(display, keycode, 0, 0);
    return sym == XK_Caps_Lock || sym == XK_Shift_Lock || sym == XK_Num_Lock ||
           sym == XK_Scroll_Lock || sym == XK_ISO_Lock;
}

// The modifier keys (Shift, Control, Mod1 to Mod5), lock keys left out.
std::vector<KeyCode> modifierKeys(Display* display) {
    std::vector<KeyCode> keys;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return keys;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
            if (keycode == 0 || isLockKey(display, keycode) ||
                std::find(keys.begin(), keys.end(), keycode) != keys.end())
                continue;
            keys.push_back(keycode);
        }
    }
    XFreeModifiermap(map);
    return keys;
}

// The modifier keys held right now.
std::vector<KeyCode> heldModifierKeys(Display* display) {
    const std::vector<std::uint32_t> down = keycodesDown(display);
    std::vector<KeyCode> held = modifierKeys(display);
    std::erase_if(held, [&down](KeyCode keycode) {
        return !std::binary_search(down.begin(), down.end(), keycode);
    });
    return held;
}

// The keycode that gives `sym` without modifiers in the keyboard's current group: what the
// target will read when it sees the key. 0 when the current group has no such key.
KeyCode keycodeInCurrentGroup(Display* display, KeySym sym) {
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return 0;
    XkbDescPtr xkb = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (!xkb)
        return 0;
    KeyCode found = 0;
    const unsigned int coreState = XkbBuildCoreState(0, state.group);
    for (int keycode = xkb->min_key_code; keycode <= xkb->max_key_code && found == 0; ++keycode) {
        unsigned int consumed = 0;
        KeySym produced = NoSymbol;
        if (XkbTranslateKeyCode(xkb, static_cast<KeyCode>(keycode), coreState, &consumed,
                                &produced) &&
            produced == sym)
            found = static_cast<KeyCode>(keycode);
    }
    XkbFreeKeyboard(xkb, 0, True);
    return found;
}

// A keycode no layout uses (no symbol in any group), for a temporary binding.
KeyCode spareKeycode(Display* display) {
    int minKeycode = 0, maxKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode),
                                      maxKeycode - minKeycode + 1, &perKeycode);
    if (!map)
        return 0;
    KeyCode spare = 0;
    // From the top: the low keycodes are the ones real keyboards have.
    for (int keycode = maxKeycode; keycode >= minKeycode && spare == 0; --keycode) {
        bool empty = true;
        for (int i = 0; i < perKeycode && empty; ++i)
            empty = map[(keycode - minKeycode) * perKeycode + i] == NoSymbol;
        if (empty)
            spare = static_cast<KeyCode>(keycode);
    }
    XFree(map);
    return spare;
}

// Whether `keycode` still carries our binding of the letter: the lower case first and nothing
// but the letter elsewhere (the server repeats a one-group binding across the groups' columns).
bool carriesOnly(Display* display, KeyCode keycode, const std::vector<KeySym>& letter) {
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, keycode, 1, &perKeycode);
    if (!map)
        return false;
    bool ours = perKeycode > 0 && map[0] == letter.front();
    for (int i = 0; i < perKeycode && ours; ++i)
        ours =
            map[i] == NoSymbol || std::find(letter.begin(), letter.end(), map[i]) != letter.end();
    XFree(map);
    return ours;
}

} // namespace

struct X11KeySynthesizer::Impl {
    // How long a temporary binding outlives its last chord. Targets read the new mapping from
    // the server when they handle its notification, which may be after our keys were sent: an
    // immediate unbind could make them read the key as nothing.
    static constexpr int kUnbindDelayMs = 2000;

    KeyEventSource* keySource = nullptr;
    X11ScreenWatch* watch = nullptr;
    Display* display = nullptr;
    bool hasXTest = false;
    std::optional<X11KeyboardCheck> keyboardCheck;
    // Qt's connection, which makes our windows (the HUD, our menus).
    std::optional<OwnX11Client> toolkit;
    KeyCode boundKeycode = 0;
    std::vector<KeySym> boundSyms;
    QTimer unbindTimer;

    // The key to post for a letter: one that gives it in the current group; else a spare
    // keycode bound to it for a while (as xdotool does); else one that carries it in another
    // group, which toolkits still match as the shortcut. 0 when there is none at all.
    KeyCode letterKey(KeySym lower, KeySym upper) {
        const std::vector<KeySym> syms{lower, upper};
        if (const KeyCode key = keycodeInCurrentGroup(display, lower); key != 0) {
            if (key == boundKeycode)
                unbindTimer.start(kUnbindDelayMs);
            return key;
        }
        // A binding for the other letter, or one a layout switch has replaced, is given up.
        if (boundKeycode != 0 && (boundSyms != syms || !carriesOnly(display, boundKeycode, syms)))
            unbind();
        if (boundKeycode == 0) {
            if (const KeyCode spare = spareKeycode(display); spare != 0) {
                X11ErrorTrap trap(display);
                KeySym bound[2] = {lower, upper};
                XChangeKeyboardMapping(display, spare, 2, bound, 1);
                if (!trap.failed()) { // syncs: clients are told before our keys arrive
                    boundKeycode = spare;
                    boundSyms = syms;
                }
            }
        }
        if (boundKeycode != 0) {
            unbindTimer.start(kUnbindDelayMs);
            return boundKeycode;
        }
        return XKeysymToKeycode(display, lower);
    }

    // Gives the spare keycode back, unless a new keymap (a layout switch) has replaced it.
    void unbind() {
        unbindTimer.stop();
        if (boundKeycode == 0 || !display)
            return;
        X11ErrorTrap trap(display);
        if (carriesOnly(display, boundKeycode, boundSyms)) {
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(display, boundKeycode, 1, &none, 1);
        }
        (void)trap.failed();
        boundKeycode = 0;
        boundSyms.clear();
    }
};

X11KeySynthesizer::X11KeySynthesizer(KeyEventSource* keySource, const std::string& displayName,
                                     X11KeyboardCheckContext context)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->keySource = keySource;
    m_impl->watch = context.watch;
    m_impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (m_impl->display) {
        int event = 0, error = 0, major = 0, minor = 0;
        m_impl->hasXTest =
            XTestQueryExtension(m_impl->display, &event, &error, &major, &minor) == True;
        // The server is held around every chord: a terminal stop meanwhile waits for its
        // release, with or without a grab of ours.
        if (m_impl->hasXTest)
            installTerminalStopHandling();
        m_impl->keyboardCheck.emplace(m_impl->display,
                                      context.watch ? &context.watch->windowAges() : nullptr);
    }
    if (context.toolkitClient != 0)
        m_impl->toolkit.emplace(context.toolkitClient);
    m_impl->unbindTimer.setSingleShot(true);
    QObject::connect(&m_impl->unbindTimer, &QTimer::timeout,
                     [impl = m_impl.get()] { impl->unbind(); });
}

X11KeySynthesizer::~X11KeySynthesizer() {
    m_impl->unbind();
    if (m_impl->display)
        XCloseDisplay(m_impl->display);
}

Status X11KeySynthesizer::post(KeyChord chord) {
    Display* display = m_impl->display;
    if (!display)
        return synthError("unsupported", "No X display");
    if (!m_impl->hasXTest)
        return synthError("unsupported", "The X server has no XTest extension");

    // The server sends every client mapping changes; nobody else reads this connection's
    // queue, and a layout switch must reach the keysym lookup below.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
    }

    // Ctrl with a letter, or Shift with Insert for the primary selection's paste.
    const bool copy = chord == KeyChord::copy;
    const bool insertKey = chord == KeyChord::primaryPaste;
    const KeyCode mainKey = insertKey ? XKeysymToKeycode(display, XK_Insert)
                                      : m_impl->letterKey(copy ? XK_c : XK_v, copy ? XK_C : XK_V);
    const KeyCode control = insertKey ? 0 : XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const bool withShift = chord == KeyChord::terminalPaste || insertKey;
    if (mainKey == 0 || (!insertKey && control == 0) || (withShift && shift == 0))
        return synthError("keyMissing", "The keyboard layout has no key for the chord");

    // The check below reads which popups are new: every window mapped until now is known then.
    if (m_impl->watch)
        m_impl->watch->catchUp();

    std::vector<std::uint32_t> presses;
    for (KeyCode key : {control, withShift ? shift : KeyCode{0}, mainKey})
        if (key != 0)
            presses.push_back(key);
    std::optional<Status> posted;
    if (m_impl->keySource) {
        m_impl->keySource->beginSyntheticInput(presses);
        const auto modifiers = modifierKeys(display);
        posted = m_impl->keySource->postChord(
            std::vector<std::uint32_t>(modifiers.begin(), modifiers.end()), presses);
    }
    std::vector<KeyCode> held;
    if (!posted) {
        X11ErrorTrap trap(display);
        bool keyboardHeld = false;
        {
            // The user's held modifiers are let go for the chord and pressed again after it. No
            // other client's request runs between reading them and posting the chord: a modifier
            // another client lets go meanwhile (a typing tool, a remote desktop) would be pressed
            // again by us and stay down; nor can a grab begin between the check below and the
            // chord. A key source with grabs of its own posts the chord itself (postChord): only
            // it can answer a press they freeze while the server is held. Here it has none, so
            // telling it of the held modifiers below touches no X connection of its.
            X11ServerGrab serverGrab(display);
            keyboardHeld = m_impl->keyboardCheck->heldElsewhere();
            if (!keyboardHeld) {
                held = heldModifierKeys(display);
                if (m_impl->keySource && !held.empty())
                    m_impl->keySource->beginSyntheticInput(
                        std::vector<std::uint32_t>(held.begin(), held.end()));
                for (auto key : held)
                    XTestFakeKeyEvent(display, key, False, CurrentTime);
                for (auto key : presses)
                    XTestFakeKeyEvent(display, key, True, CurrentTime);
                for (auto it = presses.rbegin(); it != presses.rend(); ++it)
                    XTestFakeKeyEvent(display, *it, False, CurrentTime);
                for (auto key : held)
                    XTestFakeKeyEvent(display, key, True, CurrentTime);
            }
        }
        const bool failed = trap.failed(); // syncs: the server has processed every event
        if (keyboardHeld)
            posted = synthError(kKeyboardHeld, "Another program holds the keyboard");
        else if (failed)
            posted = synthError("postFailed", "The X server refused the synthetic keys");
        else
            posted = Status::success();
    }
    if (m_impl->keySource) {
        if (!held.empty())
            m_impl->keySource->endSyntheticInput();
        m_impl->keySource->endSyntheticInput();
    }
    // A locker's grab, unlike a menu's, does not end while the user is away: told apart, once the
    // chord was held back (by either path above), as the shortcut's own check tells it.
    if (!*posted && posted->error().code == kKeyboardHeld &&
        m_impl->keyboardCheck->lockerHoldsKeyboard().value_or(false))
        return synthError(kScreenLocked, "A screen locker holds the keyboard");
    return *posted;
}

} // namespace tavren
