#include "platform/x11/x11keysynthesizer.h"

#include "core/error.h"
#include "platform/keyeventsource.h"
#include "platform/x11/x11errortrap.h"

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

// Modifier keys held right now (Shift, Control, Mod1 to Mod5), lock keys left out.
std::vector<KeyCode> heldModifierKeys(Display* display) {
    std::vector<KeyCode> held;
    char keymap[32] = {};
    XQueryKeymap(display, keymap);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return held;
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (modifier == LockMapIndex)
            continue;
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode keycode = map->modifiermap[modifier * map->max_keypermod + i];
            if (keycode == 0 || !((keymap[keycode / 8] >> (keycode % 8)) & 1))
                continue;
            if (isLockKey(display, keycode))
                continue;
            bool seen = false;
            for (auto k : held)
                seen = seen || k == keycode;
            if (!seen)
                held.push_back(keycode);
        }
    }
    XFreeModifiermap(map);
    return held;
}

} // namespace

struct X11KeySynthesizer::Impl {
    KeyEventSource* keySource = nullptr;
    Display* display = nullptr;
    bool hasXTest = false;
};

X11KeySynthesizer::X11KeySynthesizer(KeyEventSource* keySource, const std::string& displayName)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->keySource = keySource;
    m_impl->display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (m_impl->display) {
        int event = 0, error = 0, major = 0, minor = 0;
        m_impl->hasXTest =
            XTestQueryExtension(m_impl->display, &event, &error, &major, &minor) == True;
    }
}

X11KeySynthesizer::~X11KeySynthesizer() {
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

    const KeySym letter = chord == KeyChord::copy ? XK_c : XK_v;
    const KeyCode letterKey = XKeysymToKeycode(display, letter);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const bool withShift = chord == KeyChord::terminalPaste;
    if (letterKey == 0 || control == 0 || (withShift && shift == 0))
        return synthError("keyMissing", "The keyboard layout has no key for the chord");

    if (m_impl->keySource)
        m_impl->keySource->beginSyntheticInput();
    bool failed = false;
    {
        X11ErrorTrap trap(display);
        const auto held = heldModifierKeys(display);
        for (auto key : held)
            XTestFakeKeyEvent(display, key, False, CurrentTime);
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        if (withShift)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, letterKey, True, CurrentTime);
        XTestFakeKeyEvent(display, letterKey, False, CurrentTime);
        if (withShift)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        for (auto key : held)
            XTestFakeKeyEvent(display, key, True, CurrentTime);
        failed = trap.failed(); // syncs: the server has processed every event
    }
    if (m_impl->keySource)
        m_impl->keySource->endSyntheticInput();
    if (failed)
        return synthError("postFailed", "The X server refused the synthetic keys");
    return Status::success();
}

} // namespace tavren
