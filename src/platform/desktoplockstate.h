#pragma once

#include "platform/screenlockprobe.h"

#include <array>
#include <cstddef>
#include <deque>
#include <utility>

namespace tavren {

// The desktop's own word on whether its screen is locked, where the desktop tells it: the screen
// saver services of the desktops (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver,
// org.cinnamon.ScreenSaver) and logind's LockedHint of the session. GNOME's lock screen is part of
// its compositor and shows no locker window: only the desktop can tell it. Answers from what the
// desktop told last, never waiting on it. Main thread.
class DesktopLockState {
public:
    virtual ~DesktopLockState() = default;

    // The state the desktop had told at `uptime` (seconds of Clock::uptime, not after now): a
    // press that woke the screen saver was made while it was on, though the desktop tells its
    // end only after the press. "unknown" where no service tells anything (a bare window
    // manager), before a service's first answer, and after it went away or stopped answering.
    virtual ScreenLockState stateAt(double uptime) const = 0;
    // The state as last told.
    virtual ScreenLockState stateNow() const = 0;
};

// What each of the desktop's services told and when it was heard (uptime seconds). At a moment,
// a lock any service told wins; else an unlocked screen one told; else nothing is known.
class DesktopLockRecord {
public:
    enum class Source : std::size_t {
        freedesktopScreenSaver,
        gnomeScreenSaver,
        cinnamonScreenSaver,
        logind,
        count,
    };
    // Changes heard per service: a press is asked about a moment after it was made.
    static constexpr std::size_t kKept = 8;

    // `source` told `state` at `uptime` (its answer or its signal heard then); "unknown" when it
    // went away or its answer was an error. Uptimes only grow.
    void told(Source source, double uptime, ScreenLockState state);
    ScreenLockState stateAt(double uptime) const;
    ScreenLockState stateNow() const;

private:
    using Told = std::deque<std::pair<double, ScreenLockState>>;
    std::array<Told, static_cast<std::size_t>(Source::count)> m_told;
};

// The screen lock as the desktop tells it, and where it tells nothing, as `windows` reads it (a
// bare window manager's locker programs, the X screen saver). Main thread.
class DesktopFirstScreenLockProbe final : public ScreenLockProbe {
public:
    // Both outlive the probe.
    DesktopFirstScreenLockProbe(const DesktopLockState& desktop, ScreenLockProbe& windows)
        : m_desktop(desktop), m_windows(windows) {}

    ScreenLockState stateAtPress(double pressUptime) override;
    ScreenLockState stateNow() override;

private:
    const DesktopLockState& m_desktop;
    ScreenLockProbe& m_windows;
};

} // namespace tavren
