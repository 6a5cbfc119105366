#include "account/amplitudeanalytics.h"

#include "core/appbuild.h"
#include "core/defaultsstore.h"
#include "core/manualscheduler.h"
#include "platform/fake/fakehttpclient.h"
#include "support/fakebuildinfo.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace tavren;

namespace {

std::vector<nlohmann::json> queuedEvents(const fs::path& dir) {
    std::vector<nlohmann::json> events;
    std::ifstream in(dir / "amplitude-queue.jsonl");
    std::string line;
    while (std::getline(in, line))
        events.push_back(nlohmann::json::parse(line));
    return events;
}

class AnalyticsTest : public ::testing::Test {
protected:
    AnalyticsTest() : m_scheduler(m_clock) {}

    // A facade whose configuration reads these sources; its Amplitude client runs its jobs on
    // the test's manual scheduler.
    std::unique_ptr<Analytics> makeAnalytics() {
        return std::make_unique<Analytics>([this] {
            AnalyticsEnvironment environment;
            environment.build = &m_build;
            environment.defaults = &m_defaults;
            environment.env = [this](const char* name) -> std::optional<std::string> {
                auto it = m_env.find(name);
                return it == m_env.end() ? std::nullopt : std::optional<std::string>(it->second);
            };
            environment.debugOutput = &m_debug;
            environment.makeServiceDestination =
                amplitudeDestinations([this](const std::string& key, AmplitudeServerZone zone) {
                    m_clientKeys.push_back(key);
                    m_clientZones.push_back(zone);
                    AmplitudeClientOptions options;
                    options.apiKey = key;
                    options.serverZone = zone;
                    options.storageDir = storage();
                    auto client =
                        std::make_unique<AmplitudeClient>(options, m_http, m_clock, &m_scheduler);
                    m_client = client.get();
                    return client;
                });
            return environment;
        });
    }
    fs::path storage() const { return fs::path(m_dir.path().toStdString()) / "Analytics"; }

    QTemporaryDir m_dir;
    FakeBuildInfo m_build;
    MemoryDefaultsStore m_defaults;
    std::map<std::string, std::string> m_env;
    std::ostringstream m_debug;
    ManualClock m_clock;
    ManualScheduler m_scheduler;
    FakeHttpClient m_http;
    std::vector<std::string> m_clientKeys;
    std::vector<AmplitudeServerZone> m_clientZones;
    AmplitudeClient* m_client = nullptr;
};

TEST_F(AnalyticsTest, ConfigurationSourcesInOrderTrimmed) {
    struct Case {
        const char* label;
        std::optional<std::string> envKey, defaultsKey, buildKey;
        std::optional<std::string> envZone, defaultsZone;
        std::string expectedKey; // "" for no Amplitude destination
        AmplitudeServerZone expectedZone;
    };
    const Case cases[] = {
        {"blank environment key falls to the defaults, trimmed", "   ", " key-from-defaults\n",
         "key-from-build", std::nullopt, std::nullopt, "key-from-defaults",
         AmplitudeServerZone::us},
        {"environment first", "env-key", "defaults-key", std::nullopt, "eu", std::nullopt,
         "env-key", AmplitudeServerZone::eu},
        {"build information last", std::nullopt, std::nullopt, "build-key", std::nullopt, " EU ",
         "build-key", AmplitudeServerZone::eu},
        {"an unknown zone is the US zone", "k", std::nullopt, std::nullopt, "Mars", std::nullopt,
         "k", AmplitudeServerZone::us},
        {"no key at all", std::nullopt, "\t", std::nullopt, std::nullopt, std::nullopt, "",
         AmplitudeServerZone::us},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_env.clear();
        m_build = FakeBuildInfo();
        m_defaults.removeValue("tavren.analytics.amplitudeAPIKey").ok();
        m_defaults.removeValue("tavren.analytics.amplitudeServerZone").ok();
        m_clientKeys.clear();
        m_clientZones.clear();
        if (c.envKey)
            m_env["TAVREN_AMPLITUDE_API_KEY"] = *c.envKey;
        if (c.envZone)
            m_env["TAVREN_AMPLITUDE_SERVER_ZONE"] = *c.envZone;
        if (c.defaultsKey) {
            ASSERT_TRUE(
                m_defaults.setValue("tavren.analytics.amplitudeAPIKey", *c.defaultsKey).ok());
        }
        if (c.defaultsZone) {
            ASSERT_TRUE(
                m_defaults.setValue("tavren.analytics.amplitudeServerZone", *c.defaultsZone).ok());
        }
        if (c.buildKey)
            m_build.set(std::string(kAmplitudeApiKeyKey), *c.buildKey);

        auto analytics = makeAnalytics();
        analytics->configure();
        const auto names = analytics->destinationNames();
        if (c.expectedKey.empty()) {
            EXPECT_TRUE(names.empty());
            EXPECT_TRUE(m_clientKeys.empty());
            continue;
        }
        EXPECT_EQ(names, std::vector<std::string>{"amplitude"});
        EXPECT_EQ(m_clientKeys, std::vector<std::string>{c.expectedKey});
        EXPECT_EQ(m_clientZones, std::vector<AmplitudeServerZone>{c.expectedZone});
    }
}

TEST_F(AnalyticsTest, ConfiguresOnceAndDropsEventsTrackedBefore) {
    m_env["TAVREN_AMPLITUDE_API_KEY"] = "key";
    m_env["TAVREN_ANALYTICS_DEBUG"] = "1";
    auto analytics = makeAnalytics();
    analytics->track(AnalyticsEvent("too_early"));
    analytics->configure();
    analytics->configure();
    analytics->track(AnalyticsEvent("app_launched", {{"flavor", "direct_release"}}));
    EXPECT_EQ(analytics->destinationNames(), (std::vector<std::string>{"amplitude", "debug"}));
    EXPECT_EQ(m_clientKeys.size(), 1u);
    EXPECT_EQ(m_debug.str(),
              "[Analytics] Debug destination enabled\n"
              "[Analytics] event=app_launched properties=[\"flavor\": \"direct_release\"]\n");
    m_scheduler.runPending();
    const auto events = queuedEvents(storage());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["event_type"], "app_launched");
}

