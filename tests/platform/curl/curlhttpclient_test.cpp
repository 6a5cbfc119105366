#include "platform/curl/curlhttpclient.h"

#include "core/l10n.h"
#include "support/loopbackserver.h"

#include <curl/curl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace tavren {
namespace {

using test::LoopbackServer;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

// A server that answers GET /data with `body`, and with a part of it for a Range request.
void serveData(LoopbackServer& server, const std::string& body) {
    server.on("GET", "/data", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/octet-stream");
    });
}

class CurlHttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.isListening()); }

    LoopbackServer m_server;
    CurlHttpClient m_client;
};

TEST_F(CurlHttpClientTest, SendsMethodHeadersAndBody) {
    for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        m_server.on(method, "/echo", [](const httplib::Request& request, httplib::Response& r) {
            r.set_header("X-Echo-Method", request.method);
            r.set_content(request.body, "text/plain");
        });
    }
    struct Case {
        std::string method;
        std::string body;
    };
    const Case cases[] = {
        {"GET", ""},       {"POST", R"({"event":"app_launched"})"},
        {"POST", ""},      {"PUT", "replace"},
        {"PATCH", "part"}, {"DELETE", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " body=" + c.body);
        HttpRequest request;
        request.method = c.method;
        request.url = m_server.url("/echo?q=1");
        request.headers = {{"X-Custom", "value 1"}, {"Content-Type", "application/json"}};
        request.body = c.body;
        const auto before = m_server.requestCount();

        auto result = m_client.perform(request);

        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, c.body);
        EXPECT_EQ(result->header("x-echo-method"), c.method);
        EXPECT_EQ(result->header("X-ECHO-METHOD"), c.method);
        EXPECT_EQ(result->header("absent"), "");
        EXPECT_EQ(result->effectiveUrl, request.url);
        const auto seen = m_server.requests().at(before);
        EXPECT_EQ(seen.method, c.method);
        EXPECT_EQ(seen.target, "/echo?q=1");
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.header("x-custom"), "value 1");
        EXPECT_FALSE(seen.hasHeader("expect"));
        EXPECT_FALSE(seen.hasHeader("accept-encoding"));
    }
}

TEST_F(CurlHttpClientTest, PostWithoutContentTypeSendsNone) {
    m_server.respond("POST", "/p", 200, "{}");
    HttpRequest request{.method = "POST", .url = m_server.url("/p"), .body = "raw"};

    auto result = m_client.perform(request);

    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_FALSE(m_server.requests().at(0).hasHeader("content-type"));
}

TEST_F(CurlHttpClientTest, PassesStatusCodesThrough) {
    struct Case {
        int status;
        std::string body;
    };
    const Case cases[] = {
        {200, "ok"},   {204, ""}, {401, R"({"error":{}})"}, {404, "<html>missing</html>"},
        {500, "boom"}, {503, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        m_server.respond("GET", "/status", c.status, c.body, "text/plain");

        auto result = m_client.perform({.url = m_server.url("/status")});

        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->body, c.body);
    }
}

TEST_F(CurlHttpClientTest, StreamsBodyWithProgress) {
    std::string body(300 * 1024, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 7);
    serveData(m_server, body);
    m_server.on("GET", "/chunked", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider(
            "application/octet-stream", [&body](size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                const auto n = std::min<size_t>(16384, body.size() - offset);
                sink.write(body.data() + offset, n);
                return true;
            });
    });
    struct Case {
        std::string path;
        int64_t expectedTotal;
    };
    const Case cases[] = {{"/data", static_cast<int64_t>(body.size())}, {"/chunked", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string streamed;
        std::vector<std::pair<int64_t, int64_t>> progress;
        int headStatus = 0;
        HttpRequest request{.url = m_server.url(c.path)};
        request.onHead = [&](const HttpResponse& head) {
            EXPECT_TRUE(streamed.empty());
            headStatus = head.status;
            return true;
        };
        request.onBody = [&](std::string_view chunk) {
            streamed.append(chunk);
            return true;
        };
        request.onProgress = [&](int64_t received, int64_t total) {
            progress.emplace_back(received, total);
        };

        auto result = m_client.perform(request);

        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(headStatus, 200);
        EXPECT_TRUE(result->body.empty());
        EXPECT_TRUE(streamed == body);
        ASSERT_FALSE(progress.empty());
        for (std::size_t i = 1; i < progress.size(); ++i)
            EXPECT_GT(progress[i].first, progress[i - 1].first);
        EXPECT_EQ(progress.back().first, static_cast<int64_t>(body.size()));
        EXPECT_EQ(progress.back().second, c.expectedTotal);
    }
}

