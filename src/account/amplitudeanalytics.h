#pragma once

#include "account/amplitudeclient.h"
#include "core/analytics.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

// Sends to the Amplitude service through our client. Until configure() has made the client,
// every call does nothing.
class AmplitudeAnalyticsDestination final : public AnalyticsDestination {
public:
    using ClientFactory = std::function<std::unique_ptr<AmplitudeClient>(const std::string& apiKey,
                                                                         AmplitudeServerZone zone)>;
    AmplitudeAnalyticsDestination(std::string apiKey, AmplitudeServerZone zone,
                                  ClientFactory makeClient);

    std::string name() const override { return "amplitude"; }
    void configure() override;
    void identify(const std::optional<std::string>& userId,
                  const AnalyticsProperties& properties) override;
    void reset() override;
    void track(const AnalyticsEvent& event) override;
    void flush() override;

private:
    std::string m_apiKey;
    AmplitudeServerZone m_zone;
    ClientFactory m_makeClient;
    std::unique_ptr<AmplitudeClient> m_client;
};

// The facade's service destination: Amplitude, in the zone the configuration names, with
// clients made by `makeClient`.
AnalyticsEnvironment::ServiceDestinationFactory
amplitudeDestinations(AmplitudeAnalyticsDestination::ClientFactory makeClient);

} // namespace tavren
