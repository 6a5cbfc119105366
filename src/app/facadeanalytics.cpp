#include "app/facadeanalytics.h"

#include "core/analytics.h"

namespace tavren {

void FacadeAnalytics::track(AnalyticsEvent event) {
    m_analytics.track(std::move(event));
}

void FacadeAnalytics::identify(std::optional<std::string> userId,
                               const AnalyticsInputs& properties) {
    m_analytics.identify(std::move(userId), properties);
}

void FacadeAnalytics::reset() {
    m_analytics.reset();
}

void FacadeAnalytics::flush() {
    m_analytics.flush();
}

} // namespace tavren