TEST_F(CurlHttpClientTest, CallbacksCanAbortTheTransfer) {
    serveData(m_server, std::string(200 * 1024, 'x'));
    int bodyCalls = 0;
    HttpRequest refuseBody{.url = m_server.url("/data")};
    refuseBody.onBody = [&](std::string_view) { return ++bodyCalls < 2; };
    HttpRequest refuseHead{.url = m_server.url("/data")};
    int headBodyCalls = 0;
    refuseHead.onHead = [](const HttpResponse& head) { return head.status == 206; };
    refuseHead.onBody = [&](std::string_view) { return ++headBodyCalls > 0; };

    auto byBody = m_client.perform(refuseBody);
    auto byHead = m_client.perform(refuseHead);

    ASSERT_FALSE(byBody.ok());
    EXPECT_EQ(byBody.error().kind, HttpErrorKind::WriteFailed);
    EXPECT_EQ(bodyCalls, 2);
    ASSERT_FALSE(byHead.ok());
    EXPECT_EQ(byHead.error().kind, HttpErrorKind::WriteFailed);
    EXPECT_EQ(headBodyCalls, 0);
}

TEST_F(CurlHttpClientTest, RangeRequestGetsPartialContent) {
    const std::string body = "0123456789abcdefghij";
    serveData(m_server, body);
    HttpRequest request{.url = m_server.url("/data"), .headers = {{"Range", "bytes=12-"}}};

    auto result = m_client.perform(request);

    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->status, 206);
    EXPECT_EQ(result->body, "cdefghij");
    EXPECT_EQ(result->header("content-range"), "bytes 12-19/20");
    EXPECT_EQ(m_server.requests().at(0).header("range"), "bytes=12-");
}

TEST_F(CurlHttpClientTest, HangingServerTimesOut) {
    m_server.on("GET", "/hang", [this](const httplib::Request&, httplib::Response&) {
        m_server.holdUntilStopped();
    });
    const auto start = SteadyClock::now();

    auto result = m_client.perform({.url = m_server.url("/hang"), .timeoutSeconds = 0.5});

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::TimedOut);
    EXPECT_TRUE(result.error().isConnectivityFailure());
    EXPECT_GE(secondsSince(start), 0.45);
    EXPECT_LT(secondsSince(start), 2.0);
}

TEST_F(CurlHttpClientTest, StallLimitCountsFromTheLastByte) {
    // Ten bytes, then nothing until the server stops.
    m_server.on("GET", "/stall", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "application/octet-stream",
                                      [this](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0) {
                                              m_server.holdUntilStopped();
                                              return false;
                                          }
                                          return sink.write("0123456789", 10);
                                      });
    });
    // A byte every 0.15 s: slow, but never still for the stall limit; lasts longer than it.
    m_server.on("GET", "/trickle", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(6, "application/octet-stream",
                                      [](size_t offset, size_t, httplib::DataSink& sink) {
                                          if (offset > 0)
                                              std::this_thread::sleep_for(150ms);
                                          return sink.write("abcdef" + offset, 1);
                                      });
    });
    struct Case {
        std::string path;
        std::optional<HttpErrorKind> error;
        std::string received;
    };
    const Case cases[] = {{"/stall", HttpErrorKind::Stalled, "0123456789"},
                          {"/trickle", std::nullopt, "abcdef"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string received;
        HttpRequest request{.url = m_server.url(c.path), .timeoutSeconds = 0, .stallSeconds = 0.5};
        request.onBody = [&](std::string_view chunk) {
            received.append(chunk);
            return true;
        };
        const auto start = SteadyClock::now();

        auto result = m_client.perform(request);

        EXPECT_EQ(result.ok(), !c.error);
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, *c.error);
            EXPECT_TRUE(result.error().isConnectivityFailure());
        }
        EXPECT_EQ(received, c.received);
        EXPECT_LT(secondsSince(start), 2.0);
    }
}

