#pragma once

// One thread of another process held still (ptrace) while the others run: a worker stopped at a
// known point, so that what the main thread does meanwhile (a quit while the transcriber has
// not answered) is no race with it. For the tests that run inside scripts/desktop-session.sh.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>

namespace tavren::test {

// The thread stays stopped while the object lives, or until it is resumed. The object must be
// used from one thread: the kernel makes that thread the tracer.
class StoppedThread {
public:
    // Stops the thread of `pid` whose name (its comm, at most 15 characters) is `name`.
    StoppedThread(std::int64_t pid, const std::string& name) {
        m_tid = threadNamed(pid, name);
        if (m_tid == 0 || ::ptrace(PTRACE_SEIZE, m_tid, nullptr, nullptr) != 0)
            return;
        m_attached = true;
        if (::ptrace(PTRACE_INTERRUPT, m_tid, nullptr, nullptr) != 0)
            return;
        // The stop is reported to this thread within moments; bounded all the same.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            const pid_t seen = ::waitpid(m_tid, &status, __WALL | WNOHANG);
            if (seen == m_tid && WIFSTOPPED(status)) {
                m_stopped = true;
                return;
            }
            if (seen != 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~StoppedThread() { resume(); }
    StoppedThread(const StoppedThread&) = delete;
    StoppedThread& operator=(const StoppedThread&) = delete;

    bool ok() const { return m_stopped; }
    // Lets it go on where it stopped.
    void resume() {
        if (m_attached)
            ::ptrace(PTRACE_DETACH, m_tid, nullptr, nullptr);
        m_attached = false;
        m_stopped = false;
    }

private:
    static pid_t threadNamed(std::int64_t pid, const std::string& name) {
        std::error_code ec;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::string comm;
            std::getline(std::ifstream(task.path() / "comm"), comm);
            if (comm == name.substr(0, 15))
                return static_cast<pid_t>(std::stol(task.path().filename().string()));
        }
        return 0;
    }

    pid_t m_tid = 0;
    bool m_attached = false;
    bool m_stopped = false;
};

} // namespace tavren::test
