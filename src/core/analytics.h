#pragma once

#include "core/analyticsevent.h"
#include "core/analyticsproperties.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class BuildInfoSource;
class DefaultsStore;
class HttpClient;
class SerialExecutor;

// Where analytics calls end up. Called one at a time, in call order, on the facade's queue.
class AnalyticsDestination {
public:
    virtual ~AnalyticsDestination() = default;
    virtual std::string name() const = 0;
    virtual void configure() = 0;
    virtual void identify(const std::optional<std::string>& userId,
                          const AnalyticsProperties& properties) = 0;
    virtual void reset() = 0;
    virtual void track(const AnalyticsEvent& event) = 0;
    // Returns once the destination has handed everything on (or given up within its bound).
    virtual void flush() = 0;
};

// Prints each call as one "[Analytics] ..." line.
class DebugAnalyticsDestination final : public AnalyticsDestination {
public:
    explicit DebugAnalyticsDestination(std::ostream& out);
    std::string name() const override { return "debug"; }
    void configure() override;
    void identify(const std::optional<std::string>& userId,
                  const AnalyticsProperties& properties) override;
    void reset() override;
    void track(const AnalyticsEvent& event) override;
    void flush() override {}

private:
    std::ostream& m_out;
};

// What configure() reads when it runs.
struct AnalyticsEnvironment {
    const BuildInfoSource* build = nullptr;  // null: the compiled build information
    const DefaultsStore* defaults = nullptr; // null: no stored values
    std::function<std::optional<std::string>(const char*)> env; // null: the process environment
    // Makes the destination of the analytics service for the resolved key and zone name;
    // without it no such destination is made, key or not.
    using ServiceDestinationFactory = std::function<std::unique_ptr<AnalyticsDestination>(
        const std::string& apiKey, const std::string& serverZone)>;
    ServiceDestinationFactory makeServiceDestination;
    std::ostream* debugOutput = nullptr; // null: standard output

    // The application's set-up: the Amplitude client uploads through `http` and keeps its queue
    // in the data folder's "Analytics" folder. Both references must outlive
    // Analytics::shutdown(). Made where the client lives (account/amplitudeanalytics.cpp).
    static AnalyticsEnvironment standard(HttpClient& http, const DefaultsStore& defaults);
};

// The one way the system reports product analytics. Senders call it from any thread; calls reach
// the destinations in order on the serial queue "app.tavren.analytics". Events tracked before
// configure() meet no destination and are lost.
class Analytics {
public:
    explicit Analytics(std::function<AnalyticsEnvironment()> environment);
    ~Analytics();
    Analytics(const Analytics&) = delete;
    Analytics& operator=(const Analytics&) = delete;

    // The process-wide facade, reading the environment given to setSharedEnvironment().
    static Analytics& shared();
    // The composition root calls this before configure().
    static void setSharedEnvironment(AnalyticsEnvironment environment);

    // Sets up the destinations, once per process; later calls change nothing.
    void configure();
    void track(AnalyticsEvent event);
    void identify(std::optional<std::string> userId, const AnalyticsInputs& properties = {});
    void reset();
    // Blocks until every earlier call and every destination's flush have finished.
    void flush();
    // Flushes nothing; ends every destination (their own threads included). Called last at
    // quit, before the objects the environment refers to go away. Later calls do nothing.
    void shutdown();

    // The destinations' names, in order (waits for earlier calls).
    std::vector<std::string> destinationNames();

private:
    std::function<AnalyticsEnvironment()> m_environment;
    // Queue state, touched only on m_queue.
    std::vector<std::unique_ptr<AnalyticsDestination>> m_destinations;
    bool m_isConfigured = false;
    bool m_isShutDown = false;
    std::unique_ptr<SerialExecutor> m_queue;
};

} // namespace tavren