TEST_F(CurlHttpClientTest, RefusedConnectionIsAConnectivityFailure) {
    std::string url;
    {
        LoopbackServer closed;
        url = closed.url("/gone");
    }

    auto result = m_client.perform({.url = url});

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::ConnectivityFailure);
    EXPECT_TRUE(result.error().isConnectivityFailure());
    EXPECT_EQ(result.error().message.find("gone"), std::string::npos);
}

TEST_F(CurlHttpClientTest, StopRequestCancelsPromptly) {
    m_server.on("GET", "/hang", [this](const httplib::Request&, httplib::Response&) {
        m_server.holdUntilStopped();
    });
    std::stop_source stop;
    auto pending = std::async(std::launch::async, [&] {
        return m_client.perform({.url = m_server.url("/hang"), .timeoutSeconds = 10},
                                stop.get_token());
    });
    ASSERT_TRUE(m_server.waitForRequests(1, 5s));
    const auto start = SteadyClock::now();

    stop.request_stop();
    auto result = pending.get();

    EXPECT_LT(secondsSince(start), 0.5);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::Cancelled);
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_TRUE(result.error().toError().cancelled);
}

TEST_F(CurlHttpClientTest, AlreadyStoppedRequestSendsNothing) {
    std::stop_source stop;
    stop.request_stop();

    auto result = m_client.perform({.url = m_server.url("/x")}, stop.get_token());

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::Cancelled);
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(CurlHttpClientTest, RefusesUnsafeRequestsBeforeConnecting) {
    struct Case {
        std::string url;
        HttpHeaders headers;
        std::string method;
        HttpErrorKind kind;
    };
    // example.com would be reachable, or fail as a connectivity failure, if anything were sent.
    const Case cases[] = {
        {"http://example.com/track", {}, "GET", HttpErrorKind::InsecureUrl},
        {"HTTP://EXAMPLE.COM/", {}, "GET", HttpErrorKind::InsecureUrl},
        {"http://127.0.0.1.example.com/", {}, "GET", HttpErrorKind::InsecureUrl},
        {"http://127.0.0.1@example.com/", {}, "GET", HttpErrorKind::InsecureUrl},
        {"ftp://127.0.0.1/file", {}, "GET", HttpErrorKind::InvalidUrl},
        {"file:///etc/passwd", {}, "GET", HttpErrorKind::InvalidUrl},
        {"not a url", {}, "GET", HttpErrorKind::InvalidUrl},
        {"https://", {}, "GET", HttpErrorKind::InvalidUrl},
        {"https://exa mple.com/", {}, "GET", HttpErrorKind::InvalidUrl},
        {"", {}, "GET", HttpErrorKind::InvalidUrl},
        {m_server.url("/x"), {{"X-Bad", "a\r\nInjected: 1"}}, "GET", HttpErrorKind::InvalidRequest},
        {m_server.url("/x"), {{"Bad Name", "v"}}, "GET", HttpErrorKind::InvalidRequest},
        {m_server.url("/x"), {}, "GET /y HTTP/1.1\r\n", HttpErrorKind::InvalidRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);

        auto result = m_client.perform({.method = c.method, .url = c.url, .headers = c.headers});

        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_FALSE(result.error().isConnectivityFailure());
    }
    EXPECT_EQ(m_server.requestCount(), 0u);
}

