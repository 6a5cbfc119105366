#pragma once

#include "platform/windowsystem.h"

#include <map>
#include <vector>

namespace tavren {

// A scripted desktop: a set of windows, one of them active. Behaves like the X11 backend,
// including for windows that vanished (no info, activation fails) and an unavailable display.
class FakeWindowSystem final : public WindowSystem {
public:
    bool isAvailable() const override { return m_available; }
    std::optional<WindowId> activeWindow() override;
    std::optional<WindowInfo> windowInfo(WindowId window) override;
    Status activate(WindowId window) override;
    bool ownsPrimarySelection(WindowId window) override;
    bool hasCompositingManager() override { return m_available && m_compositing; }
    Status setInputArea(WindowId window, std::optional<WindowArea> area) override;
    // The input area last set for `window`; nothing when none was set or it was given back.
    std::optional<WindowArea> inputArea(WindowId window) const;

    void setAvailable(bool available) { m_available = available; }
    // Adds or replaces a window (keyed by info.window).
    void addWindow(WindowInfo info);
    void removeWindow(WindowId window);
    // 0: nothing has the focus. A window id that is not (or no longer) present is reported as
    // it stands, like a window that vanished right after the focus query.
    void setActiveWindow(WindowId window) { m_active = window; }
    // The program of `window` takes the primary selection; 0: nobody owns it.
    void setPrimarySelectionOwner(WindowId window) { m_primaryOwner = window; }
    void setCompositingManager(bool running) { m_compositing = running; }

    // Every window passed to a successful activate(), in order.
    const std::vector<WindowId>& activations() const { return m_activations; }

private:
    bool m_available = true;
    WindowId m_active = 0;
    WindowId m_primaryOwner = 0;
    bool m_compositing = false;
    std::map<WindowId, WindowArea> m_inputAreas;
    std::map<WindowId, WindowInfo> m_windows;
    std::vector<WindowId> m_activations;
};

} // namespace tavren
