#pragma once

#include <filesystem>

namespace tavren {

// The way out when something below the app ends the process with exit() while it runs (Qt's X11
// plugin does when the X server goes away). exit() destroys static objects while worker threads
// (the speech engines' among them) still run on them, and the process dies of it. Armed just
// before the event loop, the guard runs ahead of the exit handlers of everything made before it:
// it removes this run's recordings, logs the end and leaves with _exit(), so no destructor runs
// under a running thread. Disarmed once the event loop has returned, so an ordinary quit keeps its
// own steps.
class AbruptExitGuard {
public:
    // `recordings`: the private folder whose recordings ("Tavren-*.wav") belong to this process
    // alone (the single instance's primary); empty: none are removed.
    static void arm(const std::filesystem::path& recordings);
    static void disarm();
};

} // namespace tavren
