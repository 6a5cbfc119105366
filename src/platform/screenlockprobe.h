#pragma once

namespace tavren {

// Whether the session's screen was locked or blanked when a key went down.
enum class ScreenLockState {
    unlocked,
    // A screen locker held the keyboard, or the session's screen saver was on (the press woke
    // it): the press was meant for the locker or to wake the screen.
    locked,
    // It could not be asked (no display to ask): nothing is known either way.
    unknown,
};

// Asked at each press of a shortcut, before anything is recorded or shown: a press at a locked
// screen must start nothing, or anyone at the locked machine could dictate into the user's
// clipboard and History. Asked again while a run is under way: a run the lock comes into must
// not paste into the locker or leave its words on the clipboard. Costs the window system's
// round trips only, never a wait on another program. Main thread.
class ScreenLockProbe {
public:
    virtual ~ScreenLockProbe() = default;

    // The state at the press made at `pressUptime` (seconds of Clock::uptime, the key event's own
    // time), asked a moment after it. A press that woke the screen saver was made while it was
    // on. A locker is judged as it stands when asked: no locker goes away at a press of a
    // shortcut key. "unknown" when the backend cannot ask, never "unlocked".
    virtual ScreenLockState stateAtPress(double pressUptime) = 0;
    // Whether a screen locker holds the keyboard now, asked while a run records or is being
    // finished: a lock that comes meanwhile ends the run's paste. The screen saver alone is no
    // lock (the screen only blanked; nobody is kept out). "unknown" when the backend cannot ask.
    virtual ScreenLockState stateNow() = 0;
};

} // namespace tavren
