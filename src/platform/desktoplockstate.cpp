#include "platform/desktoplockstate.h"

#include <algorithm>

namespace tavren {
namespace {

ScreenLockState combined(bool locked, bool unlocked) {
    if (locked)
        return ScreenLockState::locked;
    return unlocked ? ScreenLockState::unlocked : ScreenLockState::unknown;
}

} // namespace

void DesktopLockRecord::told(Source source, double uptime, ScreenLockState state) {
    Told& told = m_told.at(static_cast<std::size_t>(source));
    if (!told.empty() && told.back().second == state)
        return;
    told.emplace_back(uptime, state);
    while (told.size() > kKept)
        told.pop_front();
}

ScreenLockState DesktopLockRecord::stateAt(double uptime) const {
    bool locked = false;
    bool unlocked = false;
    for (const Told& told : m_told) {
        // The last change heard at or before `uptime`; nothing heard by then is unknown.
        const auto after =
            std::upper_bound(told.begin(), told.end(), uptime,
                             [](double at, const std::pair<double, ScreenLockState>& change) {
                                 return at < change.first;
                             });
        if (after == told.begin())
            continue;
        const ScreenLockState state = std::prev(after)->second;
        locked = locked || state == ScreenLockState::locked;
        unlocked = unlocked || state == ScreenLockState::unlocked;
    }
    return combined(locked, unlocked);
}

ScreenLockState DesktopLockRecord::stateNow() const {
    bool locked = false;
    bool unlocked = false;
    for (const Told& told : m_told) {
        if (told.empty())
            continue;
        locked = locked || told.back().second == ScreenLockState::locked;
        unlocked = unlocked || told.back().second == ScreenLockState::unlocked;
    }
    return combined(locked, unlocked);
}

ScreenLockState DesktopFirstScreenLockProbe::stateAtPress(double pressUptime) {
    const ScreenLockState told = m_desktop.stateAt(pressUptime);
    return told != ScreenLockState::unknown ? told : m_windows.stateAtPress(pressUptime);
}

ScreenLockState DesktopFirstScreenLockProbe::stateNow() {
    const ScreenLockState told = m_desktop.stateNow();
    return told != ScreenLockState::unknown ? told : m_windows.stateNow();
}

} // namespace tavren
