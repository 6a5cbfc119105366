#pragma once

#include "platform/screenlockprobe.h"

#include <memory>
#include <string>

namespace tavren {

class Clock;
class WindowAgeRecord;

// What the screen shows of who may hold the keyboard, followed on an X connection of its own that
// a thread of its own reads: the order in which override-redirect top-level windows are mapped and
// the focus moves from one program to another (WindowAgeRecord, read by the keyboard checks
// before each chord), and when the session's screen saver is on (the MIT-SCREEN-SAVER extension's
// notifications).
//
// The focus is looked at (a round trip) once per read of the event stream that brought a map of
// an override-redirect window or a new active window (_NET_ACTIVE_WINDOW on the root), however
// many it brought (WindowEventBurst): a window manager that announces nothing still has each
// popup's focus noted, and a program mapping and unmapping popups as fast as the server allows
// costs that thread a look per read and the main thread nothing.
//
// As a ScreenLockProbe it answers "locked" for a press made while the screen saver was on (the
// press that wakes it comes after the saver's end in the event stream, stamped with the same
// time) or while a locker holds the keyboard (X11KeyboardCheck::lockerHoldsKeyboard, asked on a
// second connection of the main thread's), and "unknown" without a display. Main thread, but for
// windowAges().
class X11ScreenWatch final : public ScreenLockProbe {
public:
    // The longest catchUp() waits for the watch's thread.
    static constexpr double kCatchUpLimit = 0.1;

    // Connects to `displayName`, or to $DISPLAY when empty; without a display it follows
    // nothing: windowAges() stays empty and every press is "unknown".
    explicit X11ScreenWatch(const Clock& clock, const std::string& displayName = {});
    // Joins the watch's thread.
    ~X11ScreenWatch() override;
    X11ScreenWatch(const X11ScreenWatch&) = delete;
    X11ScreenWatch& operator=(const X11ScreenWatch&) = delete;

    // Thread-safe; answers nothing while no display is followed.
    const WindowAgeRecord& windowAges() const;
    // Waits until the watch's thread has read every event the server sent before now (one round
    // trip), at most kCatchUpLimit: call it before a check that reads windowAges(), not while
    // another connection of ours holds the server. A window mapped since and not read yet counts
    // as new to the record, as one mapped after the call does.
    void catchUp();

    ScreenLockState stateAtPress(double pressUptime) override;
    // A locker only (X11KeyboardCheck::lockerHoldsKeyboard); the screen saver is not asked.
    ScreenLockState stateNow() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
