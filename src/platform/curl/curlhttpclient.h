#pragma once

#include "platform/httpclient.h"

#include <string>

namespace tavren {

// HttpClient on libcurl. Each exchange gets its own easy handle driven by a private multi handle,
// so a stop request can wake the transfer at once and calls on different threads share nothing.
// Redirects are followed here rather than by libcurl, so that every hop passes the same URL
// policy (https, or http to loopback) and the same-origin rule of authenticated requests.
class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(std::string userAgent = "Tavren");

    Result<HttpResponse, HttpError> perform(const HttpRequest& request,
                                            std::stop_token stop = {}) override;

private:
    std::string m_userAgent;
};

// The error of a transfer that libcurl ended with `curlCode` (a CURLcode), its message in the
// interface language.
HttpError curlTransferError(int curlCode);

} // namespace tavren
