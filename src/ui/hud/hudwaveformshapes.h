#pragma once

#include <chrono>

// The bar shapes of the HUD's two wave graphs as plain functions of time and bar index, so the
// widgets stay stateless between frames and the shapes can be checked without drawing.
namespace tavren::hudwave {

inline constexpr int kBarCount = 24;
inline constexpr double kBarWidth = 4;
inline constexpr double kBarSpacing = 4;
inline constexpr double kRowWidth = 220;
inline constexpr double kFramesPerSecond = 24;
inline constexpr double kInactiveBarHeight = 5;
inline constexpr double kActiveBarOpacity = 0.82;
inline constexpr double kInactiveBarOpacity = 0.35;

// Seconds since 00:00:00 UTC on 1 January 2001, the time base of the ripple.
double referenceTime(std::chrono::system_clock::time_point time);

// Height of bar `index` of the live waveform at time `t`; the level is clamped to 0...1.
double waveformBarHeight(double level, bool isActive, double t, int index);

struct ProcessingBar {
    double height;
    double opacity;
};
// Bar `index` of the processing wave at time `t`.
ProcessingBar processingBar(double t, int index, double baseOpacity, double peakOpacity);

// Index into a colour list of `count` colours for bar `index` (count > 0).
inline int colorIndex(int index, int count) {
    return index % count;
}

} // namespace tavren::hudwave
