#include "core/analytics.h"

#include "core/appbuild.h"
#include "core/defaultsstore.h"
#include "core/serialexecutor.h"

#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>

namespace tavren {

// ---- Debug -------------------------------------------------------------------------------------

DebugAnalyticsDestination::DebugAnalyticsDestination(std::ostream& out) : m_out(out) {}

void DebugAnalyticsDestination::configure() {
    m_out << "[Analytics] Debug destination enabled" << std::endl;
}

void DebugAnalyticsDestination::identify(const std::optional<std::string>& userId,
                                         const AnalyticsProperties& properties) {
    m_out << "[Analytics] identify userID=" << userId.value_or("anonymous")
          << " properties=" << debugDescription(properties) << std::endl;
}

void DebugAnalyticsDestination::reset() {
    m_out << "[Analytics] reset" << std::endl;
}

void DebugAnalyticsDestination::track(const AnalyticsEvent& event) {
    m_out << "[Analytics] event=" << event.name
          << " properties=" << debugDescription(event.properties) << std::endl;
}

// ---- Facade ------------------------------------------------------------------------------------

namespace {

std::mutex g_sharedEnvironmentMutex;
AnalyticsEnvironment g_sharedEnvironment;

std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace

Analytics::Analytics(std::function<AnalyticsEnvironment()> environment)
    : m_environment(std::move(environment)),
      m_queue(std::make_unique<SerialExecutor>("app.tavren.analytics")) {}

Analytics::~Analytics() {
    shutdown();
    m_queue.reset();
}

Analytics& Analytics::shared() {
    static Analytics analytics([] {
        std::lock_guard lock(g_sharedEnvironmentMutex);
        return g_sharedEnvironment;
    });
    return analytics;
}

void Analytics::setSharedEnvironment(AnalyticsEnvironment environment) {
    std::lock_guard lock(g_sharedEnvironmentMutex);
    g_sharedEnvironment = std::move(environment);
}

void Analytics::configure() {
    m_queue->post([this] {
        if (m_isConfigured || m_isShutDown)
            return;
        const AnalyticsEnvironment environment =
            m_environment ? m_environment() : AnalyticsEnvironment{};
        const auto env = environment.env ? environment.env : processEnvironment;
        const BuildInfoSource& build =
            environment.build ? *environment.build : CompiledBuildInfo::shared();
        MemoryDefaultsStore noDefaults;
        const DefaultsStore& defaults = environment.defaults ? *environment.defaults : noDefaults;
        const auto configuration = AnalyticsConfiguration::resolve(build, defaults, env);

        std::vector<std::unique_ptr<AnalyticsDestination>> destinations;
        if (!configuration.apiKey.empty() && environment.makeServiceDestination) {
            if (auto destination = environment.makeServiceDestination(configuration.apiKey,
                                                                      configuration.serverZone))
                destinations.push_back(std::move(destination));
        }
        if (env("TAVREN_ANALYTICS_DEBUG") == std::optional<std::string>("1"))
            destinations.push_back(std::make_unique<DebugAnalyticsDestination>(
                environment.debugOutput ? *environment.debugOutput : std::cout));
        m_destinations = std::move(destinations);
        for (auto& destination : m_destinations)
            destination->configure();
        m_isConfigured = true;
    });
}

void Analytics::track(AnalyticsEvent event) {
    m_queue->post([this, event = std::move(event)] {
        for (auto& destination : m_destinations)
            destination->track(event);
    });
}

void Analytics::identify(std::optional<std::string> userId, const AnalyticsInputs& properties) {
    m_queue->post(
        [this, userId = std::move(userId), properties = AnalyticsEvent::sanitized(properties)] {
            for (auto& destination : m_destinations)
                destination->identify(userId, properties);
        });
}

void Analytics::reset() {
    m_queue->post([this] {
        for (auto& destination : m_destinations)
            destination->reset();
    });
}

void Analytics::flush() {
    if (m_queue->isCurrentThread())
        return; // waiting for our own queue would never end
    m_queue->post([this] {
        for (auto& destination : m_destinations)
            destination->flush();
    });
    m_queue->drain();
}

void Analytics::shutdown() {
    if (m_queue->isCurrentThread())
        return;
    m_queue->post([this] {
        m_isShutDown = true;
        m_destinations.clear();
    });
    m_queue->drain();
}

std::vector<std::string> Analytics::destinationNames() {
    std::promise<std::vector<std::string>> names;
    auto future = names.get_future();
    m_queue->post([&] {
        std::vector<std::string> out;
        for (const auto& destination : m_destinations)
            out.push_back(destination->name());
        names.set_value(std::move(out));
    });
    return future.get();
}

} // namespace tavren
