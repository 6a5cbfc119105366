#pragma once

#include "core/appinfo.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

class DesktopEntryIndex;
class WindowSystem;

// Finds the focused application from the focused top-level window: the window's process and
// WM_CLASS lead to its .desktop entry (name, icon, id). A window of this process is this
// application, whether or not its .desktop file is installed. Main thread, like WindowSystem.
class FocusedAppLookup final : public FocusedAppSource {
public:
    // `windows` may be null (no display). `ownPid` defaults to this process.
    FocusedAppLookup(WindowSystem* windows, std::shared_ptr<DesktopEntryIndex> entries,
                     std::optional<std::int64_t> ownPid = std::nullopt);

    AppInfo focusedTarget(const std::optional<std::string>& excluding) const override;

    // Installs the lookup AppInfo::focusedTarget asks; the composition root installs it and
    // removes it (nullptr) before the window system goes away.
    static void setShared(const FocusedAppLookup* lookup);

private:
    WindowSystem* m_windows;
    std::shared_ptr<DesktopEntryIndex> m_entries;
    std::int64_t m_ownPid;
};

// The interface of the running process for desktop entries: the locale of LC_ALL, LC_MESSAGES
// or LANG, in that order ("C" when none is set).
std::string messagesLocale();

} // namespace tavren
