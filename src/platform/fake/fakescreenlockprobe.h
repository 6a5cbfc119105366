#pragma once

#include "platform/screenlockprobe.h"

#include <vector>

namespace tavren {

// The screen locked or not as the test says; records the time of each press asked about, so
// that tests see which presses were checked, and counts the looks made during a run.
class FakeScreenLockProbe final : public ScreenLockProbe {
public:
    ScreenLockState stateAtPress(double pressUptime) override {
        m_asked.push_back(pressUptime);
        return m_state;
    }
    ScreenLockState stateNow() override {
        ++m_askedNow;
        return m_state;
    }

    void setState(ScreenLockState state) { m_state = state; }
    const std::vector<double>& asked() const { return m_asked; }
    int askedNow() const { return m_askedNow; }

private:
    ScreenLockState m_state = ScreenLockState::unlocked;
    std::vector<double> m_asked;
    int m_askedNow = 0;
};

} // namespace tavren
