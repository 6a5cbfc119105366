#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavren {

// One key of the desktop going down or up, or a pointer button going down.
struct RawKeyEvent {
    std::uint32_t xKeycode = 0; // X keycode (evdev code + 8); the button number for a pointer
    bool pressed = false;
    double uptime = 0; // monotonic seconds (Clock::uptime) when the key moved
    // A pointer button (click, wheel step) rather than a key. Only presses are delivered: a
    // click while a shortcut's key is down makes that press a chord, as another key does.
    bool pointerButton = false;
    // A press of the user's while our own synthetic input was posted. Nothing else of the
    // desktop's state follows from it (the held keys are reconciled afterwards, see
    // KeyEventSource::beginSyntheticInput); it only tells that the user touched something.
    bool duringSyntheticInput = false;

    bool operator==(const RawKeyEvent&) const = default;
};

// A key combination taken from every other client (KeyEventSource::grabKey): the key with one
// key of each modifier group held, any of the group (Left or Right Ctrl, say).
struct KeyGrab {
    std::uint32_t xKeycode = 0;
    std::vector<std::vector<std::uint32_t>> modifierGroups; // X keycodes

    bool operator==(const KeyGrab&) const = default;
};

// View of the whole desktop's keyboard, whichever window has the focus: nothing is consumed,
// altered or delayed for other clients, except the key combinations taken with grabKey, whose
// presses are decided without waiting on the main thread. Called on the main thread.
class KeyEventSource {
public:
    using Handler = std::function<void(const RawKeyEvent&)>;
    virtual ~KeyEventSource() = default;

    // Starts delivering every key press and release, and every pointer button press, on the main
    // thread. Key repeat arrives as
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

    // Takes `grab` from every other client while the source runs: the focused window receives none
    // of its presses, repeats or releases, which still reach the handler. Only the groups' own keys
    // count: with another key of the same modifier (Left Ctrl for a group of Right Ctrl) the press
    // reaches the focused window. Lock keys (Caps Lock, Num Lock) on or off do not matter. Our own
    // synthetic input is never taken. A "taken" error when another client already holds it, an
    // "unsupported" error when the source is stopped or a modifier key of it has no modifier bit;
    // nothing is taken then. stop() gives every key back.
    virtual Status grabKey(const KeyGrab& grab) = 0;
    // Gives back every key taken with grabKey. Harmless when none is.
    virtual void ungrabKeys() = 0;
    // Called on the main thread when a grab taken with grabKey is no longer held (another client
    // took its combination while our own chord was posted and it could not be taken back), with
    // false, and with true when a later attempt takes it again.
    using GrabHandler = std::function<void(const KeyGrab&, bool held)>;
    virtual void setGrabHandler(GrabHandler handler) = 0;

    // Our own synthetic chords must never look like the user's keys, and their events cannot be
    // told apart by device. `ownPresses` are the keys the chord presses, one entry a press. From
    // begin on, the grabs the chord could set off are given back, and an active grab (a grabbed
    // key still held) ends, so the chord reaches the focused window; the other grabs stay. Between
    // begin and a short quiet period after end, the user's presses are delivered only as
    // `duringSyntheticInput` presses (every press beyond the chord's own); then the held keys are
    // read again and every key whose state changed meanwhile is delivered as a press or release,
    // so the caller's record stays true. Calls nest.
    virtual void beginSyntheticInput(const std::vector<std::uint32_t>& ownPresses) = 0;
    virtual void endSyntheticInput() = 0;
    void beginSyntheticInput() { beginSyntheticInput({}); }
    // Posts the chord of the synthetic input begun, when the source's own grabs could hold it
    // back: `presses` go down in order and up in reverse; the `modifierKeys` held then are let go
    // before and pressed again after (they count as the chord's presses). Success once posted, an
    // error when the server refused the keys or (KeySynthesizer::kKeyboardHeld) another program
    // holds the keyboard, nothing when the caller is to post the chord itself.
    virtual std::optional<Status> postChord(const std::vector<std::uint32_t>& modifierKeys,
                                            const std::vector<std::uint32_t>& presses) {
        static_cast<void>(modifierKeys);
        static_cast<void>(presses);
        return std::nullopt;
    }
};

} // namespace tavren
