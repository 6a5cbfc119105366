#pragma once

// A program stopped (SIGSTOP) as a busy or hung one is: it keeps its windows and sockets and
// answers nothing. For the tests and benchmarks that run inside scripts/desktop-session.sh.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>

#include <csignal>
#include <sys/types.h>

namespace tavren::test {

// The process stopped while the object lives, or until it is resumed.
class StoppedProcess {
public:
    explicit StoppedProcess(std::int64_t pid) : m_pid(static_cast<pid_t>(pid)) {
        m_stopped = ::kill(m_pid, SIGSTOP) == 0;
    }
    ~StoppedProcess() {
        m_later = {}; // a pending resumeAfter() continues it at once
        resume();
    }
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    bool ok() const { return m_stopped; }
    void resume() {
        if (m_stopped)
            ::kill(m_pid, SIGCONT);
        m_stopped = false;
    }
    // Continues it `delay` from now from a thread of its own, so that this one may wait
    // meanwhile (for a quit that waits for the program).
    void resumeAfter(std::chrono::milliseconds delay) {
        m_later = std::jthread([pid = m_pid, delay](std::stop_token stop) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, delay, [] { return false; });
            ::kill(pid, SIGCONT);
        });
    }

private:
    pid_t m_pid;
    bool m_stopped = false;
    std::jthread m_later;
};

} // namespace tavren::test
