#include "platform/x11/keyboardholder.h"

#include <algorithm>

namespace tavren {
namespace {

bool isOurs(const KeyboardScene& scene, std::uint32_t client) {
    return std::find(scene.ownClients.begin(), scene.ownClients.end(), client) !=
           scene.ownClients.end();
}

// A window of a program other than ours and the focused one.
bool isAnotherProgramsWindow(const KeyboardScene& scene, const KeyboardScene::Popup& popup) {
    return popup.client != 0 && popup.client != scene.focusClient && !isOurs(scene, popup.client);
}

} // namespace

bool keyboardHeldElsewhere(const KeyboardScene& scene) {
    if (!scene.grabbed)
        return false;
    // No program has the focus: the grab cannot be the one the paste is for.
    if (scene.focusClient == 0)
        return true;
    return std::any_of(scene.popups.begin(), scene.popups.end(), [&scene](const auto& popup) {
        if (popup.client == 0 || popup.informational || (popup.windowManagers && popup.inputOnly))
            return false;
        if (isOurs(scene, popup.client))
            return popup.takesFocus;
        return isAnotherProgramsWindow(scene, popup) &&
               (popup.appearedAfterFocus || popup.coversScreen);
    });
}

bool screenLockerHoldsKeyboard(const KeyboardScene& scene) {
    if (!scene.grabbed)
        return false;
    const auto showsSomething = [&scene](std::uint32_t client) {
        return std::any_of(scene.popups.begin(), scene.popups.end(), [client](const auto& popup) {
            return popup.client == client && !popup.inputOnly;
        });
    };
    return std::any_of(scene.popups.begin(), scene.popups.end(), [&](const auto& popup) {
        if (!isAnotherProgramsWindow(scene, popup) || popup.windowManagers)
            return false;
        return popup.coversScreen ||
               (popup.inputOnly && !popup.underEveryManaged && !showsSomething(popup.client));
    });
}

bool appearedAfterFocus(const std::optional<WindowAges>& ages, std::uint32_t window,
                        std::uint32_t focusClient) {
    if (!ages)
        return true;
    const auto known = ages->windows.find(window);
    if (known == ages->windows.end())
        return true;
    if (focusClient != ages->focusClient)
        return false;
    return known->second > ages->focusSince;
}

void WindowAgeRecord::begin(std::uint32_t focusClient,
                            const std::vector<std::uint32_t>& mappedWindows) {
    std::lock_guard lock(m_mutex);
    m_counter = 0;
    m_ages.emplace();
    m_ages->focusClient = focusClient;
    for (const std::uint32_t window : mappedWindows)
        m_ages->windows[window] = 0;
}

void WindowAgeRecord::end() {
    std::lock_guard lock(m_mutex);
    m_ages.reset();
}

void WindowAgeRecord::windowMapped(std::uint32_t window) {
    std::lock_guard lock(m_mutex);
    if (m_ages)
        m_ages->windows[window] = ++m_counter;
}

void WindowAgeRecord::windowUnmapped(std::uint32_t window) {
    std::lock_guard lock(m_mutex);
    if (m_ages)
        m_ages->windows.erase(window);
}

void WindowAgeRecord::focusSeen(std::uint32_t client) {
    std::lock_guard lock(m_mutex);
    if (!m_ages || m_ages->focusClient == client)
        return;
    m_ages->focusClient = client;
    m_ages->focusSince = ++m_counter;
}

std::optional<WindowAges> WindowAgeRecord::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_ages;
}

void WindowEventBurst::windowMapped(std::uint32_t window) {
    m_events.push_back({Kind::mapped, window});
}

void WindowEventBurst::windowUnmapped(std::uint32_t window) {
    m_events.push_back({Kind::unmapped, window});
}

void WindowEventBurst::activeWindowAnnounced() {
    m_events.push_back({Kind::announced, 0});
}

void WindowEventBurst::applyTo(WindowAgeRecord& record,
                               const std::function<std::uint32_t()>& lookAtFocus) {
    std::optional<std::size_t> lastAnnounced;
    bool looks = false;
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        looks = looks || m_events[i].kind != Kind::unmapped;
        if (m_events[i].kind == Kind::announced)
            lastAnnounced = i;
    }
    const std::optional<std::uint32_t> focus =
        looks ? std::optional<std::uint32_t>(lookAtFocus()) : std::nullopt;
    for (std::size_t i = 0; i < m_events.size(); ++i) {
        const Event& event = m_events[i];
        if (event.kind == Kind::mapped)
            record.windowMapped(event.window);
        else if (event.kind == Kind::unmapped)
            record.windowUnmapped(event.window);
        if (lastAnnounced == i)
            record.focusSeen(*focus);
    }
    if (focus && !lastAnnounced)
        record.focusSeen(*focus);
    m_events.clear();
}

} // namespace tavren
