#include "ui/hud/hudwaveformshapes.h"

#include <algorithm>
#include <cmath>

namespace tavren::hudwave {

namespace {
constexpr double kReferenceDateOffset = 978'307'200; // 2001-01-01 in Unix seconds
}

double referenceTime(std::chrono::system_clock::time_point time) {
    const std::chrono::duration<double> sinceEpoch = time.time_since_epoch();
    return sinceEpoch.count() - kReferenceDateOffset;
}

double waveformBarHeight(double level, bool isActive, double t, int index) {
    if (!isActive)
        return kInactiveBarHeight;
    const double clamped = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    const double s = std::pow(clamped, 0.72);
    const double n = index;
    const double ripple = (std::sin(7 * t + 0.62 * n) + 1) * 0.5;
    const double factor = std::sin(1.37 * n) * 0.32 + 0.68;
    return 4.5 + 3.5 * s + factor * (18 * s * (0.42 + 0.58 * ripple));
}

ProcessingBar processingBar(double t, int index, double baseOpacity, double peakOpacity) {
    const double n = index;
    const double w1 = (std::sin(9 * t - 0.85 * n) + 1) * 0.5;
    const double w2 = (std::sin(6.5 * t + 0.52 * n) + 1) * 0.5;
    return {std::max(w2, 0.85 * w1) * 15 + 6, baseOpacity + peakOpacity * w1};
}

} // namespace tavren::hudwave
