#pragma once

#include "core/error.h"
#include "core/result.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavren {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::string body;

    double timeoutSeconds = 30; // whole exchange, redirects included; 0 = none
    double connectTimeoutSeconds = 10;
    double stallSeconds = 0; // > 0: fail with Stalled when no byte moves for this long

    bool followRedirects = true;
    // Refuse a redirect to another scheme, host or port. Always in force when the request
    // carries an "Authorization" header, so a bearer token never leaves its origin.
    bool sameOriginRedirectsOnly = false;

    // Called once the final response's status and headers are in, before any body byte.
    // Return false to abort the exchange (WriteFailed).
    std::function<bool(const HttpResponse& head)> onHead;
    // When set, the final response's body (whatever its status) streams here instead of into
    // HttpResponse::body. Return false to abort (WriteFailed).
    std::function<bool(std::string_view chunk)> onBody;
    // Called after each received body chunk of the final response. `expectedTotal` is this
    // response's Content-Length (for a 206, the length of the part), -1 when unknown.
    std::function<void(int64_t received, int64_t expectedTotal)> onProgress;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers; // names lower-cased, values trimmed, in arrival order
    std::string body;
    std::string effectiveUrl; // after redirects; may carry a query: never log it whole

    // The first value of the header `name` (any case), or "" when absent.
    std::string header(std::string_view name) const;
};

enum class HttpErrorKind {
    InvalidUrl,          // not an absolute http(s) URL
    InvalidRequest,      // method or header that cannot be sent as is (control characters)
    InsecureUrl,         // plain http to a host that is not loopback; nothing was sent
    ConnectivityFailure, // DNS failure, refused, unreachable, connection lost
    TimedOut,            // connect or whole-exchange timeout
    Stalled,             // no byte moved for stallSeconds
    Cancelled,           // the stop token was triggered
    TlsFailure,          // the TLS handshake failed
    CertificateRejected, // the server's certificate did not verify
    RedirectRefused,     // a redirect the request's policy forbids, or too many
    WriteFailed,         // onHead or onBody asked to stop
    ProtocolError,       // the server's answer is not valid HTTP
    Other,
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::Other;
    std::string message; // a user-readable description; never a URL query or a secret
    int backendCode = 0; // the backend's own code, for diagnostics

    // A lost or missing connection: what the account and text-action clients report as
    // "network unavailable". Covers timeouts, stalls and failed TLS handshakes, as the
    // platform URL-loading system's connectivity codes do; a rejected certificate is not one.
    bool isConnectivityFailure() const;
    bool isCancellation() const { return kind == HttpErrorKind::Cancelled; }
    // As the shared error type: typeName "HttpError", code the kind's name.
    Error toError() const;
};

// "timedOut", "connectivityFailure", ...
std::string_view httpErrorKindName(HttpErrorKind kind);

// The standard reason phrase of an HTTP status ("Not Found"); for an unknown code, the one of
// its class ("Client Error"), else "Unknown".
std::string httpStatusText(int status);

// The URL without user info, query and fragment: the form that may appear in a log line.
std::string urlForLog(std::string_view url);

// Whether `host` (as written in a URL, IPv6 in brackets or not) names this machine's loopback
// interface: 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(std::string_view host);

class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Runs one exchange and blocks until it ends. Call from a worker thread; safe to call from
    // several threads at once. A status outside 2xx is a response, not an error. Only https
    // is allowed, and plain http to loopback hosts; anything else fails before a connection
    // is made. A stop request on `stop` ends the exchange within about 100 ms with Cancelled.
    virtual Result<HttpResponse, HttpError> perform(const HttpRequest& request,
                                                    std::stop_token stop = {}) = 0;
};

} // namespace tavren
