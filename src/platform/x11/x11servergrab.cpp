#include "platform/x11/x11servergrab.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

// Xlib last: its macros clash with other headers.
#include <X11/Xlib.h>

namespace tavren {
namespace {

// Everything here is read by the signal handler: lock-free atomics only.
std::atomic<int> g_serverHolds{0};
std::atomic<int> g_pendingStop{0};
std::atomic<int> g_relayFd{-1};
// Set while a thread decides whether to stop the process now: a hold that begins meanwhile
// waits for the decision (the stop, then the continue), so no stop lands after the grab.
std::atomic<bool> g_stopping{false};
std::once_flag g_installOnce;
// CLOCK_MONOTONIC milliseconds at which the process last stopped from its terminal and
// continued again; stopped after continued while the continue is not recorded yet (the other
// threads run on as soon as SIGCONT comes, before the stopping thread records it).
std::atomic<std::int64_t> g_stoppedAtMs{0};
std::atomic<std::int64_t> g_continuedAtMs{0};

std::int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
              std::atomic<std::int64_t>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGTSTP, SIGTTOU, SIGTTIN};

// Async-signal-safe: the signal handler runs it.
void stopNow(int signal) {
    struct sigaction ours {};
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(signal, &defaultAction, &ours);
    sigset_t only;
    sigset_t before;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, &before);
    g_stoppedAtMs.store(monotonicMs());
    raise(signal); // the whole process stops here, until SIGCONT
    g_continuedAtMs.store(monotonicMs());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    sigaction(signal, &ours, nullptr);
}

// Async-signal-safe. False when the server is held: the stop is then put off.
bool stopUnlessHeld(int signal, bool relay) {
    g_stopping.store(true);
    if (g_serverHolds.load() > 0) {
        g_pendingStop.store(signal);
        g_stopping.store(false);
        return false;
    }
    const int fd = relay ? g_relayFd.load() : -1;
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const auto written = write(fd, &byte, 1);
    } else {
        stopNow(signal);
    }
    g_stopping.store(false);
    return true;
}

extern "C" void onTerminalStop(int signal) {
    const int savedErrno = errno;
    stopUnlessHeld(signal, true);
    errno = savedErrno;
}

} // namespace

void installTerminalStopHandling() {
    std::call_once(g_installOnce, [] {
        struct sigaction action {};
        action.sa_handler = onTerminalStop;
        sigemptyset(&action.sa_mask);
        for (int signal : kStopSignals)
            sigaddset(&action.sa_mask, signal);
        action.sa_flags = SA_RESTART;
        for (int signal : kStopSignals) {
            struct sigaction previous {};
            // A stop the process was told to ignore stays ignored.
            if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;
            sigaction(signal, &action, nullptr);
        }
    });
}

void setTerminalStopRelay(int fd) {
    g_relayFd.store(fd);
}

bool whileStoppedFromTerminal(double uptime) {
    const std::int64_t stopped = g_stoppedAtMs.load();
    if (stopped == 0)
        return false;
    const std::int64_t continued = g_continuedAtMs.load();
    const std::int64_t ended = continued >= stopped ? continued : monotonicMs();
    const auto at = static_cast<std::int64_t>(uptime * 1000.0);
    return at >= stopped && at <= ended;
}

void stopProcess(int signal) {
    stopUnlessHeld(signal, false);
}

X11ServerGrab::X11ServerGrab(Display* display) : m_display(display) {
    g_serverHolds.fetch_add(1);
    while (g_stopping.load())
        std::this_thread::yield();
    XGrabServer(m_display);
}

X11ServerGrab::~X11ServerGrab() {
    XUngrabServer(m_display);
    XFlush(m_display);
    if (g_serverHolds.fetch_sub(1) != 1)
        return;
    // The last hold has ended: a stop put off meanwhile happens now.
    if (const int signal = g_pendingStop.exchange(0); signal != 0)
        stopUnlessHeld(signal, true);
}

} // namespace tavren
