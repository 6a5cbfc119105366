#pragma once

#include "platform/taskbarhint.h"

#include <memory>
#include <string>

namespace tavren {

// TaskbarHint over Xlib on a connection of its own.
class X11TaskbarHint final : public TaskbarHint {
public:
    // Connects to `displayName`, or to $DISPLAY when empty; without a display every call fails.
    explicit X11TaskbarHint(const std::string& displayName = {});
    ~X11TaskbarHint() override;
    X11TaskbarHint(const X11TaskbarHint&) = delete;
    X11TaskbarHint& operator=(const X11TaskbarHint&) = delete;

    Status setSkipsTaskbar(WindowId window, bool skips) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
