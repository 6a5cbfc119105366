#include "platform/pulse/pulseaudiobackend.h"

#include "support/logcapture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace tavren;

namespace {

struct BuiltInCase {
    const char* formFactor;
    const char* bus;
    bool builtIn;
};

TEST(PulseAudioBackendTest, RecognisesTheMachinesOwnInputs) {
    const BuiltInCase cases[] = {
        {"internal", "", true},       {"internal", "usb", true}, {"", "pci", true},
        {"", "platform", true},       {"headset", "pci", false}, {"webcam", "usb", false},
        {"", "usb", false},           {"", "bluetooth", false},  {"", "", false},
        {"microphone", "usb", false},
    };
    for (const BuiltInCase& c : cases) {
        EXPECT_EQ(PulseAudioBackend::isBuiltInSource(c.formFactor, c.bus), c.builtIn)
            << "form factor '" << c.formFactor << "', bus '" << c.bus << "'";
    }
}

// Without a sound server every call fails cleanly and quickly: no crash, no hang, nothing
// reported as working.
TEST(PulseAudioBackendTest, WithoutAServerEverythingFailsCleanly) {
    QTemporaryDir dir;
    const std::string socket = dir.filePath("no-server").toStdString();
    ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    QElapsedTimer elapsed;
    elapsed.start();
    {
        PulseAudioBackend backend(500);
        EXPECT_FALSE(backend.sources());
        EXPECT_FALSE(backend.defaultSourceName());
        auto capture = backend.openCapture("any", {}, {});
        ASSERT_FALSE(capture);
        EXPECT_EQ(capture.error().code, "captureFailed");
        EXPECT_EQ(backend.defaultOutput(), AudioOutputState{});
        EXPECT_FALSE(backend.sinkMute("any"));
        EXPECT_FALSE(backend.setSinkMute("any", true));
        EXPECT_FALSE(backend.setOutputListener([](const AudioOutputState&) {}));
        EXPECT_TRUE(backend.setOutputListener(nullptr));
    }
    ::unsetenv("PULSE_SERVER");
    EXPECT_LT(elapsed.elapsed(), 5000);
    // A server away is told where it matters (the HUD) and tried again at the next use: notices,
    // which the running app keeps off stderr.
    const auto levels = test::loggedLevels("pulseaudio connect failed");
    EXPECT_FALSE(levels.empty());
    EXPECT_EQ(std::count(levels.begin(), levels.end(), LogLevel::Notice), std::ssize(levels));
}

} // namespace
