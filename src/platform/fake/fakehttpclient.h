#pragma once

#include "platform/httpclient.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

// A scripted HttpClient. Replies are queued per exact URL or in plain order; a request takes
// the first reply queued for its URL, else the next one in order, else fails (Other) saying no
// reply was scripted. It applies the real client's URL policy (InvalidUrl, InsecureUrl before
// anything is sent), honours onHead, onBody, onProgress and the stop token, and records every
// request that would have reached the network.
class FakeHttpClient final : public HttpClient {
public:
    struct Reply {
        HttpResponse response;          // header names are lower-cased when served
        std::optional<HttpError> error; // when set, the exchange fails with it instead
        std::size_t chunkSize = 0;      // body handed out in chunks of this size; 0: one chunk
        // Blocks like a server that never answers: Cancelled once stop is requested, TimedOut
        // after the request's timeoutSeconds (real time: keep it short) when that comes first.
        bool hang = false;
    };
    static Reply reply(int status, std::string body = {}, HttpHeaders headers = {});
    static Reply failure(HttpErrorKind kind, std::string message = "Scripted failure.");
    static Reply hanging();

    void enqueue(Reply reply);
    void enqueueFor(std::string url, Reply reply);

    std::vector<HttpRequest> requests() const;
    std::size_t requestCount() const;
    std::size_t pendingReplies() const;
    // Blocks until at least `count` requests have arrived or `timeout` passes; for tests that
    // call perform() on another thread.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    Result<HttpResponse, HttpError> perform(const HttpRequest& request,
                                            std::stop_token stop = {}) override;

private:
    std::optional<Reply> takeReply(const std::string& url);

    mutable std::mutex m_mutex;
    mutable std::condition_variable_any m_changed;
    std::deque<Reply> m_inOrder;
    std::map<std::string, std::deque<Reply>> m_byUrl;
    std::vector<HttpRequest> m_requests;
};

} // namespace tavren
