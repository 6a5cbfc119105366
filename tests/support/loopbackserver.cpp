#include "support/loopbackserver.h"

#include <algorithm>
#include <cctype>
#include <regex>

namespace tavren::test {

namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// httplib adds the peer's address to the headers; they were never sent.
bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const {
    const auto wanted = lowerCased(std::string(name));
    for (const auto& [key, value] : headers) {
        if (key == wanted)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    const auto wanted = lowerCased(std::string(name));
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return header.first == wanted; });
}

LoopbackServer::LoopbackServer() {
    // Short keep-alive so that a client holding its connection open cannot delay stop().
    m_server.set_keep_alive_timeout(1);
    auto dispatcher = [this](const httplib::Request& request, httplib::Response& response) {
        dispatch(request, response);
    };
    m_server.Get(".*", dispatcher);
    m_server.Post(".*", dispatcher);
    m_server.Put(".*", dispatcher);
    m_server.Patch(".*", dispatcher);
    m_server.Delete(".*", dispatcher);
    m_server.Options(".*", dispatcher);

    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return;
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() only takes effect once the accept loop runs; the socket already queues
    // connections, so this wait costs clients nothing.
    for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    stop();
}

std::string LoopbackServer::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string LoopbackServer::url(std::string_view path) const {
    return baseUrl() + std::string(path);
}

void LoopbackServer::on(std::string method, std::string pathPattern, Handler handler) {
    std::lock_guard lock(m_mutex);
    m_routes.push_back({std::move(method), std::move(pathPattern), std::move(handler)});
}

void LoopbackServer::respond(std::string method, std::string pathPattern, int status,
                             std::string body, std::string contentType) {
    on(std::move(method), std::move(pathPattern),
       [status, body = std::move(body), contentType = std::move(contentType)](
           const httplib::Request&, httplib::Response& response) {
           response.status = status;
           response.set_content(body, contentType.c_str());
       });
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

bool LoopbackServer::holdUntilStopped(std::chrono::milliseconds limit) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_stopping; });
}

void LoopbackServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void LoopbackServer::dispatch(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{request.method, request.path, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) {
        if (!isPseudoHeader(name))
            recorded.headers.emplace_back(lowerCased(name), value);
    }
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(recorded));
        for (auto route = m_routes.rbegin(); route != m_routes.rend(); ++route) {
            const bool methodMatches = route->method == request.method ||
                                       (route->method == "GET" && request.method == "HEAD");
            if (methodMatches && std::regex_match(request.path, std::regex(route->pattern))) {
                handler = route->handler;
                break;
            }
        }
    }
    m_changed.notify_all();
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
    }
}

} // namespace tavren::test
