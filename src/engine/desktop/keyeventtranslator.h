#pragma once

#include "engine/desktop/shortcutkeyevent.h"
#include "platform/keyeventsource.h"

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace tavren {

// Turns raw X key presses and releases into the monitor's key-down / key-up / flags-changed
// events. The flags come from our own record of held keys plus the Caps Lock latch, because raw
// events carry no modifier state. A press of a key already held is key repeat and yields
// nothing. Keys outside the shared key map are ignored.
class KeyEventTranslator {
public:
    // Starts a new record from the keys held now (X keycodes) and the Caps Lock latch.
    void reset(const std::vector<std::uint32_t>& heldXKeycodes, bool capsLockOn);
    std::optional<ShortcutKeyEvent> translate(const RawKeyEvent& event);

    // The flags the held keys make right now.
    std::uint64_t currentFlags() const;
    bool isHeld(std::uint16_t keyCode) const { return m_held.contains(keyCode); }
    std::vector<std::uint16_t> heldKeys() const { return {m_held.begin(), m_held.end()}; }

private:
    std::set<std::uint16_t> m_held; // stored key codes
    bool m_capsLockOn = false;
};

// Stored key codes of X keycodes, unmapped keys left out.
std::vector<std::uint16_t> keyCodesFromXKeycodes(const std::vector<std::uint32_t>& xKeycodes);

} // namespace tavren
