#include "account/amplitudeclient.h"

#include "core/manualscheduler.h"
#include "platform/fake/fakehttpclient.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace fs = std::filesystem;
using namespace tavren;

namespace {

class AmplitudeClientTest : public ::testing::Test {
protected:
    AmplitudeClientTest() : m_scheduler(m_clock) {}

    std::unique_ptr<AmplitudeClient> makeClient() {
        AmplitudeClientOptions options;
        options.apiKey = "test-key";
        options.storageDir = storage();
        auto client = std::make_unique<AmplitudeClient>(options, m_http, m_clock, &m_scheduler);
        m_scheduler.runPending();
        return client;
    }
    fs::path storage() const { return fs::path(m_dir.path().toStdString()) / "Analytics"; }
    fs::path queueFile() const { return storage() / "amplitude-queue.jsonl"; }

    void track(AmplitudeClient& client, int count, const std::string& prefix = "event_") {
        for (int i = 0; i < count; ++i)
            client.track(prefix + std::to_string(i), {{"index", std::int64_t{i}}});
        m_scheduler.runPending();
    }
    // The event types of each request sent so far.
    std::vector<std::vector<std::string>> sentBatches() const {
        std::vector<std::vector<std::string>> batches;
        for (const auto& request : m_http.requests()) {
            const auto body = nlohmann::json::parse(request.body);
            std::vector<std::string> types;
            for (const auto& event : body["events"])
                types.push_back(event["event_type"]);
            batches.push_back(types);
        }
        return batches;
    }
    static std::vector<std::string> names(const std::string& prefix, int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i)
            out.push_back(prefix + std::to_string(i));
        return out;
    }

    QTemporaryDir m_dir;
    ManualClock m_clock;
    ManualScheduler m_scheduler;
    FakeHttpClient m_http;
};

TEST_F(AmplitudeClientTest, UploadsAfterThirtySecondsWithTheExpectedPayload) {
    auto client = makeClient();
    client->setUserId("user-7");
    track(*client, 2);
    m_scheduler.advance(29.9);
    EXPECT_EQ(m_http.requestCount(), 0u);

    m_http.enqueue(FakeHttpClient::reply(200, R"({"code":200})"));
    m_scheduler.advance(0.2);
    ASSERT_EQ(m_http.requestCount(), 1u);
    const auto request = m_http.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://api2.amplitude.com/2/httpapi");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["api_key"], "test-key");
    ASSERT_EQ(body["events"].size(), 2u);
    const auto& first = body["events"][0];
    EXPECT_EQ(first["event_type"], "event_0");
    EXPECT_EQ(first["user_id"], "user-7");
    EXPECT_EQ(first["device_id"], client->deviceIdForTesting());
    EXPECT_EQ(first["event_properties"], nlohmann::json::parse(R"({"index":0})"));
    EXPECT_EQ(first["time"], 1'700'000'000'000LL);
    EXPECT_TRUE(first["insert_id"].is_string());
    EXPECT_NE(first["insert_id"], body["events"][1]["insert_id"]);
    EXPECT_EQ(client->queuedCountForTesting(), 0u);
    EXPECT_EQ(fs::file_size(queueFile()), 0u);
}

TEST_F(AmplitudeClientTest, ThirtyQueuedEventsUploadAtOnce) {
    auto client = makeClient();
    m_http.enqueue(FakeHttpClient::reply(200));
    track(*client, 29);
    EXPECT_EQ(m_http.requestCount(), 0u);
    track(*client, 1, "last_");
    EXPECT_EQ(m_http.requestCount(), 1u);
    auto expected = names("event_", 0, 29);
    expected.push_back("last_0");
    EXPECT_EQ(sentBatches(), std::vector<std::vector<std::string>>{expected});
}

TEST_F(AmplitudeClientTest, FailedUploadsBackOffThenPauseUntilTheNextEvent) {
    auto client = makeClient();
    track(*client, 1);
    for (int i = 0; i < 7; ++i)
        m_http.enqueue(FakeHttpClient::failure(HttpErrorKind::ConnectivityFailure));
    m_scheduler.advance(30);
    EXPECT_EQ(m_http.requestCount(), 1u);
    // Retries after 1, 2, 4, 8, 16 and 32 s; then nothing more.
    const double delays[] = {1, 2, 4, 8, 16, 32};
    for (std::size_t i = 0; i < std::size(delays); ++i) {
        m_scheduler.advance(delays[i] - 0.01);
        EXPECT_EQ(m_http.requestCount(), i + 1) << "retry " << i;
        m_scheduler.advance(0.01);
        EXPECT_EQ(m_http.requestCount(), i + 2) << "retry " << i;
    }
    m_scheduler.advance(3600);
    EXPECT_EQ(m_http.requestCount(), 7u);
    EXPECT_EQ(client->queuedCountForTesting(), 1u);

    // A new event starts a new round, and both events go out.
    m_http.enqueue(FakeHttpClient::reply(200));
    track(*client, 1, "next_");
    m_scheduler.advance(30);
    EXPECT_EQ(m_http.requestCount(), 8u);
    EXPECT_EQ(sentBatches().back(), (std::vector<std::string>{"event_0", "next_0"}));
    EXPECT_EQ(client->queuedCountForTesting(), 0u);
}