TEST_F(CurlHttpClientTest, FollowsRedirectsByPolicy) {
    LoopbackServer other;
    ASSERT_TRUE(other.isListening());
    other.respond("GET", "/target", 200, "other origin");
    m_server.respond("GET", "/target", 200, "same origin");
    const std::string crossOrigin = other.url("/target");
    m_server.on("GET", "/to-other", [crossOrigin](const httplib::Request&, httplib::Response& r) {
        r.set_redirect(crossOrigin, 302);
    });
    m_server.on("GET", "/to-same", [](const httplib::Request&, httplib::Response& r) {
        r.set_redirect("/target", 301);
    });
    m_server.on("GET", "/to-insecure", [](const httplib::Request&, httplib::Response& r) {
        r.set_redirect("http://example.com/", 302);
    });
    m_server.on("GET", "/loop", [](const httplib::Request&, httplib::Response& r) {
        r.set_redirect("/loop", 302);
    });

    struct Case {
        std::string name;
        std::string path;
        HttpHeaders headers;
        bool sameOriginOnly;
        bool follow;
        std::optional<HttpErrorKind> error;
        int status;
        std::string body;
        std::size_t otherRequests;
    };
    const HttpHeaders auth = {{"Authorization", "Bearer secret-token"}};
    const Case cases[] = {
        {"same origin, signed", "/to-same", auth, false, true, {}, 200, "same origin", 0},
        {"other origin, signed", "/to-other", auth, false, true, HttpErrorKind::RedirectRefused, 0,
         "", 0},
        {"other origin, same-origin rule",
         "/to-other",
         {},
         true,
         true,
         HttpErrorKind::RedirectRefused,
         0,
         "",
         0},
        {"other origin, anonymous", "/to-other", {}, false, true, {}, 200, "other origin", 1},
        {"not followed", "/to-other", auth, false, false, {}, 302, "", 1},
        {"to plain http elsewhere",
         "/to-insecure",
         {},
         false,
         true,
         HttpErrorKind::InsecureUrl,
         0,
         "",
         1},
        {"endless", "/loop", {}, false, true, HttpErrorKind::RedirectRefused, 0, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request{.url = m_server.url(c.path), .headers = c.headers};
        request.sameOriginRedirectsOnly = c.sameOriginOnly;
        request.followRedirects = c.follow;

        auto result = m_client.perform(request);

        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().kind, *c.error);
            EXPECT_EQ(result.error().message.find("secret"), std::string::npos);
        } else {
            ASSERT_TRUE(result.ok()) << result.error().message;
            EXPECT_EQ(result->status, c.status);
            if (c.status == 200) {
                EXPECT_EQ(result->body, c.body);
            }
        }
        EXPECT_EQ(other.requestCount(), c.otherRequests);
    }
    for (const auto& seen : other.requests())
        EXPECT_FALSE(seen.hasHeader("authorization"));
    EXPECT_EQ(m_server.requests().back().path, "/loop");
}

TEST_F(CurlHttpClientTest, RedirectedPostBecomesGetExceptFor307And308) {
    m_server.on("GET", "/landing", [](const httplib::Request& request, httplib::Response& r) {
        r.set_content("GET " + request.body, "text/plain");
    });
    m_server.on("POST", "/landing", [](const httplib::Request& request, httplib::Response& r) {
        r.set_content("POST " + request.body, "text/plain");
    });
    for (int code : {301, 302, 303, 307, 308}) {
        m_server.on("POST", "/r" + std::to_string(code),
                    [code](const httplib::Request&, httplib::Response& r) {
                        r.set_redirect("/landing", code);
                    });
    }
    const std::pair<int, std::string> cases[] = {
        {301, "GET "}, {302, "GET "}, {303, "GET "}, {307, "POST data"}, {308, "POST data"}};
    for (const auto& [code, expected] : cases) {
        SCOPED_TRACE(code);
        HttpRequest request{.method = "POST",
                            .url = m_server.url("/r" + std::to_string(code)),
                            .headers = {{"Content-Type", "text/plain"}},
                            .body = "data"};

        auto result = m_client.perform(request);

        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result->body, expected);
        EXPECT_EQ(result->effectiveUrl, m_server.url("/landing"));
    }
}

TEST_F(CurlHttpClientTest, ConcurrentCallsAreIndependent) {
    m_server.on("GET", "/n/\\d+", [](const httplib::Request& request, httplib::Response& r) {
        r.set_content(request.path.substr(3), "text/plain");
    });
    std::vector<std::future<bool>> calls;
    for (int i = 0; i < 8; ++i) {
        calls.push_back(std::async(std::launch::async, [this, i] {
            for (int round = 0; round < 5; ++round) {
                auto result = m_client.perform({.url = m_server.url("/n/" + std::to_string(i))});
                if (!result.ok() || result->body != std::to_string(i))
                    return false;
            }
            return true;
        }));
    }
    for (auto& call : calls)
        EXPECT_TRUE(call.get());
}

