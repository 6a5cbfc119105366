#pragma once

#include <cstdint>

namespace tavren {

// A key event in the stored key vocabulary, as the shortcut monitor matches it: a modifier key
// changes the flags, any other key goes down or up with the flags held at that moment.
struct ShortcutKeyEvent {
    enum class Type { keyDown, keyUp, flagsChanged };

    Type type = Type::keyDown;
    std::uint16_t keyCode = 0; // stored key code
    std::uint64_t flags = 0;   // event flag bits, Caps Lock included when latched
    double uptime = 0;         // monotonic seconds

    bool operator==(const ShortcutKeyEvent&) const = default;
};

} // namespace tavren
