#include "ui/hud/hudwaveformshapes.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavren::hudwave {
namespace {

struct WaveCase {
    const char* name;
    double level;
    bool active;
    double t;
    int index;
    double height;
    double tolerance;
};

TEST(HudWaveformShapes, LiveWaveformBarHeights) {
    const WaveCase cases[] = {
        {"inactive ignores the level", 0.9, false, 3.2, 7, 5, 0},
        {"level 1 bar 0", 1, true, 0, 0, 16.6904, 1e-4},
        {"level 1 bar 1", 1, true, 0, 1, 23.71, 0.01},
        {"level 0.25 bar 0", 0.25, true, 0, 0, 8.993, 1e-3},
        {"level 0 is flatter than inactive", 0, true, 1.7, 11, 4.5, 1e-12},
        {"above 1 draws like 1", 1.5, true, 0, 0, 16.6904, 1e-4},
        {"below 0 draws like 0", -0.2, true, 0, 5, 4.5, 1e-12},
    };
    for (const WaveCase& c : cases)
        EXPECT_NEAR(waveformBarHeight(c.level, c.active, c.t, c.index), c.height, c.tolerance)
            << c.name;
}

TEST(HudWaveformShapes, LiveWaveformStaysWithinItsRange) {
    for (double t = 0; t < 2; t += 0.013) {
        for (int n = 0; n < kBarCount; ++n) {
            const double h = waveformBarHeight(1, true, t, n);
            EXPECT_GE(h, 4.5);
            EXPECT_LE(h, 26.0 + 1e-9);
        }
    }
}

TEST(HudWaveformShapes, ProcessingBars) {
    struct Case {
        int index;
        double height;
        double opacity;
    } const cases[] = {{0, 13.5, 0.64}, {1, 17.23, 0.4296}};
    for (const Case& c : cases) {
        const ProcessingBar bar = processingBar(0, c.index, 0.36, 0.56);
        EXPECT_NEAR(bar.height, c.height, 0.01) << c.index;
        EXPECT_NEAR(bar.opacity, c.opacity, 1e-4) << c.index;
    }
    // The peak adds to the base: 0.32 + 0.62 at most.
    for (double t = 0; t < 2; t += 0.017) {
        const ProcessingBar bar = processingBar(t, 3, 0.32, 0.62);
        EXPECT_GE(bar.height, 6);
        EXPECT_LE(bar.height, 21);
        EXPECT_GE(bar.opacity, 0.32 - 1e-12);
        EXPECT_LE(bar.opacity, 0.94 + 1e-12);
    }
}

TEST(HudWaveformShapes, ColoursRepeatFromTheLeft) {
    EXPECT_EQ(colorIndex(4, 4), colorIndex(0, 4));
    EXPECT_EQ(colorIndex(23, 4), 3);
}

TEST(HudWaveformShapes, TimeCountsFromTheReferenceDate) {
    const auto referenceDate =
        std::chrono::system_clock::time_point(std::chrono::seconds(978'307'200));
    EXPECT_DOUBLE_EQ(referenceTime(referenceDate), 0);
    EXPECT_DOUBLE_EQ(referenceTime(referenceDate + std::chrono::milliseconds(1500)), 1.5);
}

} // namespace
} // namespace tavren::hudwave
