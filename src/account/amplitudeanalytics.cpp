#include "account/amplitudeanalytics.h"

#include "core/paths.h"

namespace tavren {

AmplitudeAnalyticsDestination::AmplitudeAnalyticsDestination(std::string apiKey,
                                                             AmplitudeServerZone zone,
                                                             ClientFactory makeClient)
    : m_apiKey(std::move(apiKey)), m_zone(zone), m_makeClient(std::move(makeClient)) {}

void AmplitudeAnalyticsDestination::configure() {
    if (!m_client && m_makeClient)
        m_client = m_makeClient(m_apiKey, m_zone);
}

void AmplitudeAnalyticsDestination::identify(const std::optional<std::string>& userId,
                                             const AnalyticsProperties& properties) {
    if (!m_client)
        return;
    m_client->setUserId(userId);
    if (!properties.empty())
        m_client->identify(properties);
}

void AmplitudeAnalyticsDestination::reset() {
    if (m_client)
        m_client->reset();
}

void AmplitudeAnalyticsDestination::track(const AnalyticsEvent& event) {
    if (m_client)
        m_client->track(event.name, event.properties);
}

void AmplitudeAnalyticsDestination::flush() {
    if (m_client)
        m_client->flush();
}

AnalyticsEnvironment::ServiceDestinationFactory
amplitudeDestinations(AmplitudeAnalyticsDestination::ClientFactory makeClient) {
    return [makeClient = std::move(makeClient)](
               const std::string& apiKey,
               const std::string& serverZone) -> std::unique_ptr<AnalyticsDestination> {
        return std::make_unique<AmplitudeAnalyticsDestination>(
            apiKey, amplitudeServerZone(serverZone), makeClient);
    };
}

// Declared with the environment in core, made here, where the client it needs lives.
AnalyticsEnvironment AnalyticsEnvironment::standard(HttpClient& http,
                                                    const DefaultsStore& defaults) {
    AnalyticsEnvironment environment;
    environment.defaults = &defaults;
    environment.makeServiceDestination =
        amplitudeDestinations([&http](const std::string& apiKey, AmplitudeServerZone zone) {
            AmplitudeClientOptions options;
            options.apiKey = apiKey;
            options.serverZone = zone;
            options.storageDir = Paths::dataDir() / "Analytics";
            return std::make_unique<AmplitudeClient>(std::move(options), http);
        });
    return environment;
}

} // namespace tavren
