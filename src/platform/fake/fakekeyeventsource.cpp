#include "platform/fake/fakekeyeventsource.h"

#include "core/error.h"

#include <algorithm>

namespace tavren {

Status FakeKeyEventSource::start(Handler handler) {
    if (!m_available)
        return Error::make("KeyEventSourceError", "unsupported", "No desktop-wide key events");
    m_handler = std::move(handler);
    m_running = true;
    ++m_startCount;
    return Status::success();
}

void FakeKeyEventSource::stop() {
    m_running = false;
    m_handler = nullptr;
    m_grabs.clear();
}

Status FakeKeyEventSource::grabKey(const KeyGrab& grab) {
    if (!m_running)
        return Error::make("KeyEventSourceError", "unsupported", "Not running");
    if (std::find(m_taken.begin(), m_taken.end(), grab) != m_taken.end())
        return Error::make("KeyEventSourceError", "taken", "Another client holds the key");
    m_grabs.push_back(grab);
    return Status::success();
}

std::optional<std::vector<std::uint32_t>> FakeKeyEventSource::pressedKeys() {
    if (!m_keyStateReadable)
        return std::nullopt;
    return std::vector<std::uint32_t>(m_held.begin(), m_held.end());
}

std::optional<bool> FakeKeyEventSource::capsLockOn() {
    if (!m_keyStateReadable)
        return std::nullopt;
    return m_capsLock;
}

void FakeKeyEventSource::beginSyntheticInput(const std::vector<std::uint32_t>&) {
    if (m_syntheticDepth++ == 0) {
        m_heldAtSuppression = m_held;
        m_pressedWhileSuppressed.clear();
    }
}

void FakeKeyEventSource::reportGrab(const KeyGrab& grab, bool held) {
    std::erase(m_grabs, grab);
    if (held)
        m_grabs.push_back(grab);
    if (m_grabHandler)
        m_grabHandler(grab, held);
}

void FakeKeyEventSource::endSyntheticInput() {
    if (m_syntheticDepth == 0 || --m_syntheticDepth > 0)
        return;
    for (auto key : m_heldAtSuppression) {
        if (!m_held.contains(key))
            deliver({key, false, m_lastUptime});
    }
    for (auto key : m_held) {
        if (!m_heldAtSuppression.contains(key))
            deliver({key, true, m_lastUptime});
    }
}

void FakeKeyEventSource::press(std::uint32_t xKeycode, double uptime) {
    const bool repeat = !m_held.insert(xKeycode).second;
    m_lastUptime = uptime;
    if (m_syntheticDepth == 0)
        deliver({xKeycode, true, uptime});
    else if (!repeat && m_pressedWhileSuppressed.insert(xKeycode).second)
        deliver({xKeycode, true, uptime, false, true});
}

void FakeKeyEventSource::release(std::uint32_t xKeycode, double uptime) {
    m_held.erase(xKeycode);
    m_lastUptime = uptime;
    if (m_syntheticDepth == 0)
        deliver({xKeycode, false, uptime});
}

void FakeKeyEventSource::click(std::uint32_t button, double uptime) {
    m_lastUptime = uptime;
    deliver({button, true, uptime, true, m_syntheticDepth > 0});
}

void FakeKeyEventSource::setHeld(std::uint32_t xKeycode, bool held) {
    if (held)
        m_held.insert(xKeycode);
    else
        m_held.erase(xKeycode);
}

void FakeKeyEventSource::deliver(const RawKeyEvent& event) {
    if (m_running && m_handler)
        m_handler(event);
}

} // namespace tavren
