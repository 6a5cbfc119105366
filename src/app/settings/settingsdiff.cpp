#include "app/settings/settingsdiff.h"

namespace tavren {

std::optional<SettingChange> settingChange(const SettingField& field, const AppSettings& previous,
                                           const AppSettings& current) {
    if (field.equal(previous, current))
        return std::nullopt;
    SettingChange change{&field, std::string(field.analyticsName)};
    if (field.analyticsValue && !field.analyticsName.empty())
        change.value = field.analyticsValue(current);
    return change;
}

std::vector<SettingChange> settingChanges(const AppSettings& previous, const AppSettings& current) {
    std::vector<SettingChange> changes;
    for (const SettingField& field : settingFields()) {
        if (auto change = settingChange(field, previous, current))
            changes.push_back(std::move(*change));
    }
    return changes;
}

} // namespace tavren
