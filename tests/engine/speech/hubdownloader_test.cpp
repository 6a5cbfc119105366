// The model downloader against a loopback hub.
#include "core/clock.h"
#include "core/l10n.h"
#include "core/paths.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/hubdownloader.h"
#include "platform/curl/curlhttpclient.h"
#include "support/loopbackserver.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace tavren {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;

constexpr const char* kFileName = "model.bin";

std::string sha256Hex(const std::string& data) {
    return QCryptographicHash::hash(QByteArray::fromStdString(data), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string randomBytes(std::size_t size) {
    std::mt19937 rng(7);
    std::string out(size, '\0');
    for (auto& c : out)
        c = static_cast<char>(rng());
    return out;
}

class HubDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        body = randomBytes(300 * 1024);
        listing(sha256Hex(body), body.size());
    }

    void listing(const std::string& sha256, std::size_t size) {
        const std::string json = R"([{"type":"file","path":"README.md","size":12,"oid":"abc"},)"
                                 R"({"type":"file","path":"model.bin","size":)" +
                                 std::to_string(size) + R"(,"oid":"def","lfs":{"oid":")" + sha256 +
                                 R"(","size":)" + std::to_string(size) + R"(,"pointerSize":134}}])";
        server.respond("GET", "/api/models/org/repo/tree/rev1", 200, json);
    }

    // Serves the file. With `honourRanges`, httplib answers "Range: bytes=N-" with a 206 itself;
    // without, the answer is always the whole file with a 200.
    // `cutAfter` ends the first answer after that byte offset by closing the connection.
    void serveFile(bool honourRanges = true, std::size_t cutAfter = 0) {
        server.on("GET", "/org/repo/resolve/rev1/model.bin",
                  [this, honourRanges, cutAfter](const httplib::Request& request,
                                                 httplib::Response& response) {
                      const bool cut = cutAfter > 0 && m_answers++ == 0;
                      if (!honourRanges) {
                          // httplib would answer 206 (without a Content-Range) to any request
                          // that names a range; forget it to play a server that ignores ranges.
                          const_cast<httplib::Request&>(request).ranges.clear();
                          response.set_chunked_content_provider(
                              "application/octet-stream",
                              [this](std::size_t offset, httplib::DataSink& sink) {
                                  if (offset >= body.size()) {
                                      sink.done();
                                      return true;
                                  }
                                  sink.write(body.data() + offset,
                                             std::min<std::size_t>(16384, body.size() - offset));
                                  return true;
                              });
                          return;
                      }
                      response.set_content_provider(
                          body.size(), "application/octet-stream",
                          [this, cut, cutAfter](std::size_t offset, std::size_t length,
                                                httplib::DataSink& sink) {
                              if (cut && offset >= cutAfter)
                                  return false; // drop the connection mid-body
                              std::size_t n = std::min<std::size_t>(length, 16384);
                              if (cut)
                                  n = std::min(n, cutAfter - offset);
                              sink.write(body.data() + offset, n);
                              return true;
                          });
                  });
    }

    // Sends `first` bytes, then never another one.
    void serveThenHang(std::size_t first) {
        server.on("GET", "/org/repo/resolve/rev1/model.bin",
                  [this, first](const httplib::Request&, httplib::Response& response) {
                      response.set_content_provider(
                          body.size(), "application/octet-stream",
                          [this, first](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                              if (offset < first) {
                                  sink.write(body.data(), first);
                                  return true;
                              }
                              server.holdUntilStopped(std::chrono::seconds(20));
                              return false;
                          });
                  });
    }

    HubModelSpec spec() const { return {"org/repo", "rev1", {kFileName}, "model-folder"}; }

    Result<fs::path> download(HubDownloader::Options options = {}, std::stop_token stop = {}) {
        options.baseUrl = server.baseUrl();
        if (!options.pause) // the pauses between attempts have a test of their own
            options.pause = [](double, std::stop_token token) { return !token.stop_requested(); };
        HubDownloader downloader(http, options);
        return downloader.download(spec(), destination, stop,
                                   [this](const HubDownloadProgress& p) { reports.push_back(p); });
    }

    std::vector<test::RecordedRequest> fileRequests() const {
        std::vector<test::RecordedRequest> out;
        for (const auto& r : server.requests()) {
            if (r.path.find("/resolve/") != std::string::npos)
                out.push_back(r);
        }
        return out;
    }

    fs::path modelFile() const { return destination / "model-folder" / kFileName; }
    fs::path partFile() const { return destination / "model-folder" / "model.bin.part"; }

    test::ModelTree tree; // also keeps the texts readable
    fs::path destination = tree.root() / "Parakeet";
    LoopbackServer server;
    CurlHttpClient http;
    std::string body;
    std::vector<HubDownloadProgress> reports;
    std::atomic<int> m_answers{0};
};

