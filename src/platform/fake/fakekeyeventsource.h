#pragma once

#include "platform/keyeventsource.h"

#include <set>
#include <vector>

namespace tavren {

// A scripted keyboard. press()/release() change the held keys and deliver the event like the X11
// backend: repeats of a held key arrive as presses; during synthetic input a new press of the
// user's arrives only as a `duringSyntheticInput` press (the chord itself presses nothing here),
// other events are dropped, and the held keys are reconciled when the synthetic input ends (here:
// at once, no quiet period). Grabs are only recorded: events reach the handler either way, as
// they do on X11.
class FakeKeyEventSource final : public KeyEventSource {
public:
    Status start(Handler handler) override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    std::optional<std::vector<std::uint32_t>> pressedKeys() override;
    std::optional<bool> capsLockOn() override;
    Status grabKey(const KeyGrab& grab) override;
    void ungrabKeys() override { m_grabs.clear(); }
    void setGrabHandler(GrabHandler handler) override { m_grabHandler = std::move(handler); }
    using KeyEventSource::beginSyntheticInput;
    void beginSyntheticInput(const std::vector<std::uint32_t>& ownPresses) override;
    void endSyntheticInput() override;

    // Test controls.
    void setAvailable(bool available) { m_available = available; }             // start() succeeds
    void setKeyStateReadable(bool readable) { m_keyStateReadable = readable; } // XQueryKeymap works
    void press(std::uint32_t xKeycode, double uptime);
    void release(std::uint32_t xKeycode, double uptime);
    // A pointer button press (1 left, 3 right, 4/5 wheel steps).
    void click(std::uint32_t button, double uptime);
    // Changes the held state without delivering anything (a key that went down unseen).
    void setHeld(std::uint32_t xKeycode, bool held);
    void setCapsLock(bool on) { m_capsLock = on; }
    // Another client holds `grab`: grabKey refuses it.
    void setTakenByAnotherClient(const KeyGrab& grab) { m_taken.push_back(grab); }
    const std::vector<KeyGrab>& grabbedKeys() const { return m_grabs; }
    // Another client took `grab` while our chord was posted (false), or a retry took it back.
    void reportGrab(const KeyGrab& grab, bool held);
    int startCount() const { return m_startCount; }
    bool isSuppressing() const { return m_syntheticDepth > 0; }

private:
    void deliver(const RawKeyEvent& event);

    Handler m_handler;
    GrabHandler m_grabHandler;
    std::set<std::uint32_t> m_pressedWhileSuppressed;
    bool m_available = true;
    bool m_keyStateReadable = true;
    bool m_running = false;
    bool m_capsLock = false;
    int m_startCount = 0;
    int m_syntheticDepth = 0;
    std::set<std::uint32_t> m_held;
    std::set<std::uint32_t> m_heldAtSuppression;
    std::vector<KeyGrab> m_grabs;
    std::vector<KeyGrab> m_taken;
    double m_lastUptime = 0;
};

} // namespace tavren
