#pragma once

#include "platform/keyeventsource.h"

#include <memory>
#include <string>

namespace tavren {

class Clock;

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
    // reports unsupported or nothing.
    explicit X11KeyEventSource(Clock& clock, const std::string& displayName = {});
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
