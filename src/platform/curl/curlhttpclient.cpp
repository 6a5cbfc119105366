#include "platform/curl/curlhttpclient.h"

#include "core/l10n.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace tavren {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;
// How often the transfer loop looks at the stop token and the stall clock when no socket is
// ready; a stop request also wakes the loop at once.
constexpr auto kPollInterval = std::chrono::milliseconds(100);

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// The message is the user's text from the tables; libcurl's own words only ever follow it as a
// detail.
HttpError makeError(HttpErrorKind kind, std::string_view key, int backendCode = 0) {
    return HttpError{kind, L10n::localizedString(key), backendCode};
}

HttpError cancelledError() {
    return makeError(HttpErrorKind::Cancelled, l10nKey("httpError.cancelled"));
}

std::string lowerCased(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trimmedView(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool isToken(std::string_view text) {
    constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
        return std::isalnum(c) ||
               kTokenPunctuation.find(static_cast<char>(c)) != kTokenPunctuation.npos;
    });
}

bool isSafeHeaderValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool hasHeader(const HttpHeaders& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return lowerCased(header.first) == name; });
}

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr)
        return {};
    std::string result(value);
    curl_free(value);
    return result;
}

// A URL as libcurl itself parsed it: the policy is checked on exactly what will be fetched.
struct Target {
    UrlPtr url;
    std::string scheme;
    std::string host;
    std::string port;
    bool loopback = false;

    bool sameOrigin(const Target& other) const {
        return scheme == other.scheme && lowerCased(host) == lowerCased(other.host) &&
               port == other.port;
    }
};

Result<Target, HttpError> parseTarget(const std::string& text) {
    Target target;
    target.url.reset(curl_url());
    if (!target.url)
        return makeError(HttpErrorKind::Other, l10nKey("httpError.failed"));
    const CURLUcode code = curl_url_set(target.url.get(), CURLUPART_URL, text.c_str(), 0);
    if (code != CURLUE_OK)
        return makeError(HttpErrorKind::InvalidUrl, l10nKey("httpError.invalidUrl"), code);
    target.scheme = lowerCased(urlPart(target.url.get(), CURLUPART_SCHEME));
    target.host = urlPart(target.url.get(), CURLUPART_HOST);
    target.port = urlPart(target.url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if ((target.scheme != "https" && target.scheme != "http") || target.host.empty())
        return makeError(HttpErrorKind::InvalidUrl, l10nKey("httpError.invalidUrl"));
    target.loopback = isLoopbackHost(target.host);
    if (target.scheme == "http" && !target.loopback)
        return makeError(HttpErrorKind::InsecureUrl, l10nKey("httpError.insecureUrl"));
    return target;
}

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

HttpError curlTransferError(int curlCode) {
    const auto code = static_cast<CURLcode>(curlCode);
    const int raw = curlCode;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return makeError(HttpErrorKind::ConnectivityFailure, l10nKey("httpError.cannotFindHost"),
                         raw);
    case CURLE_COULDNT_CONNECT:
        return makeError(HttpErrorKind::ConnectivityFailure, l10nKey("httpError.cannotConnect"),
                         raw);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return makeError(HttpErrorKind::ConnectivityFailure, l10nKey("httpError.connectionLost"),
                         raw);
    case CURLE_OPERATION_TIMEDOUT:
        return makeError(HttpErrorKind::TimedOut, l10nKey("httpError.timedOut"), raw);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
        return makeError(HttpErrorKind::TlsFailure, l10nKey("httpError.tlsFailed"), raw);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return makeError(HttpErrorKind::CertificateRejected,
                         l10nKey("httpError.certificateRejected"), raw);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return makeError(HttpErrorKind::ProtocolError, l10nKey("httpError.badResponse"), raw);
    case CURLE_URL_MALFORMAT:
        return makeError(HttpErrorKind::InvalidUrl, l10nKey("httpError.invalidUrl"), raw);
    default:
        return HttpError{HttpErrorKind::Other,
                         L10n::formattedString(l10nKey("httpError.failedWithDetail"),
                                               {curl_easy_strerror(code)}),
                         raw};
    }
}

namespace {

// State of one hop (one request and its response), shared with libcurl's callbacks.
struct Hop {
    const HttpRequest& request;
    std::stop_token stop;
    CURL* easy = nullptr;

    long status = 0;
    bool hasLocation = false;
    bool isFinal = false; // the headers of the response we hand back are complete
    HttpResponse response;
    std::string redirectUrl; // absolute; set when the response is a redirect to follow
    int64_t received = 0;
    curl_off_t uploaded = 0;
    SteadyClock::time_point lastActivity = SteadyClock::now();
    std::optional<HttpErrorKind> abortedWith;

