#include "integration/support/loopbackmodelhub.h"

#include "engine/speech/hubdownloader.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tavren::test {

namespace {

std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The hub's listing of a revision with one file, as the downloader reads it.
std::string treeListing(const std::string& file, const std::string& body) {
    const std::string sha =
        QCryptographicHash::hash(QByteArray::fromStdString(body), QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    const std::string size = std::to_string(body.size());
    return R"([{"type":"file","path":")" + file + R"(","size":)" + size + R"(,"lfs":{"oid":")" +
           sha + R"(","size":)" + size + "}}]";
}

} // namespace

LoopbackModelHub::LoopbackModelHub(const std::filesystem::path& parakeetModel)
    : body(fileBytes(parakeetModel)) {
    const HubModelSpec spec = HubModelSpec::of(DictationModelKind::parakeetV3);
    const std::string file = spec.files.at(0);
    server.respond("GET", "/api/models/" + spec.repository + "/tree/" + spec.revision, 200,
                   treeListing(file, body));
    m_filePath = "/" + spec.repository + "/resolve/" + spec.revision + "/" + file;
    server.on("GET", m_filePath, [this](const httplib::Request&, httplib::Response& response) {
        const Mode mode = m_mode.load();
        response.set_content_provider(
            body.size(), "application/octet-stream",
            [this, mode](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::size_t n = 0;
                if (mode == Mode::trickle) {
                    // A slow line: the transfer still runs when the test ends the run, also
                    // when a busy machine takes seconds to get there (about 9 s in all).
                    if (server.holdUntilStopped(std::chrono::milliseconds(40)))
                        return false;
                    n = std::min<std::size_t>(length, 1024);
                } else if (mode == Mode::whole) {
                    n = std::min<std::size_t>(length, 65536);
                } else {
                    const std::size_t half = body.size() / 2;
                    if (offset >= half && mode == Mode::breakHalfWay)
                        return false;
                    if (offset >= half && mode == Mode::holdHalfWay && !waitForRelease())
                        return false;
                    n = std::min<std::size_t>(length, 8192);
                    if (offset < half)
                        n = std::min(n, half - offset);
                }
                sink.write(body.data() + offset, n);
                sent += n;
                return true;
            });
    });
}

LoopbackModelHub::~LoopbackModelHub() {
    release();
    server.stop();
}

void LoopbackModelHub::release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
}

bool LoopbackModelHub::waitForRelease() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
}

void LoopbackModelHub::offerWhisper(const std::filesystem::path& whisperModel) {
    whisperBody = fileBytes(whisperModel);
    const HubModelSpec spec = HubModelSpec::of(DictationModelKind::whisperTiny);
    const std::string file = spec.files.at(0);
    server.respond("GET", "/api/models/" + spec.repository + "/tree/" + spec.revision, 200,
                   treeListing(file, whisperBody));
    server.on("GET", "/" + spec.repository + "/resolve/" + spec.revision + "/" + file,
              [this](const httplib::Request&, httplib::Response& response) {
                  if (refuseWhisper) {
                      response.status = 404;
                      response.set_content("gone", "text/plain");
                      return;
                  }
                  response.set_content(whisperBody, "application/octet-stream");
              });
}

std::vector<RecordedRequest> LoopbackModelHub::fileRequests() const {
    std::vector<RecordedRequest> found;
    for (RecordedRequest& request : server.requests()) {
        if (request.path == m_filePath)
            found.push_back(std::move(request));
    }
    return found;
}

std::vector<std::size_t> LoopbackModelHub::fileStarts() const {
    std::vector<std::size_t> starts;
    for (const RecordedRequest& request : fileRequests()) {
        if (request.method != "GET")
            continue;
        const std::string range = request.header("range"); // "bytes=<from>-"
        starts.push_back(range.rfind("bytes=", 0) == 0 ? std::stoull(range.substr(6)) : 0);
    }
    return starts;
}

} // namespace tavren::test
