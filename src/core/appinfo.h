#pragma once

#include "core/windowid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// Tavren's own desktop file id: the application's .desktop file is installed as "<id>.desktop".
inline constexpr std::string_view kAppDesktopId = "app.tavren.Tavren";
inline constexpr std::string_view kAppDisplayName = "Tavren";

// The application that receives the text of a run. Equal when name and desktop id are:
// icon, process and window do not count.
struct AppInfo {
    std::string name;
    std::optional<std::string> desktopId; // the .desktop id
    std::optional<std::string> icon;      // theme icon name or absolute path
    std::optional<std::int64_t> pid;      // set only for another running application
    WindowId window = 0;                  // its focused top-level window; 0 when none

    bool operator==(const AppInfo& other) const {
        return name == other.name && desktopId == other.desktopId;
    }

    // The record named by the localised "hud.currentApp", with nothing else.
    static AppInfo placeholder();
    // This application's own record (no process or window).
    static AppInfo currentApplication();

    // The focused application, leaving this application out; never fails. Asks the source
    // installed with setFocusedAppSource(); without one (no display), the placeholder.
    static AppInfo focusedTarget(const std::optional<std::string>& excluding);
};

// Tells which application has the focus. The desktop service that knows it lives above core
// (engine/focusedapplookup.h); core only holds the installed one.
class FocusedAppSource {
public:
    virtual ~FocusedAppSource() = default;
    virtual AppInfo focusedTarget(const std::optional<std::string>& excluding) const = 0;
};

// Installs the source AppInfo::focusedTarget asks (nullptr removes it). The source must stay
// alive until it is removed.
void setFocusedAppSource(const FocusedAppSource* source);

} // namespace tavren
