#pragma once

#include "account/textactionresult.h"
#include "core/clock.h"
#include "core/result.h"

#include <optional>
#include <stop_token>
#include <string>

namespace tavren {

class AccessTokenProvider;
class BuildInfoSource;
class HttpClient;

// The body of one text-action request. Members without a value are left out, never null.
struct BackendTextActionRequest {
    std::string action; // "translate" or "style"
    std::string text;
    std::optional<std::string> targetLanguage; // translate: the language's English name
    std::optional<std::string> style;          // style: the TextStyle raw value

    // Compact UTF-8 JSON.
    std::string jsonBody() const;
    bool operator==(const BackendTextActionRequest&) const = default;
};

// Sends one translate or style request to the backend's text-action function and sorts the
// answer into a result or a TextActionError (every error that names a provider names openAI,
// whichever provider the backend used). Keeps no state between calls.
class BackendTextActionClient {
public:
    static constexpr double kTimeoutSeconds = 15;

    // `baseUrl`: the backend's base URL; none (or not an absolute http(s) URL) means the build
    // has no backend and every request fails with a clear error before anything is sent.
    BackendTextActionClient(HttpClient& http, AccessTokenProvider& tokens,
                            std::optional<std::string> baseUrl,
                            const Clock& clock = SystemClock::shared());

    // The base URL compiled into this build, when one was configured.
    static std::optional<std::string> configuredBaseUrl(const BuildInfoSource& build);

    // "/functions/v1/text-action" resolved against the base URL (its path replaced), or none.
    const std::optional<std::string>& endpoint() const { return m_endpoint; }

    // Blocks; call from a worker thread. A stop request is honoured before the token, before
    // sending, during the exchange and after the answer, and always ends in a cancellation.
    Result<TextActionResult, TextActionFailure>
    performTextAction(const BackendTextActionRequest& request, std::stop_token stop = {});

    // Tests shorten the exchange's time limit; the product uses kTimeoutSeconds.
    void setTimeoutSeconds(double seconds) { m_timeoutSeconds = seconds; }

private:
    HttpClient& m_http;
    AccessTokenProvider& m_tokens;
    std::optional<std::string> m_endpoint;
    const Clock& m_clock;
    double m_timeoutSeconds = kTimeoutSeconds;
};

} // namespace tavren
