#pragma once

#include "platform/desktoplockstate.h"

#include <memory>
#include <optional>
#include <string>

namespace tavren {

class Clock;

// DesktopLockState over D-Bus. On the session bus it follows org.freedesktop.ScreenSaver,
// org.gnome.ScreenSaver and org.cinnamon.ScreenSaver: GetActive asked whenever a service appears
// (never starting one that is not running), ActiveChanged followed, and a service that goes away
// or answers GetActive with an error (GNOME's settings daemon owns org.freedesktop.ScreenSaver for
// inhibitions alone) tells nothing. On the system bus it follows logind's LockedHint of this
// process's session (PropertiesChanged); a hint that is not set tells nothing, since the lockers
// of bare window managers never set it. Every call is asynchronous: a service that hangs leaves
// its last answer, or nothing, never a wait. Main thread.
class DBusDesktopLockState final : public DesktopLockState {
public:
    // Names of QtDBus connections to use in place of the session and the system bus (tests);
    // unset: the buses of the session.
    struct Buses {
        std::optional<std::string> session;
        std::optional<std::string> system;
    };

    explicit DBusDesktopLockState(const Clock& clock, Buses buses = {});
    ~DBusDesktopLockState() override;
    DBusDesktopLockState(const DBusDesktopLockState&) = delete;
    DBusDesktopLockState& operator=(const DBusDesktopLockState&) = delete;

    ScreenLockState stateAt(double uptime) const override;
    ScreenLockState stateNow() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
