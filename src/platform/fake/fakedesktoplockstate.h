#pragma once

#include "platform/desktoplockstate.h"

#include <vector>

namespace tavren {

// The desktop tells what the test says, at every moment alike; records the moments asked about.
class FakeDesktopLockState final : public DesktopLockState {
public:
    ScreenLockState stateAt(double uptime) const override {
        m_askedAt.push_back(uptime);
        return m_state;
    }
    ScreenLockState stateNow() const override { return m_state; }

    void setState(ScreenLockState state) { m_state = state; }
    const std::vector<double>& askedAt() const { return m_askedAt; }

private:
    ScreenLockState m_state = ScreenLockState::unknown;
    mutable std::vector<double> m_askedAt;
};

} // namespace tavren
