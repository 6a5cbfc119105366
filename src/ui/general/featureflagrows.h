#pragma once

#include "core/appbuild.h"

#include <string>
#include <vector>

// The developer feature-flag rows: what each row shows for the flags' stored overrides.

namespace tavren {

class DefaultsStore;

struct FeatureFlagRow {
    AppFeatureFlag flag;
    std::string title;
    std::string detail;
    // "Override: On" in the accent colour while an override is stored, else "Default: Off" in
    // the secondary colour.
    std::string stateLine;
    bool stateIsOverride = false;
    bool isOn = false;
    bool resetIsEnabled = false; // drawn at 0.35 opacity while disabled
    bool showDivider = true;     // every row but the last flag's
    bool operator==(const FeatureFlagRow&) const = default;
};

inline constexpr double kDisabledResetOpacity = 0.35;

// One row per flag in declaration order, read from the stored overrides.
std::vector<FeatureFlagRow> featureFlagRows(const DefaultsStore& defaults);

} // namespace tavren
