#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavren {

// One key of the desktop going down or up.
struct RawKeyEvent {
    std::uint32_t xKeycode = 0; // X keycode (evdev code + 8)
    bool pressed = false;
    double uptime = 0; // monotonic seconds (Clock::uptime) when the key moved

    bool operator==(const RawKeyEvent&) const = default;
};

// Listen-only view of the whole desktop's keyboard, whichever window has the focus: nothing is
// consumed, altered or delayed for other clients. Main thread.
class KeyEventSource {
public:
    using Handler = std::function<void(const RawKeyEvent&)>;
    virtual ~KeyEventSource() = default;

    // Starts delivering every key press and release on the main thread. Key repeat arrives as
    // repeated presses without releases. An "unsupported" error when the session offers no
    // desktop-wide key stream (no X display, no XInput 2); the source then stays stopped.
    // Starting a running source only replaces the handler.
    virtual Status start(Handler handler) = 0;
    // No handler call happens after this returns. Harmless when stopped.
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The keys held right now (X keycodes). Nothing when the key state cannot be read.
    virtual std::optional<std::vector<std::uint32_t>> pressedKeys() = 0;
    // Whether Caps Lock is latched right now. Nothing when it cannot be read.
    virtual std::optional<bool> capsLockOn() = 0;

    // Our own synthetic chords must never look like the user's keys, and their events cannot be
    // told apart by device. Between begin and a short quiet period after end, events are
    // dropped; then the held keys are read again and every key whose state changed meanwhile is
    // delivered as a press or release, so the caller's record stays true. Calls nest.
    virtual void beginSyntheticInput() = 0;
    virtual void endSyntheticInput() = 0;
};

} // namespace tavren
