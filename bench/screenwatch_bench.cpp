// The screen watch during a storm of popups: another client maps and unmaps an override-redirect
// window as fast as the X server takes it, while the main thread asks what a press asks (the
// lock state at the press, which brings the watch up to date first) every 5 ms. We time each
// question and the longest the main thread was away from its loop, and how much the process's
// resident memory grew over the storm. Run inside the virtual
// desktop:
//   bash scripts/desktop-session.sh run -- build/bin/screenwatch_bench [seconds]
// Prints a tab-separated "row" line for scripts/bench.sh.
#include "core/clock.h"
#include "platform/x11/x11screenwatch.h"
#include "procstats.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <unistd.h>

#include <X11/Xlib.h>

using namespace tavren;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10.0;
    X11ScreenWatch watch(SystemClock::shared());
    if (watch.stateNow() == ScreenLockState::unknown) {
        std::fprintf(stderr, "screenwatch_bench: no X display\n");
        return 1;
    }
    const auto memoryBefore = bench::memoryOf(getpid());
    std::atomic<bool> done = false;
    std::atomic<long> maps = 0;
    std::thread storm([&] {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        const Window popup =
            XCreateWindow(display, DefaultRootWindow(display), 40, 40, 120, 30, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        while (!done) {
            XMapWindow(display, popup);
            XUnmapWindow(display, popup);
            if (++maps % 64 == 0)
                XSync(display, False);
        }
        XCloseDisplay(display);
    });

    using Clock = std::chrono::steady_clock;
    std::vector<double> asks;
    double longestAway = 0;
    const auto start = Clock::now();
    auto last = start;
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto asked = Clock::now();
        (void)watch.stateAtPress(SystemClock::shared().uptime());
        const auto answered = Clock::now();
        asks.push_back(std::chrono::duration<double>(answered - asked).count());
        longestAway = std::max(longestAway, std::chrono::duration<double>(answered - last).count());
        last = answered;
    }
    const auto memoryAfter = bench::memoryOf(getpid());
    done = true;
    storm.join();
    const double grewMb =
        memoryBefore && memoryAfter
            ? static_cast<double>(memoryAfter->rssKb - memoryBefore->rssKb) / 1024.0
            : 0.0;
    if (asks.empty())
        return 1;
    std::sort(asks.begin(), asks.end());
    const double medianMs = asks[asks.size() / 2] * 1000.0;
    const double p90Ms = asks[asks.size() * 9 / 10] * 1000.0;
    const double maxMs = asks.back() * 1000.0;
    const double rate = static_cast<double>(maps) / seconds;
    std::printf(
        "row\tLock state at a press during a popup storm (%.0f maps/s)\t%u\tmedian %.2f ms; "
        "p90 %.1f ms; max %.1f ms; main loop away at most %.1f ms; RSS %+.1f MB (%zu presses)"
        "\tmax < 150 ms\t%s\n",
        rate, std::thread::hardware_concurrency(), medianMs, p90Ms, maxMs, longestAway * 1000.0,
        grewMb, asks.size(), maxMs < 150.0 ? "met" : "MISSED");
    return 0;
}
