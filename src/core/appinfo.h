#pragma once

#include "platform/windowsystem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

class DesktopEntryIndex;

// Tavren's own desktop file id, which stands in for a bundle identifier: the application's
// .desktop file is installed as "<id>.desktop".
inline constexpr std::string_view kAppBundleIdentifier = "app.tavren.Tavren";
inline constexpr std::string_view kAppDisplayName = "Tavren";

// The application that receives the text of a run. Equal when name and bundle identifier are:
// icon, process and window do not count.
struct AppInfo {
    std::string name;
    std::optional<std::string> bundleIdentifier; // the .desktop id
    std::optional<std::string> icon;             // theme icon name or absolute path
    std::optional<std::int64_t> pid;             // set only for another running application
    WindowId window = 0;                         // its focused top-level window; 0 when none

    bool operator==(const AppInfo& other) const {
        return name == other.name && bundleIdentifier == other.bundleIdentifier;
    }

    // The record named by the localised "hud.currentApp", with nothing else.
    static AppInfo placeholder();
    // This application's own record (no process or window).
    static AppInfo currentApplication();

    // The focused application, leaving this application out; never fails. Uses the lookup
    // installed with FocusedAppLookup::setShared(); without one (no display), the placeholder.
    static AppInfo focusedTarget(const std::optional<std::string>& excluding);
};

// Finds the focused application from the focused top-level window: the window's process and
// WM_CLASS lead to its .desktop entry (name, icon, id). A window of this process is this
// application, whether or not its .desktop file is installed. Main thread, like WindowSystem.
class FocusedAppLookup {
public:
    // `windows` may be null (no display). `ownPid` defaults to this process.
    FocusedAppLookup(WindowSystem* windows, std::shared_ptr<DesktopEntryIndex> entries,
                     std::optional<std::int64_t> ownPid = std::nullopt);

    AppInfo focusedTarget(const std::optional<std::string>& excluding) const;

    // The process-wide lookup used by AppInfo::focusedTarget; the composition root installs it
    // and removes it (nullptr) before the window system goes away.
    static void setShared(FocusedAppLookup* lookup);
    static FocusedAppLookup* shared();

private:
    WindowSystem* m_windows;
    std::shared_ptr<DesktopEntryIndex> m_entries;
    std::int64_t m_ownPid;
};

// The interface of the running process for desktop entries: the locale of LC_ALL, LC_MESSAGES
// or LANG, in that order ("C" when none is set).
std::string messagesLocale();

} // namespace tavren