    bool willFollow() const {
        return request.followRedirects && isRedirectStatus(status) && hasLocation;
    }
    void touch() { lastActivity = SteadyClock::now(); }
};

// libcurl's callbacks are C frames: nothing may be thrown through them.
template <typename F> bool callGuarded(F&& call) {
    try {
        return call();
    } catch (...) {
        return false;
    }
}

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    hop.touch();
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);

    if (line.starts_with("HTTP/")) {
        // A new response begins (after a 1xx, or the first one): forget what came before.
        const auto space = line.find(' ');
        hop.status = 0;
        if (space != std::string_view::npos) {
            const auto code = trimmedView(line.substr(space + 1, 4));
            hop.status = std::atol(std::string(code).c_str());
        }
        hop.response.headers.clear();
        hop.hasLocation = false;
        return length;
    }
    if (line.empty()) {
        // The end of a header block; trailers after the body end with one too.
        if (!hop.isFinal && hop.status >= 200 && !hop.willFollow()) {
            hop.isFinal = true;
            hop.response.status = static_cast<int>(hop.status);
            char* effective = nullptr;
            if (curl_easy_getinfo(hop.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
                effective)
                hop.response.effectiveUrl = effective;
            if (hop.request.onHead &&
                !callGuarded([&] { return hop.request.onHead(hop.response); })) {
                hop.abortedWith = HttpErrorKind::WriteFailed;
                return 0;
            }
        }
        return length;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !hop.response.headers.empty()) {
        auto& value = hop.response.headers.back().second;
        value += ' ';
        value += trimmedView(line);
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return length;
    auto name = lowerCased(trimmedView(line.substr(0, colon)));
    if (name == "location")
        hop.hasLocation = true;
    hop.response.headers.emplace_back(std::move(name),
                                      std::string(trimmedView(line.substr(colon + 1))));
    return length;
}

size_t onBodyData(char* data, size_t size, size_t count, void* user) {
    auto& hop = *static_cast<Hop*>(user);
    const size_t length = size * count;
    hop.touch();
    if (hop.stop.stop_requested()) {
        hop.abortedWith = HttpErrorKind::Cancelled;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!hop.isFinal)
        return length; // the body of a redirect being followed
    const std::string_view chunk(data, length);
    if (hop.request.onBody) {
        if (!callGuarded([&] { return hop.request.onBody(chunk); })) {
            hop.abortedWith = HttpErrorKind::WriteFailed;
            return CURL_WRITEFUNC_ERROR;
        }
    } else {
        hop.response.body.append(chunk);
    }
    hop.received += static_cast<int64_t>(length);
    if (hop.request.onProgress) {
        curl_off_t expected = -1;
        curl_easy_getinfo(hop.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        const bool ok = callGuarded([&] {
            hop.request.onProgress(hop.received, expected >= 0 ? expected : -1);
            return true;
        });
        if (!ok) {
            hop.abortedWith = HttpErrorKind::WriteFailed;
            return CURL_WRITEFUNC_ERROR;
        }
    }
    return length;
}

int onTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploadNow) {
    auto& hop = *static_cast<Hop*>(user);
    if (uploadNow != hop.uploaded) {
        hop.uploaded = uploadNow;
        hop.touch();
    }
    if (hop.stop.stop_requested()) {
        hop.abortedWith = HttpErrorKind::Cancelled;
        return 1;
    }
    return 0;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

long millisecondsFrom(double seconds) {
    return std::max(1L, static_cast<long>(seconds * 1000.0 + 0.5));
}

struct HopSettings {
    const Target& target;
    const std::string& method;
    const std::string& body;
    const HttpHeaders& headers;
    std::optional<SteadyClock::time_point> deadline;
    const std::string& userAgent;
};

// Runs one request to `settings.target`. On success the hop holds the response; the caller
// asks the handle for the redirect target.
std::optional<HttpError> runHop(Hop& hop, const HopSettings& settings) {
    const HttpRequest& request = hop.request;
    EasyPtr easy(curl_easy_init());
    MultiPtr multi(curl_multi_init());
    if (!easy || !multi)
        return makeError(HttpErrorKind::Other, l10nKey("httpError.failed"));
    hop.easy = easy.get();
    CURL* h = easy.get();

    curl_easy_setopt(h, CURLOPT_CURLU, settings.target.url.get());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings.userAgent.c_str());
    if (settings.target.loopback)
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    if (request.connectTimeoutSeconds > 0)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         millisecondsFrom(request.connectTimeoutSeconds));
    if (settings.deadline) {
        const auto left = std::chrono::duration<double>(*settings.deadline - SteadyClock::now());
        if (left.count() <= 0)
            return makeError(HttpErrorKind::TimedOut, l10nKey("httpError.timedOut"));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, millisecondsFrom(left.count()));
    }

    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBodyData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const bool sendsBody =
        !(settings.method == "GET" && settings.body.empty()) && settings.method != "HEAD";
    if (settings.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (!sendsBody) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, settings.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(settings.body.size()));
        if (settings.method != "POST")
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, settings.method.c_str());
    }

    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str()))
            list = grown;
    };
    for (const auto& [name, value] : settings.headers)
        append(value.empty() ? name + ";" : name + ": " + value);
    // No "Expect: 100-continue" round trip, and no made-up form content type for raw bodies.
    if (!hasHeader(settings.headers, "expect"))
        append("Expect:");
    if (sendsBody && !hasHeader(settings.headers, "content-type"))
        append("Content-Type:");
    SlistPtr headerList(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

    curl_multi_add_handle(multi.get(), h);
    std::optional<CURLcode> finished;
    std::optional<HttpError> loopError;
    {
        CURLM* m = multi.get();
        std::stop_callback wake(hop.stop, [m] { curl_multi_wakeup(m); });
        hop.touch();
        while (!finished && !loopError) {
            int running = 0;
            if (curl_multi_perform(m, &running) != CURLM_OK) {
                loopError = makeError(HttpErrorKind::Other, l10nKey("httpError.failed"));
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
                if (message->msg == CURLMSG_DONE)
                    finished = message->data.result;
            }
            if (finished)
                break;
            if (hop.stop.stop_requested()) {
                loopError = cancelledError();
                break;
            }
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kPollInterval);
            if (request.stallSeconds > 0) {
                const auto stallAt =
                    hop.lastActivity + std::chrono::duration_cast<SteadyClock::duration>(
                                           std::chrono::duration<double>(request.stallSeconds));
                const auto now = SteadyClock::now();
                if (now >= stallAt) {
                    loopError = makeError(HttpErrorKind::Stalled, l10nKey("httpError.stalled"));
                    break;
                }
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(stallAt - now));
            }
            curl_multi_poll(m, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }
    curl_multi_remove_handle(multi.get(), h);

    if (hop.abortedWith) {
        if (*hop.abortedWith == HttpErrorKind::Cancelled)
            return cancelledError();
        return makeError(HttpErrorKind::WriteFailed, l10nKey("httpError.writeFailed"),
                         static_cast<int>(finished.value_or(CURLE_WRITE_ERROR)));
    }
    if (loopError)
        return loopError;
    if (*finished != CURLE_OK)
        return curlTransferError(*finished);

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    hop.status = status;
    hop.response.status = static_cast<int>(status);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        hop.response.effectiveUrl = effective;
    char* location = nullptr;
    if (!hop.isFinal && curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location)
        hop.redirectUrl = location;
    hop.easy = nullptr;
    return std::nullopt;
}

} // namespace

