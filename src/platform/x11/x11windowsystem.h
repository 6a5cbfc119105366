#pragma once

#include "platform/windowsystem.h"

#include <memory>
#include <string>

namespace tavren {

// WindowSystem over Xlib on a connection of its own (so it never disturbs Qt's), following the
// EWMH and ICCCM conventions.
class X11WindowSystem final : public WindowSystem {
public:
    // Connects to `displayName`, or to $DISPLAY when empty. When that fails the object is
    // unavailable, never an error.
    explicit X11WindowSystem(const std::string& displayName = {});
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    bool isAvailable() const override;
    std::optional<WindowId> activeWindow() override;
    std::optional<WindowInfo> windowInfo(WindowId window) override;
    Status activate(WindowId window) override;
    bool ownsPrimarySelection(WindowId window) override;
    bool hasCompositingManager() override;
    Status setInputArea(WindowId window, std::optional<WindowArea> area) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
