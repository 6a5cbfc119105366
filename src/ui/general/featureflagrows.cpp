#include "ui/general/featureflagrows.h"

#include "core/defaultsstore.h"
#include "core/l10n.h"

namespace tavren {

namespace {

std::string onOff(bool value) {
    return L10n::localizedString(value ? l10nKey("developer.featureFlagOn")
                                       : l10nKey("developer.featureFlagOff"));
}

} // namespace

std::vector<FeatureFlagRow> featureFlagRows(const DefaultsStore& defaults) {
    std::vector<FeatureFlagRow> rows;
    const std::vector<AppFeatureFlag>& flags = allFeatureFlags();
    for (AppFeatureFlag flag : flags) {
        FeatureFlagRow row{flag, {}, {}, {}, false, false, false, flag != flags.back()};
        row.title = L10n::localizedString(titleKey(flag));
        row.detail = L10n::localizedString(detailKey(flag));
        row.isOn = AppFeatureFlags::boolValue(defaults, flag);
        row.stateIsOverride = AppFeatureFlags::hasOverride(defaults, flag);
        row.resetIsEnabled = row.stateIsOverride;
        // Every flag is off by default.
        row.stateLine =
            row.stateIsOverride
                ? L10n::formattedString("developer.featureFlagOverrideFormat", {onOff(row.isOn)})
                : L10n::formattedString("developer.featureFlagDefaultFormat", {onOff(false)});
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace tavren