CurlHttpClient::CurlHttpClient(std::string userAgent) : m_userAgent(std::move(userAgent)) {
    initCurlOnce();
}

Result<HttpResponse, HttpError> CurlHttpClient::perform(const HttpRequest& request,
                                                        std::stop_token stop) {
    if (!isToken(request.method))
        return makeError(HttpErrorKind::InvalidRequest, l10nKey("httpError.invalidRequest"));
    for (const auto& [name, value] : request.headers) {
        if (!isToken(name) || !isSafeHeaderValue(value))
            return makeError(HttpErrorKind::InvalidRequest, l10nKey("httpError.invalidRequest"));
    }
    if (stop.stop_requested())
        return cancelledError();

    auto parsed = parseTarget(request.url);
    if (!parsed)
        return parsed.error();
    Target target = std::move(parsed).value();

    const bool sameOriginOnly =
        request.sameOriginRedirectsOnly || hasHeader(request.headers, "authorization");
    std::optional<SteadyClock::time_point> deadline;
    if (request.timeoutSeconds > 0)
        deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                            std::chrono::duration<double>(request.timeoutSeconds));
    std::string method = request.method;
    std::string body = request.body;
    HttpHeaders headers = request.headers;

    for (int redirects = 0;; ++redirects) {
        Hop hop{request, stop};
        if (auto error = runHop(hop, {target, method, body, headers, deadline, m_userAgent}))
            return *error;
        if (hop.isFinal)
            return std::move(hop.response);

        if (hop.redirectUrl.empty())
            return makeError(HttpErrorKind::ProtocolError, l10nKey("httpError.badRedirect"));
        if (redirects == kMaxRedirects)
            return makeError(HttpErrorKind::RedirectRefused, l10nKey("httpError.tooManyRedirects"));
        auto next = parseTarget(hop.redirectUrl);
        if (!next)
            return next.error();
        if (sameOriginOnly && !target.sameOrigin(*next))
            return makeError(HttpErrorKind::RedirectRefused,
                             l10nKey("httpError.redirectToOtherSite"));
        target = std::move(next).value();
        // As browsers do: 303 turns anything but HEAD into GET, 301 and 302 turn POST into GET;
        // 307 and 308 repeat the request as it was.
        if ((hop.status == 303 && method != "HEAD") ||
            ((hop.status == 301 || hop.status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
            std::erase_if(headers, [](const auto& header) {
                const auto name = lowerCased(header.first);
                return name == "content-type" || name == "content-length";
            });
        }
    }
}

} // namespace tavren
