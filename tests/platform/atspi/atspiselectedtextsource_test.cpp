#include "platform/atspi/atspiselectedtextsource.h"

#include "core/scheduler.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tavren;

namespace {

// Counts the answers posted to it; runs nothing.
class CountingQueue final : public Scheduler {
public:
    TaskHandle post(Job) override {
        ++posts;
        if (auto* signal = m_signal.exchange(nullptr))
            signal->set_value();
        return {};
    }
    TaskHandle postAfter(double, Job) override { return {}; }
    // Resolves the future at the next post.
    std::future<void> nextPost() {
        m_promise = std::promise<void>();
        m_signal = &m_promise;
        return m_promise.get_future();
    }
    std::atomic<int> posts{0};

private:
    std::promise<void> m_promise;
    std::atomic<std::promise<void>*> m_signal{nullptr};
};

// An accessibility bus address that accepts a connection and then says nothing, so that a
// read waits inside its connection for as long as the test holds it.
class SilentBus {
public:
    explicit SilentBus(const std::string& path) : m_path(path) {
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_ok = m_listener >= 0 &&
               ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(m_listener, 4) == 0;
    }
    ~SilentBus() { close(); }
    bool ok() const { return m_ok; }

    // Waits (bounded) for the reader to connect and takes the connection.
    bool acceptReader() {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 20000) != 1)
            return false;
        m_peer = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_peer >= 0;
    }
    // Hangs up and stops listening: the waiting read fails, and so does every later one.
    void close() {
        if (m_peer >= 0)
            ::close(std::exchange(m_peer, -1));
        if (m_listener >= 0) {
            ::close(std::exchange(m_listener, -1));
            ::unlink(m_path.c_str());
        }
    }

private:
    std::string m_path;
    int m_listener = -1;
    int m_peer = -1;
    bool m_ok = false;
};

} // namespace

// At quit the source goes, and the queue it answers on right after it. A read still running on
// the shared worker then must not post its answer to that queue.
TEST(AtspiSelectedTextSource, NoAnswerReachesTheQueueOfADestroyedSource) {
    QTemporaryDir dir;
    const std::string busPath = dir.path().toStdString() + "/bus";
    SilentBus bus(busPath);
    ASSERT_TRUE(bus.ok());
    const char* previous = std::getenv("AT_SPI_BUS_ADDRESS");
    const std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("AT_SPI_BUS_ADDRESS", ("unix:path=" + busPath).c_str(), 1);

    CountingQueue gone;
    auto source = std::make_unique<AtspiSelectedTextSource>(gone);
    source->readFocusedSelection(std::int64_t{4242}, 30.0, [](Result<FocusedSelection>) {});
    ASSERT_TRUE(bus.acceptReader()) << "the read never reached the bus";
    source.reset();
    const int postedBeforeTheEnd = gone.posts.load();
    bus.close();

    // The worker is serial: once a later read has answered, the first one has ended.
    CountingQueue later;
    AtspiSelectedTextSource laterSource(later);
    auto answered = later.nextPost();
    laterSource.readFocusedSelection(std::int64_t{4242}, 30.0, [](Result<FocusedSelection>) {});
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(gone.posts.load(), postedBeforeTheEnd);

    if (saved)
        ::setenv("AT_SPI_BUS_ADDRESS", saved->c_str(), 1);
    else
        ::unsetenv("AT_SPI_BUS_ADDRESS");
}
