#include "platform/httpclient.h"

#include <gtest/gtest.h>

namespace tavren {
namespace {

TEST(HttpClientHelpersTest, LoopbackHosts) {
    const std::pair<std::string, bool> cases[] = {
        {"127.0.0.1", true},
        {"127.10.0.200", true},
        {"[::1]", true},
        {"::1", true},
        {"LocalHost", true},
        {"128.0.0.1", false},
        {"127.0.0.1.example", false},
        {"127.0.0", false},
        {"127.0.0.256", false},
        {"127.0.0.1.", false},
        {"[::2]", false},
        {"example.com", false},
        {"", false},
        {"localhost.evil", false},
    };
    for (const auto& [host, loopback] : cases)
        EXPECT_EQ(isLoopbackHost(host), loopback) << host;
}

TEST(HttpClientHelpersTest, UrlForLogDropsSecrets) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://api.example.com/auth/v1/token?grant_type=refresh_token",
         "https://api.example.com/auth/v1/token"},
        {"https://user:pw@host:8443/path#frag", "https://host:8443/path"},
        {"https://host/a@b?x=1", "https://host/a@b"},
        {"https://host", "https://host"},
        {"not a url?key=secret", "not a url"},
    };
    for (const auto& [url, logged] : cases)
        EXPECT_EQ(urlForLog(url), logged) << url;
}

TEST(HttpClientHelpersTest, ConnectivityClassesAndErrorForm) {
    const std::pair<HttpErrorKind, bool> cases[] = {
        {HttpErrorKind::ConnectivityFailure, true},
        {HttpErrorKind::TimedOut, true},
        {HttpErrorKind::Stalled, true},
        {HttpErrorKind::TlsFailure, true},
        {HttpErrorKind::CertificateRejected, false},
        {HttpErrorKind::Cancelled, false},
        {HttpErrorKind::InsecureUrl, false},
        {HttpErrorKind::ProtocolError, false},
        {HttpErrorKind::WriteFailed, false},
        {HttpErrorKind::Other, false},
    };
    for (const auto& [kind, connectivity] : cases)
        EXPECT_EQ(HttpError{kind}.isConnectivityFailure(), connectivity) << httpErrorKindName(kind);

    const auto error = HttpError{HttpErrorKind::TimedOut, "The request timed out."}.toError();
    EXPECT_EQ(error.typeName, "HttpError");
    EXPECT_EQ(error.code, "timedOut");
    EXPECT_EQ(error.localizedDescription, "The request timed out.");
    EXPECT_FALSE(error.cancelled);
    EXPECT_TRUE(HttpError{HttpErrorKind::Cancelled}.toError().cancelled);
}

TEST(HttpClientHelpersTest, StatusTexts) {
    const std::pair<int, std::string> cases[] = {
        {200, "OK"},           {400, "Bad Request"}, {404, "Not Found"}, {418, "Client Error"},
        {599, "Server Error"}, {700, "Unknown"},     {-1, "Unknown"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(httpStatusText(status), text) << status;
}

} // namespace
} // namespace tavren
