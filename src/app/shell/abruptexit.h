#pragma once

#include <filesystem>

namespace tavren {

// The way out when something below the app ends the process with exit() while it runs (Qt's X11
// plugin does when the X server goes away, on the main thread). exit() destroys static objects
// while worker threads (the speech engines' among them) still run on them, and the process dies of
// it. Armed before the app is built, the guard runs first when the arming thread calls exit(),
// ahead of every static destructor and exit handler, those registered later included; on another
// thread, ahead of the exit handlers of everything made before it. It removes this run's
// recordings, logs the end and leaves with _exit(), so no destructor runs under a running thread.
// Disarmed once the event loop has returned, so an ordinary quit keeps its own steps. Arm it on the
// main thread: the thread that armed it ending while it is armed ends the process the same way.
class AbruptExitGuard {
public:
    // `recordings`: the private folder whose recordings ("Tavren-*.wav") belong to this process
    // alone (the single instance's primary); empty: none are removed.
    static void arm(const std::filesystem::path& recordings);
    static void disarm();
};

} // namespace tavren