TEST_F(AmplitudeClientTest, ServerAnswers) {
    struct Case {
        const char* label;
        std::vector<FakeHttpClient::Reply> replies;
        std::vector<std::vector<std::string>> batches;
        std::size_t left;
    };
    const Case cases[] = {
        {"rejected events are dropped, the others sent again",
         {FakeHttpClient::reply(400, R"({"code":400,"events_with_invalid_fields":{"time":[1]}})"),
          FakeHttpClient::reply(200)},
         {{"event_0", "event_1", "event_2"}, {"event_0", "event_2"}},
         0},
        {"a 400 naming no event drops the batch that can never succeed",
         {FakeHttpClient::reply(400, "not json")},
         {{"event_0", "event_1", "event_2"}},
         0},
        {"a wrong API key keeps the events",
         {FakeHttpClient::reply(400, R"({"code":400,"error":"Invalid API key: test-key"})")},
         {{"event_0", "event_1", "event_2"}},
         3},
        {"too large: the batch is split",
         {FakeHttpClient::reply(413), FakeHttpClient::reply(200), FakeHttpClient::reply(200),
          FakeHttpClient::reply(200)},
         {{"event_0", "event_1", "event_2"}, {"event_0"}, {"event_1"}, {"event_2"}},
         0},
        {"server error keeps the events",
         {FakeHttpClient::reply(503)},
         {{"event_0", "event_1", "event_2"}},
         3},
        {"rate limited keeps the events",
         {FakeHttpClient::reply(429)},
         {{"event_0", "event_1", "event_2"}},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(storage());
        FakeHttpClient http;
        AmplitudeClientOptions options;
        options.apiKey = "test-key";
        options.storageDir = storage();
        AmplitudeClient client(options, http, m_clock, &m_scheduler);
        for (const auto& reply : c.replies)
            http.enqueue(reply);
        for (int i = 0; i < 3; ++i)
            client.track("event_" + std::to_string(i), {});
        client.uploadNow();
        m_scheduler.runPending();
        std::vector<std::vector<std::string>> batches;
        for (const auto& request : http.requests()) {
            std::vector<std::string> types;
            const auto body = nlohmann::json::parse(request.body);
            for (const auto& event : body["events"])
                types.push_back(event["event_type"]);
            batches.push_back(types);
        }
        EXPECT_EQ(batches, c.batches);
        EXPECT_EQ(client.queuedCountForTesting(), c.left);
        m_scheduler.advance(7200); // let retries of this case run out before the next one
    }
}

TEST_F(AmplitudeClientTest, QueueAndDeviceSurviveARestart) {
    std::string deviceId;
    {
        auto client = makeClient();
        deviceId = client->deviceIdForTesting();
        m_http.enqueue(FakeHttpClient::failure(HttpErrorKind::ConnectivityFailure));
        track(*client, 3);
        client->uploadNow();
        m_scheduler.runPending();
        EXPECT_EQ(m_http.requestCount(), 1u);
    }
    auto restarted = makeClient();
    EXPECT_EQ(restarted->deviceIdForTesting(), deviceId);
    EXPECT_EQ(restarted->queuedCountForTesting(), 3u);
    m_http.enqueue(FakeHttpClient::reply(200));
    m_scheduler.advance(30); // left-over events go out without a new one
    ASSERT_EQ(m_http.requestCount(), 2u);
    EXPECT_EQ(sentBatches()[1], names("event_", 0, 3));
}

TEST_F(AmplitudeClientTest, DamagedQueueLinesAreSkippedAndATornLineDoesNotSwallowTheNext) {
    fs::create_directories(storage());
    std::ofstream(queueFile()) << R"({"event_type":"kept_0","device_id":"d"})"
                               << "\n"
                               << "garbage line\n"
                               << R"({"event_type":"torn)"; // a crash in the middle of an append
    auto client = makeClient();
    EXPECT_EQ(client->queuedCountForTesting(), 1u);
    track(*client, 1, "new_");
    auto restarted = (client.reset(), makeClient());
    EXPECT_EQ(restarted->queuedCountForTesting(), 2u);
    m_http.enqueue(FakeHttpClient::reply(200));
    restarted->uploadNow();
    m_scheduler.runPending();
    EXPECT_EQ(sentBatches().back(), (std::vector<std::string>{"kept_0", "new_0"}));
}

TEST_F(AmplitudeClientTest, ResetForgetsTheUserAndTheDevice) {
    auto client = makeClient();
    const auto before = client->deviceIdForTesting();
    client->setUserId("user-1");
    client->identify({{"signed_in", true}});
    client->reset();
    track(*client, 1);
    EXPECT_NE(client->deviceIdForTesting(), before);
    m_http.enqueue(FakeHttpClient::reply(200));
    client->uploadNow();
    m_scheduler.runPending();
    const auto events = nlohmann::json::parse(m_http.requests()[0].body)["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event_type"], "$identify");
    EXPECT_EQ(events[0]["user_id"], "user-1");
    EXPECT_EQ(events[0]["device_id"], before);
    EXPECT_FALSE(events[1].contains("user_id"));
    EXPECT_EQ(events[1]["device_id"], client->deviceIdForTesting());
}

TEST_F(AmplitudeClientTest, StorageIsPrivate) {
    auto client = makeClient();
    track(*client, 1);
    EXPECT_EQ(fs::status(storage()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(queueFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AmplitudeServerZone, Names) {
    EXPECT_EQ(amplitudeServerZone("EU"), AmplitudeServerZone::eu);
    EXPECT_EQ(amplitudeServerZone("eu"), AmplitudeServerZone::eu);
    EXPECT_EQ(amplitudeServerZone("US"), AmplitudeServerZone::us);
    EXPECT_EQ(amplitudeServerZone("Mars"), AmplitudeServerZone::us);
    EXPECT_EQ(amplitudeEndpoint(AmplitudeServerZone::eu), "https://api.eu.amplitude.com/2/httpapi");
}

} // namespace
