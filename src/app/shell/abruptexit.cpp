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

} // namespace

void AbruptExitGuard::arm(const std::filesystem::path& recordings) {
    if (!g_recordings)
        g_recordings = new std::filesystem::path(recordings); // lives until the process ends
    else
        *g_recordings = recordings;
    if (!g_registered)
        g_registered = std::atexit(&leaveAbruptly) == 0;
    g_armed = true;
}

void AbruptExitGuard::disarm() {
    g_armed = false;
}

} // namespace tavren
