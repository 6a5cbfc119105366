#include "core/appinfo.h"

#include "core/error.h"
#include "core/l10n.h"

#include <atomic>

namespace tavren {
namespace {

std::atomic<const FocusedAppSource*> g_focusedAppSource{nullptr};

} // namespace

AppInfo AppInfo::placeholder() {
    return AppInfo{L10n::localizedString("hud.currentApp")};
}

AppInfo AppInfo::currentApplication() {
    AppInfo info;
    const auto name = trimmed(kAppDisplayName);
    info.name = name.empty() ? L10n::localizedString("hud.currentApp") : name;
    info.desktopId = std::string(kAppDesktopId);
    // Our .desktop file names its icon after the application id.
    info.icon = std::string(kAppDesktopId);
    return info;
}

AppInfo AppInfo::focusedTarget(const std::optional<std::string>& excluding) {
    if (const auto* source = g_focusedAppSource.load())
        return source->focusedTarget(excluding);
    return placeholder();
}

void setFocusedAppSource(const FocusedAppSource* source) {
    g_focusedAppSource.store(source);
}

} // namespace tavren
