#include "app/areafakes.h"

namespace tavren::test {

std::vector<std::string> RecordingAnalytics::names() const {
    std::vector<std::string> result;
    for (const AnalyticsEvent& event : events)
        result.push_back(event.name);
    return result;
}

std::vector<AnalyticsEvent> RecordingAnalytics::named(const std::string& name) const {
    std::vector<AnalyticsEvent> result;
    for (const AnalyticsEvent& event : events) {
        if (event.name == name)
            result.push_back(event);
    }
    return result;
}

} // namespace tavren::test
