#include "core/clock.h"

#include <ctime>

namespace tavren {

WallTime SystemClock::now() const {
    return std::chrono::system_clock::now();
}

double SystemClock::uptime() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

long long millisecondsBetween(WallTime from, WallTime to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

} // namespace tavren
