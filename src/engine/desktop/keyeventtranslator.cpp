#include "engine/desktop/keyeventtranslator.h"

#include "core/keyboardshortcut.h"
#include "core/linuxkeymap.h"

namespace tavren {

std::vector<std::uint16_t> keyCodesFromXKeycodes(const std::vector<std::uint32_t>& xKeycodes) {
    std::vector<std::uint16_t> codes;
    for (auto xKeycode : xKeycodes) {
        if (auto code = LinuxKeyMap::keyCodeFromXKeycode(xKeycode))
            codes.push_back(*code);
    }
    return codes;
}

void KeyEventTranslator::reset(const std::vector<std::uint32_t>& heldXKeycodes, bool capsLockOn) {
    auto codes = keyCodesFromXKeycodes(heldXKeycodes);
    m_held = std::set<std::uint16_t>(codes.begin(), codes.end());
    m_held.erase(kKeyCodeCapsLock); // it latches; its held key means nothing
    m_capsLockOn = capsLockOn;
}

std::uint64_t KeyEventTranslator::currentFlags() const {
    return LinuxKeyMap::flagsForHeldKeys(std::vector<std::uint16_t>(m_held.begin(), m_held.end()),
                                         m_capsLockOn);
}

std::optional<ShortcutKeyEvent> KeyEventTranslator::translate(const RawKeyEvent& event) {
    auto code = LinuxKeyMap::keyCodeFromXKeycode(event.xKeycode);
    if (!code)
        return std::nullopt;

    if (*code == kKeyCodeCapsLock) {
        // X toggles the latch on the press; the release changes nothing.
        if (!event.pressed)
            return std::nullopt;
        m_capsLockOn = !m_capsLockOn;
        return ShortcutKeyEvent{ShortcutKeyEvent::Type::flagsChanged, *code, currentFlags(),
                                event.uptime};
    }

    if (event.pressed) {
        if (!m_held.insert(*code).second)
            return std::nullopt; // key repeat
    } else {
        // A release of a key we never saw go down still counts: it may have been pressed before
        // the record started.
        m_held.erase(*code);
    }

    ShortcutKeyEvent out;
    out.keyCode = *code;
    out.flags = currentFlags();
    out.uptime = event.uptime;
    if (ModifierKey::fromKeyCode(*code))
        out.type = ShortcutKeyEvent::Type::flagsChanged;
    else
        out.type = event.pressed ? ShortcutKeyEvent::Type::keyDown : ShortcutKeyEvent::Type::keyUp;
    return out;
}

} // namespace tavren
