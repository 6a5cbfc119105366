#include "engine/audio/audiooutputdevice.h"

#include "core/manualscheduler.h"
#include "platform/fake/fakeaudiobackend.h"

#include <gtest/gtest.h>

using namespace tavren;

namespace {

TEST(AudioOutputDeviceCenterTest, AvailabilityFollowsTheDefaultOutput) {
    FakeAudioBackend backend;
    AudioOutputDeviceCenter center(backend);
    EXPECT_EQ(center.defaultOutputMuteAvailability(),
              (AudioOutputMuteAvailability{std::nullopt, false}));
    backend.addSink("speaker", "Speakers", false, true);
    EXPECT_EQ(center.defaultOutputMuteAvailability(),
              (AudioOutputMuteAvailability{"Speakers", true}));
    EXPECT_EQ(center.readSettableMute("speaker"), 0u);
    backend.setMuteFromOutside("speaker", true);
    EXPECT_EQ(center.readSettableMute("speaker"), 1u);
    backend.addSink("hdmi", "", false, true);
    EXPECT_EQ(center.defaultOutputMuteAvailability(),
              (AudioOutputMuteAvailability{std::nullopt, true}));
    EXPECT_FALSE(center.readSettableMute("gone"));
    backend.setReachable(false);
    EXPECT_EQ(center.defaultOutputMuteAvailability(),
              (AudioOutputMuteAvailability{std::nullopt, false}));
}

class AudioOutputDeviceMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { m_backend.addSink("speaker", "Speakers", false, true); }

    ManualClock m_clock;
    ManualScheduler m_scheduler{m_clock};
    FakeAudioBackend m_backend;
    AudioOutputDeviceMonitor m_monitor{m_backend, m_scheduler};
    int m_changes = 0;
};

TEST_F(AudioOutputDeviceMonitorTest, ReportsDeviceChangesOnTheMainQueueNotMuteChanges) {
    m_monitor.start([this] { ++m_changes; });
    m_backend.setMuteFromOutside("speaker", true);
    m_scheduler.runPending();
    EXPECT_EQ(m_changes, 0);

    m_backend.addSink("headset", "Headset", false, true);
    EXPECT_EQ(m_changes, 0); // not before the main queue runs
    m_scheduler.runPending();
    EXPECT_EQ(m_changes, 1);

    m_backend.removeSink("headset"); // no default output now
    m_scheduler.runPending();
    EXPECT_EQ(m_changes, 2);
    m_backend.setDefaultSink("speaker");
    m_scheduler.runPending();
    EXPECT_EQ(m_changes, 3);
}

TEST_F(AudioOutputDeviceMonitorTest, StopSilencesEvenChangesAlreadyQueued) {
    m_monitor.stop(); // without a start: nothing happens
    m_monitor.start([this] { ++m_changes; });
    m_backend.addSink("headset", "Headset", false, true);
    m_monitor.stop();
    EXPECT_FALSE(m_backend.hasListener());
    m_backend.setDefaultSink("speaker");
    m_scheduler.runPending();
    EXPECT_EQ(m_changes, 0);
}

TEST_F(AudioOutputDeviceMonitorTest, ASecondStartReplacesTheFirst) {
    int first = 0;
    m_monitor.start([&] { ++first; });
    m_monitor.start([this] { ++m_changes; });
    m_backend.addSink("headset", "Headset", false, true);
    m_scheduler.runPending();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(m_changes, 1);
}

TEST_F(AudioOutputDeviceMonitorTest, WithoutASoundServerNothingIsRegistered) {
    m_backend.setReachable(false);
    m_monitor.start([this] { ++m_changes; });
    EXPECT_FALSE(m_monitor.isStarted());
    EXPECT_FALSE(m_backend.hasListener());
}

} // namespace
