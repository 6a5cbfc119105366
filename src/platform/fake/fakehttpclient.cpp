#include "platform/fake/fakehttpclient.h"

#include <algorithm>
#include <cctype>

namespace tavren {

namespace {

HttpError makeError(HttpErrorKind kind, std::string message) {
    return HttpError{kind, std::move(message), 0};
}

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The same policy as the real client, on a plain reading of the URL.
std::optional<HttpError> checkUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return makeError(HttpErrorKind::InvalidUrl, "The URL is not valid.");
    const auto scheme = lowerCased(std::string(url.substr(0, schemeEnd)));
    auto authority = url.substr(schemeEnd + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    if ((scheme != "https" && scheme != "http") || host.empty())
        return makeError(HttpErrorKind::InvalidUrl, "The URL is not an http or https URL.");
    if (scheme == "http" && !isLoopbackHost(host))
        return makeError(HttpErrorKind::InsecureUrl, "A secure (https) connection is required.");
    return std::nullopt;
}

HttpError cancelled() {
    return makeError(HttpErrorKind::Cancelled, "The request was cancelled.");
}

} // namespace

FakeHttpClient::Reply FakeHttpClient::reply(int status, std::string body, HttpHeaders headers) {
    Reply result;
    result.response.status = status;
    result.response.body = std::move(body);
    result.response.headers = std::move(headers);
    return result;
}

FakeHttpClient::Reply FakeHttpClient::failure(HttpErrorKind kind, std::string message) {
    Reply result;
    result.error = makeError(kind, std::move(message));
    return result;
}

FakeHttpClient::Reply FakeHttpClient::hanging() {
    Reply result;
    result.hang = true;
    return result;
}

void FakeHttpClient::enqueue(Reply reply) {
    std::lock_guard lock(m_mutex);
    m_inOrder.push_back(std::move(reply));
}

void FakeHttpClient::enqueueFor(std::string url, Reply reply) {
    std::lock_guard lock(m_mutex);
    m_byUrl[std::move(url)].push_back(std::move(reply));
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t FakeHttpClient::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

std::size_t FakeHttpClient::pendingReplies() const {
    std::lock_guard lock(m_mutex);
    std::size_t count = m_inOrder.size();
    for (const auto& [url, queue] : m_byUrl)
        count += queue.size();
    return count;
}

bool FakeHttpClient::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

std::optional<FakeHttpClient::Reply> FakeHttpClient::takeReply(const std::string& url) {
    if (auto found = m_byUrl.find(url); found != m_byUrl.end() && !found->second.empty()) {
        Reply reply = std::move(found->second.front());
        found->second.pop_front();
        return reply;
    }
    if (m_inOrder.empty())
        return std::nullopt;
    Reply reply = std::move(m_inOrder.front());
    m_inOrder.pop_front();
    return reply;
}

Result<HttpResponse, HttpError> FakeHttpClient::perform(const HttpRequest& request,
                                                        std::stop_token stop) {
    if (auto error = checkUrl(request.url))
        return *error;
    if (stop.stop_requested())
        return cancelled();

    std::optional<Reply> scripted;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        scripted = takeReply(request.url);
    }
    m_changed.notify_all();
    if (!scripted)
        return makeError(HttpErrorKind::Other,
                         "No reply scripted for " + urlForLog(request.url) + ".");

    if (scripted->hang) {
        std::mutex hangMutex;
        std::condition_variable_any woken;
        std::unique_lock lock(hangMutex);
        const auto limit = request.timeoutSeconds > 0
                               ? std::chrono::duration<double>(request.timeoutSeconds)
                               : std::chrono::duration<double>(std::chrono::hours(24));
        if (woken.wait_for(lock, stop, limit, [] { return false; }) || stop.stop_requested())
            return cancelled();
        return makeError(HttpErrorKind::TimedOut, "The request timed out.");
    }
    if (scripted->error)
        return *scripted->error;

    HttpResponse response = std::move(scripted->response);
    for (auto& header : response.headers)
        header.first = lowerCased(std::move(header.first));
    if (response.effectiveUrl.empty())
        response.effectiveUrl = request.url;
    std::string body = std::move(response.body);
    response.body.clear();
    if (request.onHead && !request.onHead(response))
        return makeError(HttpErrorKind::WriteFailed, "The received data could not be handled.");

    const auto total = static_cast<int64_t>(body.size());
    const std::size_t chunkSize = scripted->chunkSize > 0 ? scripted->chunkSize : body.size();
    int64_t received = 0;
    for (std::size_t offset = 0; offset < body.size(); offset += chunkSize) {
        if (stop.stop_requested())
            return cancelled();
        const auto chunk = std::string_view(body).substr(offset, chunkSize);
        if (request.onBody) {
            if (!request.onBody(chunk))
                return makeError(HttpErrorKind::WriteFailed,
                                 "The received data could not be handled.");
        } else {
            response.body.append(chunk);
        }
        received += static_cast<int64_t>(chunk.size());
        if (request.onProgress)
            request.onProgress(received, total);
    }
    return response;
}

} // namespace tavren
