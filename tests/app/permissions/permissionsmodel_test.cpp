// The permission refresh with its monitor gate and HUD prompt, through the application model;
// permission requests and the microphone list on the permissions model alone.
#include "app/appmodelharness.h"
#include "app/permissions/permissionsfixture.h"
#include "core/l10ntable.h"
#include "support/analyticsproperty.h"

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

void setStatus(FakePermissionProbe& probe, PermissionKind kind, PermissionStatus status) {
    switch (kind) {
    case PermissionKind::microphone:
        probe.setMicrophone(status);
        break;
    case PermissionKind::keyboardAccess:
        probe.setKeyboardAccess(status);
        break;
    case PermissionKind::accessibility:
        probe.setAccessibility(status);
        break;
    }
}

AudioSourceInfo source(std::string name) {
    return {name, name + " microphone", 1, 1, 48000, false};
}

TEST(AppModelPermissionsTest, EverythingAllowedTracksOnceAndStartsTheMonitor) {
    EnglishTable english;
    AppModelHarness harness;
    AppModel& model = harness.startedModel();
    EXPECT_TRUE(harness.shortcutMonitor.isRunning());
    EXPECT_FALSE(model.permissions().permissionsShouldStayProminentInGeneralSettings());
    EXPECT_FALSE(model.permissions().permissionsShouldBeShownAtTopInGeneralSettings());
    harness.mainQueue.advance(5.0);
    ASSERT_EQ(harness.analytics.named("permissions_status_changed").size(), 1u);
    EXPECT_EQ(
        property(harness.analytics.named("permissions_status_changed")[0], "all_required_allowed"),
        AnalyticsValue(true));
}