// The interface language, not libcurl's English, speaks to the user; libcurl's own words come
// only as a detail after the sentence.
class CurlErrorTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* source = std::getenv("TAVREN_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        L10n::setTableDirectory(std::filesystem::path(source) / "resources" / "l10n");
        L10n::setLanguage(AppLanguage::german);
    }
    void TearDown() override {
        L10n::setLanguage(AppLanguage::system);
        L10n::setTableDirectory({});
    }
};

TEST_F(CurlErrorTextTest, EveryTransferFailureIsDescribedInTheInterfaceLanguage) {
    struct Case {
        CURLcode code;
        HttpErrorKind kind;
        const char* german;
    };
    const Case cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, HttpErrorKind::ConnectivityFailure,
         "Es wurde kein Server mit dem angegebenen Hostnamen gefunden."},
        {CURLE_COULDNT_CONNECT, HttpErrorKind::ConnectivityFailure,
         "Es konnte keine Verbindung zum Server hergestellt werden."},
        {CURLE_RECV_ERROR, HttpErrorKind::ConnectivityFailure,
         "Die Netzwerkverbindung wurde unterbrochen."},
        {CURLE_OPERATION_TIMEDOUT, HttpErrorKind::TimedOut,
         "Bei der Anfrage ist eine Zeitüberschreitung aufgetreten."},
        {CURLE_SSL_CONNECT_ERROR, HttpErrorKind::TlsFailure,
         "Ein TLS-Fehler ist aufgetreten; eine sichere Verbindung zum Server ist nicht möglich."},
        {CURLE_PEER_FAILED_VERIFICATION, HttpErrorKind::CertificateRejected,
         "Das Zertifikat dieses Servers ist ungültig."},
        {CURLE_WEIRD_SERVER_REPLY, HttpErrorKind::ProtocolError,
         "Die Antwort des Servers konnte nicht gelesen werden."},
        {CURLE_URL_MALFORMAT, HttpErrorKind::InvalidUrl, "Die Webadresse ist ungültig."},
    };
    for (const auto& c : cases) {
        const HttpError error = curlTransferError(c.code);
        EXPECT_EQ(error.kind, c.kind) << c.code;
        EXPECT_EQ(error.message, c.german) << c.code;
        EXPECT_EQ(error.backendCode, static_cast<int>(c.code));
    }
}

TEST_F(CurlErrorTextTest, AnUnsortedFailureCarriesLibcurlsWordsAsADetail) {
    const HttpError error = curlTransferError(CURLE_FILESIZE_EXCEEDED);
    EXPECT_EQ(error.kind, HttpErrorKind::Other);
    EXPECT_EQ(error.message, "Die Anfrage ist fehlgeschlagen (" +
                                 std::string(curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)) + ").");
}

TEST_F(CurlErrorTextTest, RefusalsBeforeSendingAreInTheInterfaceLanguage) {
    CurlHttpClient client;
    struct Case {
        std::string url;
        std::string method;
        const char* german;
    };
    const Case cases[] = {
        {"http://example.invalid/", "GET", "Eine sichere Verbindung (https) ist erforderlich."},
        {"ftp://example.invalid/", "GET", "Die Webadresse ist ungültig."},
        {"https://example.invalid/", "GE T", "Die Anfrage kann so nicht gesendet werden."},
    };
    for (const auto& c : cases) {
        HttpRequest request;
        request.method = c.method;
        request.url = c.url;
        const auto result = client.perform(request);
        ASSERT_FALSE(result.ok()) << c.url;
        EXPECT_EQ(result.error().message, c.german) << c.url;
    }
    std::stop_source stopped;
    stopped.request_stop();
    HttpRequest request;
    request.url = "https://example.invalid/";
    const auto cancelled = client.perform(request, stopped.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().message, "Die Anfrage wurde abgebrochen.");
}

} // namespace
} // namespace tavren
