#pragma once

#include "core/analyticsproperties.h"
#include "core/appsettings.h"
#include "core/settingfields.h"

#include <optional>
#include <string>
#include <vector>

namespace tavren {

// One changed setting as analytics name it. The configurations have no name or value: they are
// reported by their own events.
struct SettingChange {
    const SettingField* field = nullptr;
    std::string setting; // "launch_at_login", ...; empty for the configurations
    AnalyticsValue value = false;

    bool operator==(const SettingChange&) const = default;
};

// The change of one field between two values, or nothing when it is equal. Numbers compare
// exactly; the microphone is reported as "custom" or "system_default", never by its id.
std::optional<SettingChange> settingChange(const SettingField& field, const AppSettings& previous,
                                           const AppSettings& current);

// Every changed field, in the settings table's order.
std::vector<SettingChange> settingChanges(const AppSettings& previous, const AppSettings& current);

} // namespace tavren
