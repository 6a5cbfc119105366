#include "app/shell/abruptexit.h"

#include "app/shell/startupleftovers.h"
#include "core/diagnosticlog.h"
#include "core/text.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tavren {

namespace {

std::atomic<bool> g_armed{false};
bool g_registered = false;
// On the heap, so that no exit handler destroys it before the guard reads it.
std::filesystem::path* g_recordings = nullptr;

void leaveAbruptly() {
    if (!g_armed.exchange(false))
        return;
    const int removed = g_recordings ? removeRecordings(*g_recordings) : 0;
    DiagnosticLog::app().error(
        concat("app ended outside its event loop; leaving at once recordingsRemoved=", removed));
    std::fflush(nullptr);
    ::_exit(1);
}

// exit() destroys the calling thread's thread_local objects before any object with static storage
// duration and before any atexit handler. An exit handler alone runs only after the handlers
// registered later than it: the statics that libraries make on first use while the app runs
// (ggml's table of CPU buffer types, which its compute threads read while they decode, among
// them) would be destroyed first. Made on the thread that arms the guard (the main thread, where
// Qt's X11 plugin calls exit()), this object leads the way out instead.
struct ExitSentinel {
    ExitSentinel() = default;
    ExitSentinel(const ExitSentinel&) = delete;
    ExitSentinel& operator=(const ExitSentinel&) = delete;
    ~ExitSentinel() { leaveAbruptly(); }
};

void placeSentinelOnThisThread() {
    thread_local ExitSentinel sentinel;
    static_cast<void>(sentinel);
}

} // namespace

void AbruptExitGuard::arm(const std::filesystem::path& recordings) {
    if (!g_recordings)
        g_recordings = new std::filesystem::path(recordings); // lives until the process ends
    else
        *g_recordings = recordings;
    placeSentinelOnThisThread();
    // For exit() called on another thread, which the sentinel does not see: ahead of the exit
    // handlers of everything made before the guard.
    if (!g_registered)
        g_registered = std::atexit(&leaveAbruptly) == 0;
    g_armed = true;
}

void AbruptExitGuard::disarm() {
    g_armed = false;
}

} // namespace tavren