TEST_F(HubDownloaderTest, freshDownloadListsFetchesVerifiesAndRenames) {
    serveFile();
    const auto folder = download();
    ASSERT_TRUE(folder.ok()) << folder.error().code << " " << folder.error().localizedDescription;
    EXPECT_EQ(*folder, destination / "model-folder");
    EXPECT_EQ(readText(modelFile()), body);
    EXPECT_FALSE(fs::exists(partFile()));

    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), (HubDownloadProgress{HubDownloadPhase::listing, 0, 0, 0, {}}));
    EXPECT_EQ(reports.back(), (HubDownloadProgress{HubDownloadPhase::downloading, 0.5, 1, 1, {}}));
    for (std::size_t i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i].fractionCompleted, reports[i - 1].fractionCompleted);
    EXPECT_LE(reports.size(), 1003u); // at most one report per thousandth, plus the phases

    // A second run finds the verified file and fetches nothing.
    ASSERT_TRUE(download().ok());
    EXPECT_EQ(fileRequests().size(), 1u);
}

TEST_F(HubDownloaderTest, resumesAfterACutWithARangeRequest) {
    serveFile(true, 100 * 1024);
    const auto folder = download();
    ASSERT_TRUE(folder.ok()) << folder.error().code << " " << folder.error().localizedDescription;
    EXPECT_EQ(readText(modelFile()), body);
    const auto requests = fileRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("range"));
    EXPECT_EQ(requests[1].header("range"), "bytes=102400-");
}

TEST_F(HubDownloaderTest, partFromAnEarlierRunIsResumedOrRestarted) {
    for (const bool honourRanges : {true, false}) {
        SCOPED_TRACE(honourRanges);
        fs::remove_all(destination);
        fs::create_directories(destination / "model-folder");
        std::ofstream(partFile(), std::ios::binary) << body.substr(0, 5000);
        serveFile(honourRanges);
        const auto before = fileRequests().size();
        ASSERT_TRUE(download().ok());
        // A 200 answer to the range request restarts the file instead of appending to it.
        EXPECT_EQ(readText(modelFile()), body);
        ASSERT_EQ(fileRequests().size(), before + 1);
        EXPECT_EQ(fileRequests().back().header("range"), "bytes=5000-");
    }
}

TEST_F(HubDownloaderTest, wrongChecksumRemovesThePart) {
    listing(std::string(64, 'a'), body.size());
    serveFile();
    const auto folder = download();
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, "verificationFailed");
    EXPECT_FALSE(fs::exists(modelFile()));
    EXPECT_FALSE(fs::exists(partFile()));
}

TEST_F(HubDownloaderTest, stallKeepsWhatArrived) {
    serveThenHang(4096);
    HubDownloader::Options options;
    options.stallSeconds = 1; // the transfer's own limit, in real time
    options.attempts = 1;
    const auto folder = download(options);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, "stalled");
    EXPECT_EQ(fs::file_size(partFile()), 4096u);
}

TEST_F(HubDownloaderTest, stopEndsTheDownloadAndKeepsThePart) {
    serveThenHang(4096);
    std::stop_source stop;
    Result<fs::path> result = fs::path();
    std::thread worker([&] { result = download({}, stop.get_token()); });
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(10)));
    // A second downloader for the same folder is refused while the first one runs.
    HubDownloader other(http, {server.baseUrl()});
    const auto refused = other.download(spec(), destination, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "busy");
    // What arrived before the stop is what a later download resumes from.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    while (fs::file_size(partFile(), ec) < 4096 && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    stop.request_stop();
    worker.join();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(fs::file_size(partFile()), 4096u);
    EXPECT_FALSE(fs::exists(destination / ".model-folder.lock"));
}

TEST_F(HubDownloaderTest, hubErrorsAreReportedWithoutPaths) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* code;
    };
    const Case cases[] = {
        {"fileNotFound", [this] { server.respond("GET", "/org/repo/resolve/.*", 404, "no"); },
         "notFound"},
        {"listingNotFound",
         [this] { server.respond("GET", "/api/models/org/repo/tree/rev1", 404, "{}"); },
         "notFound"},
        {"serverError", [this] { server.respond("GET", "/org/repo/resolve/.*", 503, "busy"); },
         "httpStatus"},
        {"listingNotJson",
         [this] { server.respond("GET", "/api/models/org/repo/tree/rev1", 200, "<html>"); },
         "badListing"},
        {"fileNotListed",
         [this] { server.respond("GET", "/api/models/org/repo/tree/rev1", 200, "[]"); },
         "fileMissing"},
        {"noChecksum",
         [this] {
             server.respond("GET", "/api/models/org/repo/tree/rev1", 200,
                            R"([{"type":"file","path":"model.bin","size":10,"oid":"x"}])");
         },
         "badListing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange();
        const auto folder = download();
        ASSERT_FALSE(folder.ok());
        EXPECT_EQ(folder.error().code, c.code);
        EXPECT_EQ(folder.error().typeName, "ModelDownloadError");
        EXPECT_FALSE(folder.error().localizedDescription.empty());
        EXPECT_EQ(folder.error().localizedDescription.find("127.0.0.1"), std::string::npos);
        EXPECT_EQ(folder.error().localizedDescription.find(tree.root().string()),
                  std::string::npos);
        EXPECT_FALSE(fs::exists(modelFile()));
    }
}

