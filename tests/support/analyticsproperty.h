#pragma once

#include "core/analyticsevent.h"

#include <string>

namespace tavren::test {

// One property of a tracked event, or "<absent>" so a table can expect its absence.
inline AnalyticsValue property(const AnalyticsEvent& event, const std::string& key) {
    const auto found = event.properties.find(key);
    return found == event.properties.end() ? AnalyticsValue(std::string("<absent>"))
                                           : found->second;
}

} // namespace tavren::test
