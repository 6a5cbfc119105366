#include "engine/desktop/focusedapplookup.h"

#include "core/desktopentry.h"
#include "core/error.h"
#include "core/l10n.h"
#include "platform/windowsystem.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace tavren {
namespace {

// The executable of a process; "" when it is gone or belongs to another user.
std::string executableOf(std::int64_t pid) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec)
        return {};
    auto path = target.string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
        path.resize(path.size() - kDeleted.size());
    return path;
}

bool sameIdentifier(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a == b; // two absent identifiers count as equal
}

} // namespace

FocusedAppLookup::FocusedAppLookup(WindowSystem* windows,
                                   std::shared_ptr<DesktopEntryIndex> entries,
                                   std::optional<std::int64_t> ownPid)
    : m_windows(windows), m_entries(std::move(entries)),
      m_ownPid(ownPid.value_or(std::int64_t{::getpid()})) {}

void FocusedAppLookup::setShared(const FocusedAppLookup* lookup) {
    setFocusedAppSource(lookup);
}

AppInfo FocusedAppLookup::focusedTarget(const std::optional<std::string>& excluding) const {
    // X11 has one active window, so the running application that is active and the frontmost
    // application are the same one: the owner of that window. (Whether it has a task bar entry
    // changes nothing here, since nothing else could be taken in its place.)
    if (m_windows == nullptr || !m_windows->isAvailable())
        return AppInfo::placeholder();
    const auto window = m_windows->activeWindow();
    if (!window)
        return AppInfo::placeholder();
    const auto info = m_windows->windowInfo(*window);
    if (!info)
        return AppInfo::placeholder(); // it closed while we looked

    AppInfo result;
    result.pid = info->pid;
    result.window = *window;
    if (info->pid && *info->pid == m_ownPid) {
        const auto self = AppInfo::currentApplication();
        if (sameIdentifier(self.desktopId, excluding))
            return self;
        result.name = self.name;
        result.desktopId = self.desktopId;
        result.icon = self.icon;
        return result;
    }

    std::optional<DesktopEntry> entry;
    if (m_entries) {
        const auto executable = info->pid ? executableOf(*info->pid) : std::string();
        entry = m_entries->match(info->wmClassClass, info->wmClassInstance, executable);
    }
    if (entry) {
        result.desktopId = entry->id;
        result.name = entry->localizedName(messagesLocale());
        if (!entry->icon.empty())
            result.icon = entry->icon;
    } else {
        // No .desktop entry: the window class is the name X11 gives the application.
        result.name = !info->wmClassClass.empty() ? info->wmClassClass : info->wmClassInstance;
    }
    if (sameIdentifier(result.desktopId, excluding))
        return AppInfo::currentApplication();
    if (trimmed(result.name).empty())
        result.name = L10n::localizedString("hud.currentApp");
    return result;
}

std::string messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return "C";
}

} // namespace tavren
