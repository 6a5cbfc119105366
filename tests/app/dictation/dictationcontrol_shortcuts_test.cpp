#include "app/appmodelharness.h"
#include "app/dictation/dictationfixture.h"
#include "core/diagnosticlog.h"
#include "core/l10ntable.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

std::vector<std::string> hudLines(const std::string& prefix) {
    return test::loggedMessages("HUD", prefix);
}

class AppModelShortcutBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { LogRing::shared().clear(); }
    EnglishTable english;
    AppModelHarness harness;
};

class DictationIntakeTest : public ::testing::Test {
protected:
    void SetUp() override { LogRing::shared().clear(); }
    EnglishTable english;
    DictationFixture fixture;
};

TEST_F(DictationIntakeTest, ReportsWaitForTheMainQueueInOrderAndLogTheirDelay) {
    DictationControl& dictation = fixture.start();
    const KeyboardShortcut& shortcut = KeyboardShortcut::rightCtrl();

    dictation.intake().globalShortcutDidPress(shortcut, 12.5);
    dictation.intake().globalShortcutDidRelease(shortcut, 12.7);
    EXPECT_TRUE(hudLines("shortcut delegate").empty()); // nothing handled inside the call
    fixture.clock.advance(0.042);
    fixture.mainQueue.runPending();

    EXPECT_EQ(hudLines("shortcut delegate"),
              (std::vector<std::string>{
                  "shortcut delegate press received shortcut=Right Ctrl mainQueueDelayMs=42",
                  "shortcut delegate release received shortcut=Right Ctrl mainQueueDelayMs=42"}));
}

TEST_F(AppModelShortcutBridgeTest, EscapeCancelsOnlyWhenAllowedAndSomethingRuns) {
    struct Case {
        const char* name;
        bool capture;
        bool escapeSetting;
        bool failedPhase; // else idle
        bool cancels;
    };
    const std::vector<Case> cases = {
        {"failed phase", false, true, true, true},
        {"capture sheet records", true, true, true, false},
        {"setting off", false, false, true, false},
        {"idle", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        AppModelHarness h;
        AppSettings stored = h.settingsStore.defaults();
        stored.useEscapeToCancelRecording = c.escapeSetting;
        stored.launchAtLogin = false;
        h.storeSettings(stored);
        AppModel& model = h.startedModel();
        if (c.failedPhase) {
            // A refused autostart entry leaves a failed phase that nothing else resets.
            h.autostart.setError(Error::make("LoginItemError", "writeFailed", "denied"));
            AppSettings changed = model.settings().settings();
            changed.launchAtLogin = true;
            model.settings().setSettings(changed);
            ASSERT_TRUE(model.dictation().phase().isFailed());
        }
        model.dictation().setShortcutCaptureIsActive(c.capture);

        model.dictation().intake().globalShortcutDidCancelRecording();
        h.mainQueue.runPending();

        EXPECT_EQ(hudLines("shortcut delegate cancel received").size(), 1u);
        EXPECT_EQ(hudLines("dictation cancel flow requested").size(), c.cancels ? 1u : 0u);
        if (c.cancels) {
            EXPECT_NE(hudLines("dictation cancel flow requested").front().find("source=escape"),
                      std::string::npos);
            EXPECT_EQ(model.dictation().phase(), DictationPhase::idle());
        }
    }
}

// Right Ctrl (the defaults' automatic dictation) held until it records, then A: Right Ctrl+A was
// meant, so the run goes without a trace: no recorder, no start sound, no HUD, nothing
// transcribed, inserted or kept. The keys come from the key source, through the monitor.
TEST_F(AppModelShortcutBridgeTest, AChordOnTheShortcutsKeyTakesItsRunBackWithoutATrace) {
    constexpr std::uint32_t xRightCtrl = 105, xA = 38;
    AppModel& model = harness.startedModel();
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.5);
    ASSERT_TRUE(harness.recorder && harness.recorder->isRunning());
    ASSERT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::listening);
    const int hides = harness.hud.hides;
    harness.coordinatorLog.calls.clear();
    harness.analytics.clear();

    harness.keySource.press(xA, harness.clock.uptime());
    harness.keySource.release(xA, harness.clock.uptime());
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(5);

    EXPECT_FALSE(harness.recorder->isRunning());
    EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);
    EXPECT_GT(harness.hud.hides, hides);
    EXPECT_EQ(harness.coordinatorLog.calls,
              (std::vector<std::string>{"recorder.cancel", "effects.didFinish",
                                        "effects.stopStartSound"}));
    EXPECT_TRUE(harness.analytics.events.empty());
    EXPECT_EQ(hudLines("dictation cancel flow requested").size(), 1u);
}

// F9 belongs to Tavren while assigned, except while the capture dialog records: it must see the
// key to take it as a new shortcut.
TEST_F(AppModelShortcutBridgeTest, TheCaptureDialogGetsTheKeyShortcutsBackWhileItRecords) {
    AppSettings stored = harness.settingsStore.defaults();
    stored.shortcutConfigurations.front().shortcut = KeyboardShortcut(101, 0, false, "F9");
    harness.storeSettings(stored);
    AppModel& model = harness.startedModel();
    const std::vector<KeyGrab> f9{{75, {}}};
    EXPECT_EQ(harness.keySource.grabbedKeys(), f9);
    model.dictation().beginShortcutCapture();
    EXPECT_TRUE(harness.keySource.grabbedKeys().empty());
    model.dictation().endShortcutCapture();
    EXPECT_EQ(harness.keySource.grabbedKeys(), f9);
}

TEST_F(AppModelShortcutBridgeTest, TheRunningStateIsPublishedFromTheMonitor) {
    harness.probe.setKeyboardAccess(PermissionStatus::denied);
    AppModel& model = harness.startedModel();
    EXPECT_FALSE(model.dictation().shortcutMonitorIsRunning());
    EXPECT_FALSE(harness.shortcutMonitor.isRunning());

    // The first tick after the permission is granted starts the monitor.
    harness.probe.setKeyboardAccess(PermissionStatus::allowed);
    harness.mainQueue.advance(PermissionsModel::kPermissionRefreshInterval);
    harness.mainQueue.runPending();
    EXPECT_TRUE(harness.shortcutMonitor.isRunning());
    EXPECT_TRUE(model.dictation().shortcutMonitorIsRunning());
}

} // namespace
} // namespace tavren::test
