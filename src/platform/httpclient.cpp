#include "platform/httpclient.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tavren {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool isIpv4Loopback(std::string_view host) {
    int parts = 0;
    int first = -1;
    while (!host.empty()) {
        const auto dot = host.find('.');
        const auto part = host.substr(0, dot);
        int value = -1;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || part.size() > 3 || ec != std::errc() ||
            end != part.data() + part.size() || value > 255)
            return false;
        if (parts == 0)
            first = value;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
        if (host.empty())
            return false;
    }
    return parts == 4 && first == 127;
}

constexpr std::pair<int, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {511, "Network Authentication Required"},
};

} // namespace

std::string HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

bool HttpError::isConnectivityFailure() const {
    switch (kind) {
    case HttpErrorKind::ConnectivityFailure:
    case HttpErrorKind::TimedOut:
    case HttpErrorKind::Stalled:
    case HttpErrorKind::TlsFailure:
        return true;
    default:
        return false;
    }
}

Error HttpError::toError() const {
    return Error{"HttpError", std::string(httpErrorKindName(kind)), message, isCancellation()};
}

std::string_view httpErrorKindName(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::InvalidUrl:
        return "invalidUrl";
    case HttpErrorKind::InvalidRequest:
        return "invalidRequest";
    case HttpErrorKind::InsecureUrl:
        return "insecureUrl";
    case HttpErrorKind::ConnectivityFailure:
        return "connectivityFailure";
    case HttpErrorKind::TimedOut:
        return "timedOut";
    case HttpErrorKind::Stalled:
        return "stalled";
    case HttpErrorKind::Cancelled:
        return "cancelled";
    case HttpErrorKind::TlsFailure:
        return "tlsFailure";
    case HttpErrorKind::CertificateRejected:
        return "certificateRejected";
    case HttpErrorKind::RedirectRefused:
        return "redirectRefused";
    case HttpErrorKind::WriteFailed:
        return "writeFailed";
    case HttpErrorKind::ProtocolError:
        return "protocolError";
    case HttpErrorKind::Other:
        break;
    }
    return "other";
}

std::string httpStatusText(int status) {
    for (const auto& [code, phrase] : kReasonPhrases) {
        if (code == status)
            return std::string(phrase);
    }
    switch (status / 100) {
    case 1:
        return "Informational";
    case 2:
        return "Success";
    case 3:
        return "Redirection";
    case 4:
        return "Client Error";
    case 5:
        return "Server Error";
    default:
        return "Unknown";
    }
}

std::string urlForLog(std::string_view url) {
    url = url.substr(0, url.find_first_of("?#"));
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos)
        return std::string(url);
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = std::min(url.find('/', authorityStart), url.size());
    const auto at = url.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, authorityStart)) +
           std::string(url.substr(authorityStart + at + 1));
}

bool isLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (equalsIgnoringCase(host, "localhost") || host == "::1" || host == "0:0:0:0:0:0:0:1")
        return true;
    return isIpv4Loopback(host);
}

} // namespace tavren