TEST_F(AnalyticsTest, DebugOutputOnlyForExactlyOne) {
    for (const char* value : {"0", "true", " 1", ""}) {
        m_env = {{"TAVREN_ANALYTICS_DEBUG", value}};
        m_debug.str("");
        auto analytics = makeAnalytics();
        analytics->configure();
        analytics->track(AnalyticsEvent("x"));
        analytics->flush();
        EXPECT_EQ(m_debug.str(), "") << "value '" << value << "'";
    }
    m_env = {{"TAVREN_ANALYTICS_DEBUG", "1"}};
    auto analytics = makeAnalytics();
    analytics->configure();
    analytics->identify(std::nullopt);
    analytics->identify("user-1", {{"signed_in", true}, {"blank", ""}});
    analytics->reset();
    analytics->flush();
    EXPECT_EQ(m_debug.str(), "[Analytics] Debug destination enabled\n"
                             "[Analytics] identify userID=anonymous properties=[:]\n"
                             "[Analytics] identify userID=user-1 properties=[\"signed_in\": true]\n"
                             "[Analytics] reset\n");
}

TEST_F(AnalyticsTest, IdentifySetsTheUserAndSendsPropertiesOnlyWhenThereAreSome) {
    m_env["TAVREN_AMPLITUDE_API_KEY"] = "key";
    auto analytics = makeAnalytics();
    analytics->configure();
    analytics->identify("user-1", {{"signed_in", true}});
    analytics->track(AnalyticsEvent("signed"));
    analytics->identify(std::nullopt);
    analytics->track(AnalyticsEvent("anonymous"));
    analytics->destinationNames(); // waits for the calls above
    m_scheduler.runPending();
    const auto events = queuedEvents(storage());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]["event_type"], "$identify");
    EXPECT_EQ(events[0]["user_id"], "user-1");
    EXPECT_EQ(events[0]["user_properties"],
              nlohmann::json::parse(R"({"$set":{"signed_in":true}})"));
    EXPECT_EQ(events[1]["event_type"], "signed");
    EXPECT_EQ(events[1]["user_id"], "user-1");
    EXPECT_EQ(events[2]["event_type"], "anonymous");
    EXPECT_FALSE(events[2].contains("user_id"));
}

TEST_F(AnalyticsTest, ShutdownEndsTheDestinations) {
    m_env["TAVREN_AMPLITUDE_API_KEY"] = "key";
    auto analytics = makeAnalytics();
    analytics->configure();
    analytics->shutdown();
    analytics->track(AnalyticsEvent("after"));
    EXPECT_TRUE(analytics->destinationNames().empty());
}

} // namespace
