#pragma once

#include "app/appmodelservices.h"

namespace tavren {

class Analytics;

// The model's analytics, sent through the process's analytics facade.
class FacadeAnalytics final : public AppAnalytics {
public:
    explicit FacadeAnalytics(Analytics& analytics) : m_analytics(analytics) {}
    void track(AnalyticsEvent event) override;
    void identify(std::optional<std::string> userId, const AnalyticsInputs& properties) override;
    void reset() override;
    void flush() override;

private:
    Analytics& m_analytics;
};

} // namespace tavren
