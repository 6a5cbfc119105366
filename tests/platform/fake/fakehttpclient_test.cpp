#include "platform/fake/fakehttpclient.h"

#include <gtest/gtest.h>

#include <future>

namespace tavren {
namespace {

using namespace std::chrono_literals;

TEST(FakeHttpClientTest, ServesUrlRepliesFirstThenInOrder) {
    FakeHttpClient client;
    client.enqueue(FakeHttpClient::reply(200, "first"));
    client.enqueue(FakeHttpClient::failure(HttpErrorKind::ConnectivityFailure));
    client.enqueueFor("https://hub.example/list",
                      FakeHttpClient::reply(404, "nope", {{"X-Id", "7"}}));

    auto listed = client.perform({.url = "https://hub.example/list"});
    auto first = client.perform({.url = "https://other.example/"});
    auto second = client.perform({.url = "https://hub.example/list"});
    auto unscripted = client.perform({.url = "https://other.example/?token=abc"});

    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->status, 404);
    EXPECT_EQ(listed->header("x-id"), "7");
    EXPECT_EQ(listed->headers.at(0).first, "x-id");
    EXPECT_EQ(listed->effectiveUrl, "https://hub.example/list");
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->body, "first");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().kind, HttpErrorKind::ConnectivityFailure);
    ASSERT_FALSE(unscripted.ok());
    EXPECT_EQ(unscripted.error().kind, HttpErrorKind::Other);
    EXPECT_EQ(unscripted.error().message.find("token"), std::string::npos);
    EXPECT_EQ(client.requestCount(), 4u);
    EXPECT_EQ(client.pendingReplies(), 0u);
}

TEST(FakeHttpClientTest, AppliesTheUrlPolicyWithoutRecording) {
    FakeHttpClient client;
    client.enqueue(FakeHttpClient::reply(200));
    const std::pair<std::string, HttpErrorKind> cases[] = {
        {"http://example.com/", HttpErrorKind::InsecureUrl},
        {"http://127.0.0.1@example.com/", HttpErrorKind::InsecureUrl},
        {"ftp://example.com/", HttpErrorKind::InvalidUrl},
        {"example.com", HttpErrorKind::InvalidUrl},
    };
    for (const auto& [url, kind] : cases) {
        auto result = client.perform({.url = url});
        ASSERT_FALSE(result.ok()) << url;
        EXPECT_EQ(result.error().kind, kind) << url;
    }
    EXPECT_EQ(client.requestCount(), 0u);
    EXPECT_TRUE(client.perform({.url = "http://127.0.0.1:8080/"}).ok());
}

TEST(FakeHttpClientTest, StreamsInChunksAndHonoursAborts) {
    FakeHttpClient client;
    auto chunked = FakeHttpClient::reply(200, "abcdefg");
    chunked.chunkSize = 3;
    client.enqueue(chunked);
    client.enqueue(chunked);
    std::vector<std::string> chunks;
    std::vector<std::pair<int64_t, int64_t>> progress;
    HttpRequest request{.url = "https://x.example/"};
    request.onBody = [&](std::string_view chunk) {
        chunks.emplace_back(chunk);
        return true;
    };
    request.onProgress = [&](int64_t received, int64_t total) {
        progress.emplace_back(received, total);
    };

    auto streamed = client.perform(request);
    request.onBody = [&](std::string_view) { return false; };
    auto aborted = client.perform(request);

    ASSERT_TRUE(streamed.ok());
    EXPECT_TRUE(streamed->body.empty());
    EXPECT_EQ(chunks, (std::vector<std::string>{"abc", "def", "g"}));
    EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{7, 7}));
    ASSERT_FALSE(aborted.ok());
    EXPECT_EQ(aborted.error().kind, HttpErrorKind::WriteFailed);
}

TEST(FakeHttpClientTest, HangingReplyEndsOnStop) {
    FakeHttpClient client;
    client.enqueue(FakeHttpClient::hanging());
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] {
        return client.perform({.url = "https://x.example/", .timeoutSeconds = 0}, stop.get_token());
    });
    ASSERT_TRUE(client.waitForRequests(1, 5s));

    stop.request_stop();
    auto result = pending.get();

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::Cancelled);
}

} // namespace
} // namespace tavren