TEST_F(HubDownloaderTest, fullDiskIsAClearError) {
    const fs::path small = tree.root() / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=512k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    destination = small / "Parakeet";
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};

    // Too big to start: refused before a byte moves.
    body = randomBytes(600 * 1024);
    listing(sha256Hex(body), body.size());
    serveFile();
    auto folder = download();
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, "diskFull");
    EXPECT_TRUE(fileRequests().empty());

    // Fits at the start, then something else takes the space while the file arrives.
    body = randomBytes(400 * 1024);
    listing(sha256Hex(body), body.size());
    server.on("GET", "/org/repo/resolve/rev1/model.bin",
              [this, small](const httplib::Request&, httplib::Response& response) {
                  std::ofstream(small / "filler", std::ios::binary) << randomBytes(300 * 1024);
                  response.set_content(body, "application/octet-stream");
              });
    folder = download();
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().code, "diskFull");
    EXPECT_FALSE(fs::exists(modelFile()));
}

TEST_F(HubDownloaderTest, aFailureLeavesNothingButANonEmptyPart) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool keepsPart;
    };
    const Case cases[] = {
        {"listing refused",
         [this] { server.respond("GET", "/api/models/org/repo/tree/rev1", 503, "busy"); }, false},
        {"file refused", [this] { server.respond("GET", "/org/repo/resolve/.*", 404, "no"); },
         false},
        {"cut off", [this] { serveFile(true, 100 * 1024); }, true},
        {"damaged",
         [this] {
             listing(std::string(64, 'a'), body.size());
             serveFile();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        SetUp();
        m_answers = 0;
        c.arrange();
        HubDownloader::Options options;
        options.attempts = 1;
        ASSERT_FALSE(download(options).ok());
        EXPECT_FALSE(fs::exists(destination / ".model-folder.lock"));
        if (c.keepsPart) {
            EXPECT_EQ(fs::file_size(partFile()), 100u * 1024);
            EXPECT_EQ(std::distance(fs::directory_iterator(destination / "model-folder"),
                                    fs::directory_iterator()),
                      1);
        } else {
            // An empty model folder would read as a model that is there.
            EXPECT_FALSE(fs::exists(destination));
        }
    }
    // A success leaves the model and nothing beside it.
    fs::remove_all(destination);
    SetUp();
    serveFile();
    ASSERT_TRUE(download().ok());
    EXPECT_FALSE(fs::exists(destination / ".model-folder.lock"));
    EXPECT_TRUE(fs::exists(modelFile()));
}

// A hub on a manual clock: the listing at once, then the file in chunks of `chunkBytes` with
// `secondsPerChunk` of the clock between them; it honours a range request with a 206.
class TricklingHub final : public HttpClient {
public:
    TricklingHub(std::string body, ManualClock& clock) : m_body(std::move(body)), m_clock(clock) {}

    std::size_t chunkBytes = 100;
    double secondsPerChunk = 1;
    bool failFileAtOnce = false;
    std::vector<std::string> ranges;
    std::atomic<int> fileRequests{0};

    Result<HttpResponse, HttpError> perform(const HttpRequest& request,
                                            std::stop_token stop) override {
        HttpResponse response;
        if (request.url.find("/api/models/") != std::string::npos) {
            response.status = 200;
            response.body = R"([{"type":"file","path":"model.bin","lfs":{"oid":")" +
                            sha256Hex(m_body) + R"(","size":)" + std::to_string(m_body.size()) +
                            "}}]";
            return response;
        }
        std::string range;
        for (const auto& [name, value] : request.headers) {
            if (name == "Range")
                range = value;
        }
        ranges.push_back(range);
        ++fileRequests;
        if (failFileAtOnce)
            return HttpError{HttpErrorKind::ConnectivityFailure, "refused", 0};
        std::size_t offset = range.empty() ? 0 : std::stoul(range.substr(6));
        response.status = offset > 0 ? 206 : 200;
        if (offset > 0) {
            response.headers.emplace_back("content-range", "bytes " + std::to_string(offset) + "-" +
                                                               std::to_string(m_body.size() - 1) +
                                                               "/" + std::to_string(m_body.size()));
        }
        if (request.onHead && !request.onHead(response))
            return HttpError{HttpErrorKind::WriteFailed, "stopped", 0};
        while (offset < m_body.size()) {
            if (stop.stop_requested())
                return HttpError{HttpErrorKind::Cancelled, "cancelled", 0};
            m_clock.advance(secondsPerChunk);
            const std::size_t n = std::min(chunkBytes, m_body.size() - offset);
            if (!request.onBody(std::string_view(m_body).substr(offset, n)))
                return HttpError{HttpErrorKind::WriteFailed, "stopped", 0};
            offset += n;
        }
        return response;
    }

