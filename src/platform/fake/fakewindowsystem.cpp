#include "platform/fake/fakewindowsystem.h"

namespace tavren {

std::optional<WindowId> FakeWindowSystem::activeWindow() {
    if (!m_available || m_active == 0)
        return std::nullopt;
    return m_active;
}

std::optional<WindowInfo> FakeWindowSystem::windowInfo(WindowId window) {
    if (!m_available)
        return std::nullopt;
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return std::nullopt;
    return it->second;
}

Status FakeWindowSystem::activate(WindowId window) {
    if (!m_available)
        return Error::make("WindowSystemError", "displayUnavailable", "No display is available.");
    if (m_windows.find(window) == m_windows.end())
        return Error::make("WindowSystemError", "windowNotFound", "The window no longer exists.");
    m_active = window;
    m_activations.push_back(window);
    return Status::success();
}

bool FakeWindowSystem::ownsPrimarySelection(WindowId window) {
    return m_available && window != 0 && window == m_primaryOwner;
}

void FakeWindowSystem::addWindow(WindowInfo info) {
    const auto id = info.window;
    m_windows[id] = std::move(info);
}

void FakeWindowSystem::removeWindow(WindowId window) {
    m_windows.erase(window);
}

Status FakeWindowSystem::setInputArea(WindowId window, std::optional<WindowArea> area) {
    if (!m_available)
        return Error::make("WindowSystemError", "displayUnavailable", "No display is available.");
    if (area)
        m_inputAreas[window] = *area;
    else
        m_inputAreas.erase(window);
    return Status::success();
}

std::optional<WindowArea> FakeWindowSystem::inputArea(WindowId window) const {
    const auto it = m_inputAreas.find(window);
    if (it == m_inputAreas.end())
        return std::nullopt;
    return it->second;
}

} // namespace tavren