// Each timer tick reads the permissions again: the monitor follows the permission that lets it
// see keys, and every change is tracked once.
TEST(AppModelPermissionsTest, TimerTicksStopAndStartTheMonitorWithItsPermission) {
    struct Case {
        const char* what;
        AppBuild build;
        PermissionKind revoked;
        bool stopsMonitor;
        int trackedChanges; // after revoking and granting again
    };
    const Case cases[] = {
        {"direct build, keyboard access", directBuild(), PermissionKind::keyboardAccess, true, 2},
        {"direct build, Accessibility", directBuild(), PermissionKind::accessibility, false, 2},
        {"direct build, microphone", directBuild(), PermissionKind::microphone, false, 2},
        // The store build reads keyboard access as allowed whatever the session says.
        {"store build, keyboard access", storeBuild(), PermissionKind::keyboardAccess, false, 0},
        {"store build, Accessibility", storeBuild(), PermissionKind::accessibility, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnglishTable english;
        AppModelHarness harness(c.build);
        AppModel& model = harness.startedModel();
        harness.analytics.clear();
        const int startsBefore = harness.keySource.startCount();

        setStatus(harness.probe, c.revoked, PermissionStatus::denied);
        harness.mainQueue.advance(1.0);
        EXPECT_EQ(harness.shortcutMonitor.isRunning(), !c.stopsMonitor);
        harness.mainQueue.advance(3.0);
        const bool revokedCounts = c.trackedChanges > 0;
        EXPECT_EQ(model.permissions().permissionsShouldBeShownAtTopInGeneralSettings(),
                  revokedCounts);

        setStatus(harness.probe, c.revoked, PermissionStatus::allowed);
        harness.mainQueue.advance(1.0);
        EXPECT_TRUE(harness.shortcutMonitor.isRunning());
        EXPECT_EQ(harness.keySource.startCount() - startsBefore, c.stopsMonitor ? 1 : 0);
        harness.mainQueue.advance(3.0);
        EXPECT_EQ(harness.analytics.named("permissions_status_changed").size(),
                  static_cast<std::size_t>(c.trackedChanges));
        // Once seen missing, the block stays on top although everything is allowed again.
        EXPECT_EQ(model.permissions().permissionsShouldBeShownAtTopInGeneralSettings(),
                  revokedCounts);
        harness.model.reset();
    }
}

TEST(AppModelPermissionsTest, GrantingTheLastPermissionClearsOnlyThePermissionPrompt) {
    struct Case {
        const char* what;
        std::function<DictationPhase()> phase;
        bool cleared;
    };
    const Case cases[] = {
        {"the permission prompt",
         [] {
             return DictationPhase::failed(L10n::localizedString("error.permissionsRequired"),
                                           DictationFailureKind::permissionsMissing);
         },
         true},
        {"another failure", [] { return DictationPhase::failed("The microphone is busy."); },
         false},
        {"another failure with the prompt's text",
         [] { return DictationPhase::failed(L10n::localizedString("error.permissionsRequired")); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnglishTable english;
        AppModelHarness harness;
        harness.probe.setAccessibility(PermissionStatus::denied);
        AppModel& model = harness.startedModel();
        harness.coordinator->onPhaseChange(c.phase());
        const int hidesBefore = harness.hud.hides;

        harness.mainQueue.advance(1.0); // still missing: nothing changes
        EXPECT_TRUE(model.dictation().phase().isFailed());
        harness.trayIcon.updates.clear();

        harness.probe.setAccessibility(PermissionStatus::allowed);
        harness.mainQueue.advance(1.0);
        EXPECT_EQ(model.dictation().phase().isFailed(), !c.cleared);
        EXPECT_EQ(harness.hud.hides - hidesBefore, c.cleared ? 1 : 0);
        EXPECT_EQ(harness.trayIcon.updates.empty(), !c.cleared);
        harness.model.reset();
    }
}

TEST(PermissionsModelTest, AnAnswerRefreshesAtOnceAndRestartsTheTimerFromThere) {
    EnglishTable english;
    PermissionsFixture fixture;
    fixture.probe.setAccessibility(PermissionStatus::notDetermined);
    PermissionsModel& permissions = fixture.startedPermissions();
    fixture.analytics.clear();

    permissions.requestPermission(PermissionKind::accessibility, "general_settings");
    ASSERT_EQ(fixture.analytics.named("permission_requested").size(), 1u);
    const AnalyticsEvent requested = fixture.analytics.named("permission_requested")[0];
    EXPECT_EQ(property(requested, "permission"), AnalyticsValue(std::string("accessibility")));
    EXPECT_EQ(property(requested, "source"), AnalyticsValue(std::string("general_settings")));
    EXPECT_EQ(fixture.helpShown, std::vector<PermissionKind>{PermissionKind::accessibility});

    // The tick at 1.0 s reads; the answer at 1.2 s reads at once and moves the next tick to
    // 2.2 s.
    fixture.probe.setAccessibility(PermissionStatus::allowed);
    fixture.mainQueue.advance(PermissionCenter::kRequestCompletionDelay);
    EXPECT_EQ(permissions.permissions().accessibility, PermissionStatus::allowed);
    const int readsAfterAnswer = fixture.probe.reads();
    fixture.mainQueue.advance(0.95);
    EXPECT_EQ(fixture.probe.reads(), readsAfterAnswer);
    fixture.mainQueue.advance(0.1);
    EXPECT_GT(fixture.probe.reads(), readsAfterAnswer);
}

TEST(PermissionsModelTest, ASelectedMicrophoneThatIsGoneFallsBackOnceButAnEmptyListKeepsIt) {
    struct Case {
        const char* what;
        std::optional<std::string> selected;
        bool serverUp;
        std::vector<AudioSourceInfo> sources;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"present", "usb", true, {source("usb"), source("builtin")}, "usb"},
        {"unplugged", "usb", true, {source("builtin")}, std::nullopt},
        // At autostart the sound server may not be up yet: no list, no verdict.
        {"server not up", "usb", false, {}, "usb"},
        {"no microphone at all", "usb", true, {}, "usb"},
        {"system default", std::nullopt, true, {source("builtin")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnglishTable english;
        PermissionsFixture fixture;
        AppSettings stored = fixture.settingsStore.defaults();
        stored.selectedInputDeviceUID = c.selected;
        fixture.storeSettings(stored);
        fixture.audio.setReachable(c.serverUp);
        fixture.audio.setSources(c.sources);
        PermissionsModel& permissions =
            fixture.startedPermissions(); // start() refreshes the devices
        permissions.refreshInputDevices();

        EXPECT_EQ(permissions.inputDevices().size(), c.sources.size());
        EXPECT_EQ(fixture.settings().settings().selectedInputDeviceUID, c.expected);
        EXPECT_EQ(fixture.storedSettings().selectedInputDeviceUID, c.expected);
        const auto changes = fixture.analytics.named("setting_changed");
        const bool fellBack = c.selected && !c.expected;
        ASSERT_EQ(changes.size(), fellBack ? 1u : 0u);
        if (fellBack) {
            EXPECT_EQ(property(changes[0], "setting"),
                      AnalyticsValue(std::string("microphone_source")));
            EXPECT_EQ(property(changes[0], "value"), AnalyticsValue(std::string("system_default")));
        }
        fixture.permissionsModel.reset();
    }
}

TEST(PermissionsModelTest, TheSelectionKeptThroughAnEmptyListIsCheckedWhenTheServerIsBack) {
    EnglishTable english;
    PermissionsFixture fixture;
    AppSettings stored = fixture.settingsStore.defaults();
    stored.selectedInputDeviceUID = "usb";
    fixture.storeSettings(stored);
    fixture.audio.setReachable(false);
    PermissionsModel& permissions = fixture.startedPermissions();
    EXPECT_EQ(fixture.settings().settings().selectedInputDeviceUID, "usb");

    fixture.audio.setReachable(true);
    fixture.audio.setSources({source("builtin")});
    permissions.refreshInputDevices();
    EXPECT_EQ(fixture.settings().settings().selectedInputDeviceUID, std::nullopt);
}

TEST(AppModelPermissionsTest, TheHudsSettingsActionOpensTheGeneralPageScrolledToPermissions) {
    EnglishTable english;
    AppModelHarness harness;
    AppModel& model = harness.startedModel();
    std::vector<bool> requests;
    QObject::connect(&model.settings(), &SettingsModel::openGeneralSettingsRequested,
                     [&](bool scroll) { requests.push_back(scroll); });
    harness.coordinator->onPhaseChange(
        DictationPhase::failed(L10n::localizedString("error.permissionsRequired"),
                               DictationFailureKind::permissionsMissing));
    const int hidesBefore = harness.hud.hides;

    model.dictation().presentGeneralSettingsFromHUD();
    EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);
    EXPECT_GT(harness.hud.hides, hidesBefore);
    EXPECT_TRUE(requests.empty()); // posted for the next turn of the main queue
    harness.mainQueue.runPending();
    EXPECT_EQ(requests, std::vector<bool>{true});
}

TEST(PermissionsModelTest, ThePermissionTimerTicksEverySecondUntilStop) {
    EnglishTable english;
    PermissionsFixture fixture;
    PermissionsModel& permissions = fixture.startedPermissions();
    fixture.probe.setMicrophone(PermissionStatus::denied);
    fixture.mainQueue.advance(0.99);
    EXPECT_EQ(permissions.permissions().microphone, PermissionStatus::allowed);
    fixture.mainQueue.advance(0.01);
    EXPECT_EQ(permissions.permissions().microphone, PermissionStatus::denied);

    fixture.probe.setMicrophone(PermissionStatus::allowed);
    fixture.mainQueue.advance(1.0);
    EXPECT_EQ(permissions.permissions().microphone, PermissionStatus::allowed);

    permissions.stop();
    const int reads = fixture.probe.reads();
    fixture.mainQueue.advance(5.0);
    EXPECT_EQ(fixture.probe.reads(), reads);
}

TEST(PermissionsModelTest, NoTickReachesAModelThatIsGone) {
    EnglishTable english;
    PermissionsFixture fixture;
    fixture.startedPermissions();
    fixture.permissionsModel.reset();
    const int reads = fixture.probe.reads();
    fixture.mainQueue.advance(3.0);
    EXPECT_EQ(fixture.probe.reads(), reads);
}

} // namespace
} // namespace tavren::test