private:
    std::string m_body;
    ManualClock& m_clock;
};

TEST_F(HubDownloaderTest, aTrickleBelowTheMinimumRateEndsAsAStallAndKeepsWhatArrived) {
    struct Case {
        const char* name;
        std::size_t chunkBytes;
        double secondsPerChunk;
        bool completes;
    };
    const Case cases[] = {
        {"one byte a second", 1, 1, false},
        {"just under the rate", 9 * 1024, 1, false},
        {"steady at the rate", 10 * 1024, 1, true},
        {"fast", 64 * 1024, 0.01, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        ManualClock clock;
        TricklingHub hub(body, clock);
        hub.chunkBytes = c.chunkBytes;
        hub.secondsPerChunk = c.secondsPerChunk;
        HubDownloader::Options options;
        options.baseUrl = "https://hub.invalid";
        options.attempts = 2;
        options.rateWindowSeconds = 10; // 100 KB in any 10 s: the file is 300 KB
        options.clock = &clock;
        std::vector<double> pauses;
        options.pause = [&](double seconds, std::stop_token) {
            pauses.push_back(seconds);
            return true;
        };
        HubDownloader downloader(hub, options);
        const double start = clock.uptime();
        const auto folder = downloader.download(spec(), destination, {});
        if (c.completes) {
            ASSERT_TRUE(folder.ok()) << folder.error().code;
            EXPECT_EQ(readText(modelFile()), body);
            continue;
        }
        ASSERT_FALSE(folder.ok());
        EXPECT_EQ(folder.error().code, "stalled");
        // Each attempt ends once a whole window has passed, not when the file is in.
        EXPECT_LE(clock.uptime() - start, 2 * (options.rateWindowSeconds + 1));
        const auto kept = fs::file_size(partFile());
        EXPECT_GT(kept, 0u);
        EXPECT_LT(kept, body.size());
        // The second attempt resumed from what the first one kept.
        ASSERT_EQ(hub.ranges.size(), 2u);
        EXPECT_EQ(hub.ranges[0], "");
        EXPECT_NE(hub.ranges[1], "");
    }
}

TEST_F(HubDownloaderTest, retriesWaitLongerEachTimeAndAStopEndsTheWait) {
    ManualClock clock;
    TricklingHub hub(body, clock);
    hub.failFileAtOnce = true;
    HubDownloader::Options options;
    options.baseUrl = "https://hub.invalid";
    options.attempts = 4;
    options.clock = &clock;
    std::vector<double> pauses;
    options.pause = [&](double seconds, std::stop_token) {
        pauses.push_back(seconds);
        return true;
    };
    auto failed = HubDownloader(hub, options).download(spec(), destination, {});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "network");
    EXPECT_EQ(hub.ranges.size(), 4u);
    EXPECT_EQ(pauses, (std::vector<double>{2, 4, 8}));

    // A stop during a pause ends the download there, as a cancellation.
    pauses.clear();
    hub.ranges.clear();
    options.pause = [&](double seconds, std::stop_token) {
        pauses.push_back(seconds);
        return false;
    };
    failed = HubDownloader(hub, options).download(spec(), destination, {});
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().isCancellation());
    EXPECT_EQ(hub.ranges.size(), 1u);

    // The real pause gives way to a stop at once.
    HubDownloader::Options real;
    real.baseUrl = "https://hub.invalid";
    real.attempts = 2;
    real.retryPauseSeconds = 3600;
    std::stop_source stop;
    hub.fileRequests = 0;
    std::thread stopper([&] {
        while (hub.fileRequests < 1)
            std::this_thread::yield();
        stop.request_stop();
    });
    failed = HubDownloader(hub, real).download(spec(), destination, stop.get_token());
    stopper.join();
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().isCancellation());
}

} // namespace
} // namespace tavren
