#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tavren::test {

struct RecordedRequest {
    std::string method;
    std::string path;                                         // decoded, without the query
    std::string target;                                       // as sent: path and query
    std::vector<std::pair<std::string, std::string>> headers; // names lower-cased
    std::string body;

    // The first value of the header `name` (any case), or "" when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
};

// An HTTP server on 127.0.0.1 with an ephemeral port, running on its own threads from
// construction until stop() or destruction. Routes can be added or replaced at any time; a
// request no route matches gets 404. Every request is recorded before its handler runs, so a
// handler that never answers is still seen.
class LoopbackServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool isListening() const { return m_port > 0; }
    int port() const { return m_port; }
    std::string baseUrl() const;                  // "http://127.0.0.1:<port>"
    std::string url(std::string_view path) const; // baseUrl() + path

    // Sends requests with this method whose whole path matches `pathPattern` (ECMAScript regex)
    // to `handler`. The latest matching route wins; GET routes also serve HEAD.
    void on(std::string method, std::string pathPattern, Handler handler);
    // A route that answers with a fixed status, body and content type.
    void respond(std::string method, std::string pathPattern, int status, std::string body,
                 std::string contentType = "application/json");

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // For handlers and content providers that must not answer: blocks until the server stops or
    // `limit` passes. Returns true when the server stopped.
    bool holdUntilStopped(std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

    // Releases held handlers, closes the socket and joins the server's threads. Idempotent.
    void stop();

private:
    struct Route {
        std::string method;
        std::string pattern;
        Handler handler;
    };
    void dispatch(const httplib::Request& request, httplib::Response& response);

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = -1;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Route> m_routes;
    std::vector<RecordedRequest> m_requests;
    bool m_stopping = false;
};

} // namespace tavren::test
