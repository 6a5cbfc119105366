#pragma once

#include "platform/keyeventsource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

class Clock;
class WindowAgeRecord;

// What the X server's event stamps say of our own clock. A local server stamps events with its
// monotonic clock in milliseconds (wrapping at 32 bits), which is our uptime clock; a remote
// server, or one on another clock, stamps with a time of its own that says nothing of ours. A
// stamp reads as our clock when it lies at most kMaxLagMs before our reading (the local-clock
// test): a key read at once, or after the main thread was busy for a moment.
class X11ServerClock {
public:
    static constexpr std::int32_t kMaxLagMs = 5000;
    // No event is read this late: a stamp further behind is another clock's.
    static constexpr std::int32_t kMaxLateMs = 24 * 60 * 60 * 1000;
    // `whileStopped` tells whether an uptime lies within the process's last stop from its
    // terminal.
    X11ServerClock(const Clock& clock, std::function<bool(double uptime)> whileStopped);

    // When the event happened, in uptime seconds: its stamp when that passes the local-clock
    // test, else the time of reading.
    double eventUptime(std::uint32_t stamp) const;
    // Whether a press was made while the process was stopped from its terminal (and went to the
    // focused window, not to us). Such presses are read long after the continue, so their own
    // stamps cannot pass the local-clock test: the server's clock is known to be ours from the
    // last telling event read outside a stop, which passed it. Unknown or another clock: never.
    bool pressedWhileStopped(std::uint32_t stamp) const;
    // Every event read, in order: what it tells of the server's clock.
    void observe(std::uint32_t stamp);

private:
    std::int32_t lagMs(std::uint32_t stamp, double now) const;

    const Clock& m_clock;
    std::function<bool(double)> m_whileStopped;
    std::optional<bool> m_serverClockIsOurs;
};

// KeyEventSource over XInput 2 raw key events and raw button presses selected on the root window,
// read on a connection of our own and driven by a socket notifier on the main thread. Raw events
// reach us whichever client has the focus and even while another client grabs the keyboard. Key
// state queries go through a second connection, so they never pull events into the listening
// queue unseen. Keys are taken with passive grabs (XGrabKey) on the root window through a third
// connection that a thread of its own reads (X11KeyGrabber), which stop() closes. A grab names
// modifier bits, which the keys of a group may share with other real keys (Right Ctrl's Control
// with Left Ctrl): such a grab is synchronous, and that thread replays a press without a key of
// each group held to the focused window at once, whatever the main thread is doing.
class X11KeyEventSource final : public KeyEventSource {
public:
    // Seconds after the last synthetic chord during which events are still ours.
    static constexpr double kSyntheticQuietPeriod = 0.1;
    // A grab another client took while our chord was posted is tried again this often, this
    // many times.
    static constexpr double kGrabRetryInterval = 1.0;
    static constexpr int kGrabRetries = 5;

    // Connects to `displayName`, or to $DISPLAY when empty; without a display every call
    // reports unsupported or nothing. `windowAges` (may be null, outlives the source) tells the
    // keyboard check of the grab thread's chords which popups are new (X11ScreenWatch).
    explicit X11KeyEventSource(Clock& clock, const std::string& displayName = {},
                               const WindowAgeRecord* windowAges = nullptr);
    ~X11KeyEventSource() override;
    X11KeyEventSource(const X11KeyEventSource&) = delete;
    X11KeyEventSource& operator=(const X11KeyEventSource&) = delete;

    Status start(Handler handler) override;
    void stop() override;
    bool isRunning() const override;
    std::optional<std::vector<std::uint32_t>> pressedKeys() override;
    std::optional<bool> capsLockOn() override;
    Status grabKey(const KeyGrab& grab) override;
    void ungrabKeys() override;
    void setGrabHandler(GrabHandler handler) override;
    using KeyEventSource::beginSyntheticInput;
    void beginSyntheticInput(const std::vector<std::uint32_t>& ownPresses) override;
    void endSyntheticInput() override;
    std::optional<Status> postChord(const std::vector<std::uint32_t>& modifierKeys,
                                    const std::vector<std::uint32_t>& presses) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
