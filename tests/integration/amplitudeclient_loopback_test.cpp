// Our Amplitude client against a real HTTP server on the loopback interface, through libcurl and
// the client's own executor thread.
#include "account/amplitudeclient.h"
#include "platform/curl/curlhttpclient.h"
#include "support/loopbackserver.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>

namespace fs = std::filesystem;
using namespace tavren;
using namespace std::chrono_literals;

namespace {

class AmplitudeLoopbackTest : public ::testing::Test {
protected:
    std::unique_ptr<AmplitudeClient> makeClient(const std::string& endpoint) {
        AmplitudeClientOptions options;
        options.apiKey = "loopback-key";
        options.endpoint = endpoint;
        options.storageDir = fs::path(m_dir.path().toStdString()) / "Analytics";
        return std::make_unique<AmplitudeClient>(options, m_http);
    }
    static std::vector<std::string> eventTypes(const test::RecordedRequest& request) {
        std::vector<std::string> types;
        const auto body = nlohmann::json::parse(request.body);
        for (const auto& event : body["events"])
            types.push_back(event["event_type"]);
        return types;
    }

    QTemporaryDir m_dir;
    CurlHttpClient m_http;
};

TEST_F(AmplitudeLoopbackTest, ThirtyEventsArriveAsOneBatch) {
    test::LoopbackServer server;
    server.respond("POST", "/2/httpapi", 200, R"({"code":200,"events_ingested":30})");
    auto client = makeClient(server.url("/2/httpapi"));
    client->setUserId("user-42");
    for (int i = 0; i < 30; ++i)
        client->track("event_" + std::to_string(i), {{"index", std::int64_t{i}}, {"ok", true}});
    ASSERT_TRUE(server.waitForRequests(1, 10s));
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["api_key"], "loopback-key");
    ASSERT_EQ(body["events"].size(), 30u);
    const auto& event = body["events"][29];
    EXPECT_EQ(event["event_type"], "event_29");
    EXPECT_EQ(event["user_id"], "user-42");
    EXPECT_EQ(event["event_properties"], nlohmann::json::parse(R"({"index":29,"ok":true})"));
    EXPECT_EQ(event["device_id"].get<std::string>().size(), 36u);
    EXPECT_TRUE(event["time"].is_number_integer());
}

TEST_F(AmplitudeLoopbackTest, ADownServerLosesNothingAcrossARestart) {
    std::string endpoint;
    {
        // A port that was just free: nothing listens there any more.
        test::LoopbackServer gone;
        endpoint = gone.url("/2/httpapi");
    }
    {
        auto client = makeClient(endpoint);
        client->track("first", {});
        client->track("second", {});
        client->flush(); // fails quickly: connection refused
    }
    test::LoopbackServer server;
    server.respond("POST", "/2/httpapi", 200, R"({"code":200})");
    auto restarted = makeClient(server.url("/2/httpapi"));
    restarted->flush();
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(eventTypes(server.requests()[0]), (std::vector<std::string>{"first", "second"}));
    restarted->flush();
    EXPECT_EQ(server.requestCount(), 1u) << "accepted events are not sent again";
}

TEST_F(AmplitudeLoopbackTest, FlushAtQuitReturnsWithinItsBoundWhenTheServerHangs) {
    test::LoopbackServer server;
    server.on("POST", "/2/httpapi", [&](const httplib::Request&, httplib::Response& response) {
        server.holdUntilStopped(30s);
        response.status = 200;
    });
    auto client = makeClient(server.url("/2/httpapi"));
    client->track("pending", {});
    // The server holds the request 30 s; the bound is the flush's own and room for a busy machine.
    constexpr auto kFlushBound = 2000ms;
    constexpr auto kBusyMachine = 3000ms;
    const auto start = std::chrono::steady_clock::now();
    client->flush(kFlushBound);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, kFlushBound + kBusyMachine);
    EXPECT_GE(server.requestCount(), 1u);
    client.reset(); // quitting right after the flush does not hang either
    EXPECT_LT(std::chrono::steady_clock::now() - start, kFlushBound + 2 * kBusyMachine);
    server.stop();

    // The event that never got its answer is still queued for the next launch.
    test::LoopbackServer next;
    next.respond("POST", "/2/httpapi", 200, R"({"code":200})");
    auto relaunched = makeClient(next.url("/2/httpapi"));
    relaunched->flush();
    ASSERT_EQ(next.requestCount(), 1u);
    EXPECT_EQ(eventTypes(next.requests()[0]), std::vector<std::string>{"pending"});
}

} // namespace
