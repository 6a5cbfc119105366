#include "app/appmodelharness.h"
#include "app/dictation/dictationfixture.h"
#include "app/hud/hudstatemapper.h"
#include "core/defaultsstore.h"
#include "core/diagnosticlog.h"
#include "core/dictationhistorystore.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "support/logcapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

namespace tavren::test {
namespace {

using Kind = PermissionKind;
using PS = PermissionStatus;

const ShortcutAction kTranslate = ShortcutAction::translate(TranslationLanguage::english());

// The dictation events, without the permission reports a refresh sends on the way.
std::vector<std::string> dictationEvents(const RecordingAnalytics& analytics) {
    std::vector<std::string> names;
    for (const AnalyticsEvent& event : analytics.events) {
        if (event.name != "permissions_status_changed")
            names.push_back(event.name);
    }
    return names;
}

// The whole application model on fakes with a selection reader the test answers by hand, for
// what dictation control does through the other areas.
struct DictationHarness {
    explicit DictationHarness(AppBuild build = directBuild()) : h(std::move(build)) {}

    AppModel& start() {
        AppModelServices services = h.services();
        services.historyStore = historyStore;
        services.readFocusedSelection = [this](const std::optional<std::string>& excluding,
                                               SelectedTextReader::Completion done) {
            excluded.push_back(excluding);
            pendingReads.push_back(std::move(done));
        };
        h.model = std::make_unique<AppModel>(services);
        h.model->start();
        h.mainQueue.runPending();
        h.analytics.clear();
        return *h.model;
    }
    void answerSelection(std::optional<SelectedTextInput> input) {
        ASSERT_FALSE(pendingReads.empty());
        auto done = std::move(pendingReads.front());
        pendingReads.erase(pendingReads.begin());
        done(std::move(input));
    }
    void permissions(PS microphone, PS keyboardAccess, PS accessibility) {
        h.probe.setMicrophone(microphone);
        h.probe.setKeyboardAccess(keyboardAccess);
        h.probe.setAccessibility(accessibility);
    }

    EnglishTable english;
    AppModelHarness h;
    DictationHistoryStore* historyStore = nullptr; // none: the process-wide one
    std::vector<std::optional<std::string>> excluded;
    std::vector<SelectedTextReader::Completion> pendingReads;
};

ShortcutConfiguration configuration(DictationTriggerMode mode, ShortcutAction action) {
    return {"0F2E1C4B-1111-4A5B-9C3D-2E1F0A9B8C7D", KeyboardShortcut::rightAlt(), mode,
            std::move(action)};
}

class AppModelDictationTest : public ::testing::Test {
protected:
    void SetUp() override { LogRing::shared().clear(); }
};

class DictationControlTest : public ::testing::Test {
protected:
    void SetUp() override { LogRing::shared().clear(); }
    EnglishTable english;
};

TEST_F(DictationControlTest, BlockedStartsAndTheirEvents) {
    constexpr PS A = PS::allowed;
    constexpr PS D = PS::denied;
    struct Case {
        const char* name;
        bool direct;
        PermissionSnapshot permissions; // microphone, input monitoring, accessibility
        bool translateWithSelection;    // else a dictation from the status menu
        bool started;
        const char* failureEvent;
        const char* code;
        const char* missingNames;
    };
    const std::vector<Case> cases = {
        {"direct, input monitoring denied",
         true,
         {A, D, A},
         false,
         false,
         "dictation_failed",
         "input_monitoring_permission_missing",
         "inputMonitoring"},
        {"direct, microphone and accessibility denied",
         true,
         {D, A, D},
         false,
         false,
         "dictation_failed",
         "accessibility_permission_missing",
         "microphone,accessibility"},
        {"store ignores input monitoring", false, {A, D, A}, false, true, "", "", ""},
        {"store, microphone denied",
         false,
         {D, D, A},
         false,
         false,
         "dictation_failed",
         "microphone_permission_missing",
         "microphone"},
        {"selection needs no microphone", true, {D, A, A}, true, true, "", "", ""},
        {"selection without accessibility",
         true,
         {A, A, D},
         true,
         false,
         "selected_text_action_failed",
         "accessibility_permission_missing",
         "accessibility"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        DictationFixture t(c.direct ? directBuild() : storeBuild());
        DictationControl& dictation = t.start();
        t.setPermissions(c.permissions.microphone, c.permissions.keyboardAccess,
                         c.permissions.accessibility);
        if (c.translateWithSelection) {
            EXPECT_TRUE(dictation.startDictation(
                configuration(DictationTriggerMode::doubleTap, kTranslate), std::nullopt));
            ASSERT_EQ(t.excluded.size(), 1u);
            EXPECT_EQ(t.excluded[0], std::string(kAppDesktopId));
            t.answerSelection(SelectedTextInput{"Hallo Welt", AppInfo{"Editor"}});
        } else {
            dictation.toggleDictationFromMenu();
        }

        if (c.started) {
            EXPECT_EQ(dictationEvents(t.analytics),
                      std::vector<std::string>{c.translateWithSelection
                                                   ? "selected_text_action_started"
                                                   : "dictation_started"});
            EXPECT_FALSE(dictation.phase().isFailed());
            continue;
        }
        ASSERT_EQ(dictationEvents(t.analytics),
                  (std::vector<std::string>{c.failureEvent, "dictation_start_blocked"}));
        const AnalyticsProperties failure = t.analytics.named(c.failureEvent)[0].properties;
        EXPECT_EQ(failure.at("error_code"), AnalyticsValue(std::string(c.code)));
        EXPECT_EQ(failure.at("stage"), AnalyticsValue(std::string("preflight")));
        EXPECT_EQ(failure.at("original_inserted"), AnalyticsValue(false));
        EXPECT_FALSE(failure.contains("duration_ms"));
        const AnalyticsProperties blocked =
            t.analytics.named("dictation_start_blocked")[0].properties;
        EXPECT_EQ(blocked.at("reason"), AnalyticsValue(std::string(c.code)));
        EXPECT_EQ(blocked.at("missing_permissions"), AnalyticsValue(std::string(c.missingNames)));
        // The refusal shows the permission prompt and logs no duration.
        EXPECT_TRUE(dictation.phase().isFailed());
        ASSERT_FALSE(t.hud.presented.empty());
        EXPECT_EQ(t.hud.presented.back().failureActionTitle,
                  L10n::localizedString("button.openSettings"));
        EXPECT_EQ(dictation.targetApp().name, L10n::localizedString("hud.currentApp"));
        const auto failed = test::loggedMessages("Diagnostics.Dictation", "dictation failed");
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_TRUE(failed[0].ends_with(" durationMs=-1")) << failed[0];
    }
}

// A microphone status of `restricted` means no sound server answered: no permission would help,
// so the start says what is wrong instead of asking for permissions.
TEST_F(DictationControlTest, WithoutASoundServerTheStartSaysSo) {
    constexpr PS A = PS::allowed;
    constexpr PS D = PS::denied;
    constexpr PS R = PS::restricted;
    struct Case {
        const char* name;
        PermissionSnapshot permissions; // microphone, input monitoring, accessibility
        const char* message;
    };
    const std::vector<Case> cases = {
        {"sound server down", {R, A, A}, "error.soundServerNotRunning"},
        {"sound server down, accessibility denied too", {R, A, D}, "error.soundServerNotRunning"},
        {"sound server up without a microphone", {D, A, A}, "error.permissionsRequired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        DictationFixture t;
        DictationControl& dictation = t.start();
        t.setPermissions(c.permissions.microphone, c.permissions.keyboardAccess,
                         c.permissions.accessibility);
        dictation.toggleDictationFromMenu();

        const bool soundServer = std::string_view(c.message) == "error.soundServerNotRunning";
        EXPECT_EQ(dictation.phase().message(), L10n::localizedString(c.message));
        ASSERT_FALSE(t.hud.presented.empty());
        EXPECT_EQ(t.hud.presented.back().failureActionTitle ==
                      L10n::localizedString("button.openSettings"),
                  !soundServer)
            << "settings cannot start a sound server";
        ASSERT_FALSE(t.analytics.named("dictation_failed").empty());
        EXPECT_EQ(t.analytics.named("dictation_failed")[0].properties.at("error_code"),
                  AnalyticsValue(std::string(soundServer ? "microphone_unavailable"
                                                         : "microphone_permission_missing")));
        const auto blocked = test::loggedMessages("Diagnostics.Dictation", "dictation blocked");
        ASSERT_EQ(blocked.size(), 1u);
        EXPECT_EQ(blocked[0].find("reason=soundServerUnavailable") != std::string::npos,
                  soundServer)
            << blocked[0];
        // Told in the HUD (a message or the permission prompt): a notice, which the running app
        // keeps off stderr.
        EXPECT_EQ(test::loggedLevels("dictation blocked trace="), std::vector{LogLevel::Notice});
        EXPECT_EQ(test::loggedLevels("dictation failed trace="), std::vector{LogLevel::Notice});
        // Counted as every refused start is.
        ASSERT_EQ(dictationEvents(t.analytics),
                  (std::vector<std::string>{"dictation_failed", "dictation_start_blocked"}));
        const AnalyticsProperties startBlocked =
            t.analytics.named("dictation_start_blocked")[0].properties;
        EXPECT_EQ(startBlocked.at("reason"),
                  AnalyticsValue(std::string(soundServer ? "microphone_unavailable"
                                                         : "microphone_permission_missing")));

        // The refusal ends as other failures do, once its message could be read, though the
        // sound server is still down; the permission prompt waits for the permissions.
        const int hidesBefore = t.hud.hides;
        t.clock.advance(failureShownSeconds(dictation.phase().message()));
        t.mainQueue.runPending();
        EXPECT_EQ(dictation.phase().isFailed(), !soundServer);
        EXPECT_EQ(t.hud.hides > hidesBefore, soundServer);
    }
}

// Without a model the transcription could only fail: the start is refused before anything is
// recorded, with a way to the Dictation models page. Actions on selected text need no model.
TEST_F(AppModelDictationTest, WithoutAUsableModelTheStartIsRefusedAtOnce) {
    constexpr auto W = DictationModelKind::whisperTiny;
    constexpr auto P = DictationModelKind::parakeetV3;
    struct Case {
        const char* name;
        DictationModelKind selected;
        std::set<DictationModelKind> usable; // as the transcriber finds them
        bool translateWithSelection;         // else a dictation from the status menu
        bool started;
    };
    const std::vector<Case> cases = {
        {"the selected model is there", W, {W}, false, true},
        {"no model at all", W, {}, false, false},
        {"parakeet selected, none usable", P, {}, false, false},
        {"parakeet selected and usable", P, {P}, false, true},
        {"a selection is processed without a model", W, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        DictationHarness t;
        AppModel& model = t.start();
        // Chosen after the start, whose model refresh looks at the real model folders.
        AppSettings chosen = model.settings().settings();
        chosen.dictationModel = c.selected;
        model.settings().setSettings(chosen);
        t.h.analytics.clear();
        t.h.transcriber->usableModels = c.usable;
        int pageRequests = 0;
        QObject::connect(&model.settings(), &SettingsModel::openDictationModelsRequested,
                         [&pageRequests] { ++pageRequests; });
        const std::size_t coordinatorCalls = t.h.coordinatorLog.calls.size();

        if (c.translateWithSelection) {
            model.dictation().startDictation(
                configuration(DictationTriggerMode::doubleTap, kTranslate), std::nullopt);
            t.answerSelection(SelectedTextInput{"Hallo Welt", AppInfo{"Editor"}});
        } else {
            model.dictation().toggleDictationFromMenu();
        }

        if (c.started) {
            EXPECT_FALSE(model.dictation().phase().isFailed());
            EXPECT_EQ(t.h.recorder->isRunning(), !c.translateWithSelection);
            continue;
        }
        EXPECT_FALSE(t.h.recorder->isRunning());
        EXPECT_EQ(t.h.coordinatorLog.calls.size(), coordinatorCalls)
            << "nothing recorded, no sound played";
        EXPECT_EQ(model.dictation().phase().message(),
                  L10n::localizedString("dictationError.noBundledModel"));
        ASSERT_FALSE(t.h.hud.presented.empty());
        const HudState& shown = t.h.hud.presented.back();
        EXPECT_EQ(shown.failureTitle, L10n::localizedString("hud.modelRequiredTitle"));
        EXPECT_EQ(shown.failureActionTitle, L10n::localizedString("button.showModels"));
        ASSERT_EQ(dictationEvents(t.h.analytics),
                  (std::vector<std::string>{"dictation_failed", "dictation_start_blocked"}));
        const AnalyticsProperties failure = t.h.analytics.named("dictation_failed")[0].properties;
        EXPECT_EQ(failure.at("error_code"), AnalyticsValue(std::string("dictation_model_missing")));
        EXPECT_EQ(failure.at("stage"), AnalyticsValue(std::string("preflight")));
        const AnalyticsProperties blocked =
            t.h.analytics.named("dictation_start_blocked")[0].properties;
        EXPECT_EQ(blocked.at("reason"), AnalyticsValue(std::string("dictation_model_missing")));
        EXPECT_FALSE(blocked.contains("missing_permissions")) << "no permission is missing";

        // The prompt waits for the user; the HUD's button opens the main window on the
        // Dictation models page.
        t.h.clock.advance(10);
        t.h.mainQueue.runPending();
        EXPECT_TRUE(model.dictation().phase().isFailed());
        const int frontsBefore = t.h.shell.fronts;
        ASSERT_TRUE(shown.failureAction);
        shown.failureAction();
        EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);
        EXPECT_GT(t.h.shell.fronts, frontsBefore);
        t.h.mainQueue.runPending();
        EXPECT_EQ(pageRequests, 1);
    }
}

// A build without a text-action service: a translate or style start is refused before anything
// is recorded or read, where today's words would be recorded only to fail; dictation still runs.
TEST_F(AppModelDictationTest, ATextActionWithoutAServiceIsRefusedAtOnce) {
    struct Case {
        const char* name;
        ShortcutAction action;
        bool serviceAvailable;
        bool started;
    };
    const std::vector<Case> cases = {
        {"dictation without a service", ShortcutAction::dictate(), false, true},
        {"translate without a service", kTranslate, false, false},
        {"style without a service", ShortcutAction::style(TextStyle::simplify), false, false},
        {"translate with a service", kTranslate, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        DictationHarness t;
        t.h.textActionsAvailable = c.serviceAvailable;
        AppModel& model = t.start();
        const std::size_t coordinatorCalls = t.h.coordinatorLog.calls.size();

        const bool started = model.dictation().startDictation(
            configuration(DictationTriggerMode::toggle, c.action), std::nullopt);
        if (!t.pendingReads.empty())
            t.answerSelection(std::nullopt);

        EXPECT_EQ(started, c.started);
        EXPECT_EQ(t.h.recorder->isRunning(), c.started);
        if (c.started)
            continue;
        EXPECT_TRUE(t.pendingReads.empty() && t.excluded.empty()) << "no selection read";
        EXPECT_EQ(t.h.coordinatorLog.calls.size(), coordinatorCalls)
            << "nothing recorded, no sound played";
        EXPECT_EQ(model.dictation().phase().message(),
                  L10n::localizedString("textActionError.backendUnavailable"));
        ASSERT_FALSE(t.h.hud.presented.empty());
        EXPECT_EQ(t.h.hud.presented.back().phase.message(),
                  L10n::localizedString("textActionError.backendUnavailable"));
        ASSERT_EQ(dictationEvents(t.h.analytics),
                  (std::vector<std::string>{"dictation_failed", "dictation_start_blocked"}));
        // Like other refusals it goes back to rest by itself.
        t.h.clock.advance(10);
        t.h.mainQueue.runPending();
        EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);
    }
}

TEST_F(DictationControlTest, ATranslateWithoutSelectionDictatesAndNeedsTheMicrophone) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    EXPECT_TRUE(dictation.startDictation(configuration(DictationTriggerMode::toggle, kTranslate),
                                         std::nullopt));
    // A second start while the selection is being read is refused.
    dictation.toggleDictationFromMenu();
    EXPECT_EQ(t.pendingReads.size(), 1u);
    t.answerSelection(std::nullopt);
    EXPECT_EQ(dictationEvents(t.analytics), std::vector<std::string>{"dictation_started"});
    EXPECT_TRUE(t.recorder->isRunning());
    EXPECT_EQ(dictation.activeInputSource(), TextInputSource::dictation);
    EXPECT_EQ(dictation.activeRecordingShortcutConfigurationID(),
              configuration(DictationTriggerMode::toggle, kTranslate).id);

    DictationFixture denied;
    DictationControl& other = denied.start();
    denied.setPermissions(PS::denied, PS::allowed, PS::allowed);
    other.startDictation(configuration(DictationTriggerMode::toggle, kTranslate), std::nullopt);
    denied.answerSelection(std::nullopt);
    EXPECT_EQ(dictationEvents(denied.analytics),
              (std::vector<std::string>{"dictation_failed", "dictation_start_blocked"}));
}

TEST_F(DictationControlTest, SelectedTextActionHandsTheSelectionToTheCoordinator) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    dictation.toggleDictationFromMenu(); // a configuration-less run that ends first
    t.coordinator->cancel();
    t.analytics.clear();

    dictation.startDictation(configuration(DictationTriggerMode::doubleTap, kTranslate),
                             std::nullopt);
    t.answerSelection(SelectedTextInput{std::string(51, 'a'), AppInfo{"Editor"}});

    EXPECT_EQ(dictation.activeInputSource(), TextInputSource::selectedText);
    EXPECT_FALSE(dictation.activeRecordingShortcutConfigurationID().has_value());
    EXPECT_FALSE(t.recorder->isRunning());
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::processingAction);
    const auto started = t.analytics.named("selected_text_action_started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].properties.at("input_char_count"), AnalyticsValue(std::int64_t{51}));
    EXPECT_EQ(started[0].properties.at("input_length_bucket"),
              AnalyticsValue(std::string("51_200")));
    EXPECT_EQ(test::loggedMessages("Diagnostics.AI", "selected text action started trace=").size(),
              1u);
}

TEST_F(DictationControlTest, EscapeCancelsAStartWaitingForTheSelection) {
    struct Case {
        const char* name;
        bool escapeEnabled;
        bool runsAfterAnswer;
    };
    const std::vector<Case> cases = {
        {"escape cancels", true, false},
        {"escape switched off", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationFixture t;
        AppSettings stored = t.settingsStore.defaults();
        stored.useEscapeToCancelRecording = c.escapeEnabled;
        t.storeSettings(stored);
        DictationControl& dictation = t.start();

        dictation.startDictation(configuration(DictationTriggerMode::doubleTap, kTranslate),
                                 std::nullopt);
        ASSERT_EQ(t.pendingReads.size(), 1u);
        dictation.intake().globalShortcutDidCancelRecording();
        t.mainQueue.runPending();
        t.answerSelection(SelectedTextInput{"Hallo Welt", AppInfo{"Editor"}});

        EXPECT_EQ(dictation.phase().kind() == DictationPhase::Kind::processingAction,
                  c.runsAfterAnswer);
        EXPECT_EQ(t.analytics.named("selected_text_action_started").size(),
                  c.runsAfterAnswer ? 1u : 0u);
        if (!c.runsAfterAnswer) {
            EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
            // Nothing is left waiting: the next start reads the selection again.
            dictation.startDictation(configuration(DictationTriggerMode::doubleTap, kTranslate),
                                     std::nullopt);
            EXPECT_EQ(t.pendingReads.size(), 1u);
        }
    }
}

TEST_F(DictationControlTest, MenuToggleStartsStopsAndLeavesARunPastRecordingAlone) {
    DictationFixture t;
    DictationControl& dictation = t.start();

    dictation.toggleDictationFromMenu();
    EXPECT_TRUE(t.recorder->isRunning());
    EXPECT_EQ(dictation.activeTriggerMode(), DictationTriggerMode::toggle);
    EXPECT_EQ(dictation.activeAction(), ShortcutAction::dictate());
    EXPECT_FALSE(dictation.activeRecordingShortcutConfigurationID().has_value());
    const auto start = test::loggedMessages("HUD", "dictation start trace=");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_NE(start[0].find(" action=dictate trigger=toggle effective=toggle phaseBefore=idle "
                            "permissionsMs=0 preflightMs=0"),
              std::string::npos)
        << start[0];

    dictation.toggleDictationFromMenu(); // stops and commits: the pipeline transcribes
    EXPECT_FALSE(t.recorder->isRunning());
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::transcribing);

    for (DictationPhase phase : {DictationPhase::transcribing(), DictationPhase::processingAction(),
                                 DictationPhase::inserting()}) {
        t.coordinator->onPhaseChange(phase);
        t.analytics.clear();
        dictation.toggleDictationFromMenu();
        EXPECT_FALSE(t.recorder->isRunning());
        EXPECT_TRUE(t.analytics.events.empty());
        EXPECT_EQ(dictation.phase(), phase);
    }
}

TEST_F(AppModelDictationTest, TheMonitorsPressesReachTheGestureEngine) {
    DictationHarness t;
    AppSettings stored = t.h.settingsStore.defaults();
    stored.shortcutConfigurations = {
        configuration(DictationTriggerMode::hold, ShortcutAction::dictate())};
    t.h.storeSettings(stored);
    AppModel& model = t.start();
    const KeyboardShortcut& key = KeyboardShortcut::rightAlt();

    model.dictation().intake().globalShortcutDidPress(key, t.h.clock.uptime());
    for (int step = 0; step < 10; ++step) { // the prefix wait, then the hold delay
        t.h.clock.advance(0.05);
        t.h.mainQueue.runPending();
    }
    ASSERT_TRUE(t.h.recorder->isRunning());
    EXPECT_EQ(model.dictation().activeRecordingShortcutConfigurationID(),
              configuration(DictationTriggerMode::hold, {}).id);
    model.dictation().intake().globalShortcutDidRelease(key, t.h.clock.uptime());
    t.h.mainQueue.runPending();
    EXPECT_FALSE(t.h.recorder->isRunning());
    EXPECT_EQ(model.dictation().activeEffectiveTriggerMode(), "hold");
}

TEST_F(DictationControlTest, AFailureReturnsToIdleAfterTwoAndAHalfSecondsUnlessItAsksForSignIn) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    const DictationPhase other = DictationPhase::failed("boom");
    const DictationPhase signIn =
        DictationPhase::failed(L10n::localizedString("error.authenticationRequiredNoChange"),
                               DictationFailureKind::authenticationRequired);

    t.coordinator->onPhaseChange(other);
    t.clock.advance(2.4);
    t.mainQueue.runPending();
    EXPECT_EQ(dictation.phase(), other);
    t.clock.advance(0.1);
    t.mainQueue.runPending();
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);

    t.coordinator->onPhaseChange(signIn);
    t.clock.advance(10);
    t.mainQueue.runPending();
    EXPECT_EQ(dictation.phase(), signIn);
    ASSERT_FALSE(t.hud.presented.empty());
    EXPECT_EQ(t.hud.presented.back().failureActionTitle, L10n::localizedString("button.signIn"));

    // Two failures 1 s apart: the first one's reset takes the second away 1.5 s after it.
    t.coordinator->onPhaseChange(other);
    t.clock.advance(1);
    t.mainQueue.runPending();
    const DictationPhase second = DictationPhase::failed("again");
    t.coordinator->onPhaseChange(second);
    t.clock.advance(1.5);
    t.mainQueue.runPending();
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
}

// A run that took the HUD from a failure before it could be read (a hold through a failing end)
// leaves that failure to be shown once the app is at rest again, after the run's own failure if
// it has one: each for its whole reading time, whatever reset was armed before. A run started
// while one is shown again before it was read puts it back first in line; a close shows the next.
TEST_F(DictationControlTest, AFailureARunTookTheHUDFromIsShownOnceTheAppIsAtRest) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    const DictationPhase first = DictationPhase::failed("The first run failed.");
    const DictationPhase second = DictationPhase::failed("The second run failed too.");
    const double firstShown = failureShownSeconds(first.message());
    const double secondShown = failureShownSeconds(second.message());
    const auto advance = [&t](double seconds) {
        t.clock.advance(seconds);
        t.mainQueue.runPending();
    };

    t.coordinator->onPhaseChange(first);
    dictation.intake().deferShownFailure();
    t.coordinator->onPhaseChange(DictationPhase::listening());
    advance(1);
    t.coordinator->onPhaseChange(DictationPhase::transcribing());
    advance(0.5);
    t.coordinator->onPhaseChange(second);
    // The first one's reset, armed before it was deferred, takes nothing away.
    advance(secondShown - 0.05);
    EXPECT_EQ(dictation.phase(), second);
    advance(0.1);
    EXPECT_EQ(dictation.phase(), first);
    ASSERT_FALSE(t.hud.presented.empty());
    EXPECT_EQ(t.hud.presented.back().phase, first);
    advance(firstShown - 0.1);
    EXPECT_EQ(dictation.phase(), first);
    advance(0.1);
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
    EXPECT_EQ(t.analytics.named("dictation_failed").size(), 2u);

    // Shown again at rest, then a run starts before it could be read: it waits again.
    t.coordinator->onPhaseChange(first);
    dictation.intake().deferShownFailure();
    t.coordinator->onPhaseChange(DictationPhase::listening());
    t.coordinator->onPhaseChange(DictationPhase::idle());
    EXPECT_EQ(dictation.phase(), first);
    advance(0.5);
    t.coordinator->onPhaseChange(DictationPhase::listening());
    t.coordinator->onPhaseChange(DictationPhase::idle());
    EXPECT_EQ(dictation.phase(), first);
    // The close button: the failure goes, and nothing else waits.
    dictation.dismissHUD();
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
    advance(20);
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);

    // A start that comes to nothing (the capture dialog open elsewhere) leaves the failure on
    // the HUD as it is: shown once.
    t.coordinator->onPhaseChange(second);
    dictation.intake().deferShownFailure();
    advance(secondShown + 0.1);
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
    t.coordinator->onPhaseChange(DictationPhase::listening());
    t.coordinator->onPhaseChange(DictationPhase::idle());
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
}

// A run's failure is an error only when it is one: a microphone that could not be opened (which
// the HUD tells, and the next run tries again) and a neutral end are notices, which the running
// app keeps off stderr.
TEST_F(DictationControlTest, AFailedRunIsLoggedAsAnErrorOnlyWhenItIsOne) {
    using F = DictationFailureKind;
    struct Case {
        const char* name;
        DictationFailureKind kind;
        LogLevel level;
    };
    const Case cases[] = {
        {"no microphone", F::microphoneUnavailable, LogLevel::Notice},
        {"the chosen microphone gone", F::selectedMicrophoneUnavailable, LogLevel::Notice},
        {"the recorder did not start", F::recorderUnavailable, LogLevel::Notice},
        {"nothing heard", F::nothingHeard, LogLevel::Notice},
        {"the microphone stopped", F::microphoneStopped, LogLevel::Notice},
        {"a failed pipeline", F::pipelineFailed, LogLevel::Error},
        {"a model that does not load", F::modelLoadFailed, LogLevel::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        DictationFixture t;
        t.start();
        t.coordinator->onPhaseChange(DictationPhase::failed("It failed.", c.kind));
        EXPECT_EQ(test::loggedLevels("dictation failed trace="), std::vector{c.level});
    }
}

// A dictation History could not keep (its file a folder, a full disk) is told on the HUD, after
// the run has ended rather than over its end, for its reading time; once per cause, so that the
// next dictation the same cause loses says nothing more, and again once a save has succeeded in
// between. Each is a notice, never counted as a failed dictation, and one still waiting to be
// read goes once a dictation has been kept.
TEST_F(AppModelDictationTest, AHistoryThatCannotBeWrittenIsToldOncePerCause) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MemoryDefaultsStore storeDefaults;
    const std::filesystem::path file =
        std::filesystem::path(dir.path().toStdString()) / "DictationHistory.jsonl";
    DictationHistoryStore store(file, storeDefaults);
    DictationHarness d;
    d.historyStore = &store;
    AppModel& model = d.start();
    DictationControl& dictation = model.dictation();
    const std::string notKept = L10n::formattedString(
        "hud.historyNotKept", {L10n::localizedString("history.error.notAFile")});
    const auto advance = [&d](double seconds) {
        d.h.clock.advance(seconds);
        d.h.mainQueue.runPending();
    };
    // A run that reports its entry while it inserts, then ends.
    const auto dictate = [&](DictationPhase end) {
        DictationCoordinator& coordinator = *d.h.coordinator;
        coordinator.onPhaseChange(DictationPhase::listening());
        coordinator.onPhaseChange(DictationPhase::transcribing());
        coordinator.onPhaseChange(DictationPhase::inserting());
        DictationHistoryEntry entry;
        entry.id = makeUuid();
        entry.originalText = entry.finalText = "Hello";
        coordinator.onHistoryEntry(entry, {});
        // Queued behind the save on the store's thread: once it returns, the save's answer
        // waits in the main queue.
        static_cast<void>(store.loadPageAndWait(0, 1));
        d.h.mainQueue.runPending();
        EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::inserting) << "told over the run";
        coordinator.onPhaseChange(end);
    };
    const auto toldNow = [&] {
        return dictation.phase().isFailed() &&
               dictation.phase().failureKind() == DictationFailureKind::historyNotKept;
    };

    std::filesystem::create_directory(file);
    dictate(DictationPhase::idle());
    ASSERT_TRUE(toldNow());
    EXPECT_EQ(dictation.phase().message(), notKept);
    ASSERT_FALSE(d.h.hud.presented.empty());
    EXPECT_EQ(d.h.hud.presented.back().failureTitle,
              L10n::localizedString("hud.notKeptInHistoryTitle"));
    advance(failureShownSeconds(notKept));
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);

    dictate(DictationPhase::idle());
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle) << "told twice";

    std::filesystem::remove(file);
    dictate(DictationPhase::idle());
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
    EXPECT_EQ(model.history().historyEntries().size(), 1u);

    // The same cause again after a success, under a run that ends in a failure of its own: told
    // once that failure has been read.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    const DictationPhase failure = DictationPhase::failed(
        L10n::localizedString("error.pasteNotRead"), DictationFailureKind::pasteNotInserted);
    dictate(failure);
    EXPECT_EQ(dictation.phase(), failure);
    advance(failureShownSeconds(failure.message()));
    EXPECT_TRUE(toldNow());
    advance(failureShownSeconds(notKept));
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
    EXPECT_EQ(d.h.analytics.named("dictation_failed").size(), 1u);

    // Told again, but the next run takes the HUD before it could be read; that run is kept: the
    // notice would now speak of the wrong dictation, and is not shown again.
    std::filesystem::remove(file);
    dictate(DictationPhase::idle());
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    dictate(DictationPhase::idle());
    ASSERT_TRUE(toldNow());
    advance(1);
    std::filesystem::remove(file);
    dictate(DictationPhase::idle());
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
    advance(failureShownSeconds(notKept));
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
}

// A paste kept from its target ends neutral ("Not inserted", no red) and stays long enough to
// read its three lines, then goes back to rest as every failure does.
TEST_F(DictationControlTest, APasteKeptFromItsTargetStaysLongEnoughToRead) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    const std::string message = L10n::localizedString("error.pasteBlockedKeyboardHeld");
    const DictationPhase kept =
        DictationPhase::failed(message, DictationFailureKind::pasteNotInserted);
    const double shownFor = failureShownSeconds(message);
    ASSERT_GT(shownFor, 6.0);
    t.coordinator->onPhaseChange(kept);
    ASSERT_FALSE(t.hud.presented.empty());
    EXPECT_EQ(t.hud.presented.back().failureTitle, L10n::localizedString("hud.notInsertedTitle"));
    EXPECT_TRUE(t.hud.presented.back().phase.isNeutralFailure());
    t.clock.advance(shownFor - 0.01);
    t.mainQueue.runPending();
    EXPECT_EQ(dictation.phase(), kept);
    t.clock.advance(0.01);
    t.mainQueue.runPending();
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
    // Counted as it always was, below error level.
    const auto failed = t.analytics.named("dictation_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].properties.at("error_code"),
              AnalyticsValue(std::string("pipeline_failed")));
    EXPECT_EQ(failed[0].properties.at("stage"), AnalyticsValue(std::string("pipeline")));
    for (const LogRecord& record : LogRing::shared().all())
        EXPECT_LT(record.level, LogLevel::Error) << record.category << ": " << record.message;
}

TEST_F(DictationControlTest, AFailedRunIsCountedWithItsDuration) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    dictation.toggleDictationFromMenu();
    t.analytics.clear();
    t.clock.advance(2.3456);
    t.coordinator->onPhaseChange(
        DictationPhase::failed("no net", DictationFailureKind::networkUnavailable, true));
    const auto failed = t.analytics.named("dictation_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].properties.at("error_code"),
              AnalyticsValue(std::string("network_unavailable")));
    EXPECT_EQ(failed[0].properties.at("stage"), AnalyticsValue(std::string("text_action")));
    EXPECT_EQ(failed[0].properties.at("original_inserted"), AnalyticsValue(true));
    EXPECT_EQ(failed[0].properties.at("duration_ms"), AnalyticsValue(std::int64_t{2345}));
    EXPECT_FALSE(dictation.activeDictationStartedAt().has_value());
    EXPECT_FALSE(dictation.activeRecordingShortcutConfigurationID().has_value());

    // A cancellation is not a failure.
    t.analytics.clear();
    dictation.toggleDictationFromMenu();
    dictation.cancelDictationFlow("escape");
    EXPECT_TRUE(t.analytics.named("dictation_failed").empty());
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
}

TEST_F(DictationControlTest, SuccessInsertionsAndLevels) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    dictation.toggleDictationFromMenu();
    t.clock.advance(1.5);
    DictationHistoryEntry entry;
    entry.id = makeUuid();
    entry.originalText = "hello";
    entry.finalText = "hello";
    t.coordinator->onHistoryEntry(entry, DictationPerformanceMetrics{120, std::nullopt});
    const auto success = t.analytics.named("dictation_success");
    ASSERT_EQ(success.size(), 1u);
    EXPECT_EQ(success[0].properties.at("duration_ms"), AnalyticsValue(std::int64_t{1500}));
    EXPECT_EQ(success[0].properties.at("dictation_model"), AnalyticsValue(std::string("unknown")));
    EXPECT_EQ(test::loggedMessages("Diagnostics.Dictation", "dictation success").size(), 1u);

    for (int i = 1; i <= 6; ++i)
        t.coordinator->onFinishInsertion("text " + std::to_string(i));
    EXPECT_EQ(dictation.recentInsertions(),
              (std::vector<std::string>{"text 6", "text 5", "text 4", "text 3", "text 2"}));

    // While listening a small change within 1/24 s is held back; a jump is not.
    t.coordinator->onPhaseChange(DictationPhase::listening());
    t.clock.advance(1);
    t.coordinator->onAudioLevelChange(0.34);
    const double shown = dictation.audioLevel();
    EXPECT_NEAR(shown, 0.669, 0.001);
    t.clock.advance(0.01);
    t.coordinator->onAudioLevelChange(0.36); // a small change
    EXPECT_EQ(dictation.audioLevel(), shown);
    t.clock.advance(0.01);
    t.coordinator->onAudioLevelChange(0.54);
    EXPECT_EQ(dictation.audioLevel(), 1.0);
    t.coordinator->onPhaseChange(DictationPhase::transcribing());
    t.coordinator->onAudioLevelChange(0.53);
    EXPECT_LT(dictation.audioLevel(), 1.0);
}

TEST_F(DictationControlTest, HudStateByPhase) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    struct Case {
        const char* name;
        DictationPhase phase;
        bool shown;
        std::optional<std::string> failureTitle;
        std::optional<std::string> failureActionTitle;
    };
    const std::vector<Case> cases = {
        {"listening", DictationPhase::listening(), true, std::nullopt, std::nullopt},
        {"transcribing", DictationPhase::transcribing(), true, std::nullopt, std::nullopt},
        {"processing", DictationPhase::processingAction(), true, std::nullopt, std::nullopt},
        {"inserting", DictationPhase::inserting(), true, std::nullopt, std::nullopt},
        {"microphone failure",
         DictationPhase::failed("no microphone", DictationFailureKind::microphoneUnavailable), true,
         std::nullopt, std::nullopt},
        {"permissions failure",
         DictationPhase::failed(L10n::localizedString("error.permissionsRequired"),
                                DictationFailureKind::permissionsMissing),
         true, L10n::localizedString("hud.permissionsRequiredTitle"),
         L10n::localizedString("button.openSettings")},
        {"sign-in failure",
         DictationPhase::failed(
             L10n::localizedString("error.authenticationRequiredInsertedOriginal"),
             DictationFailureKind::authenticationRequired, true),
         true, std::nullopt, L10n::localizedString("button.signIn")},
        {"idle", DictationPhase::idle(), false, std::nullopt, std::nullopt},
    };
    t.coordinator->onTargetChange(AppInfo{"Editor", "org.example.Editor"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto presented = t.hud.presented.size();
        const int hides = t.hud.hides;
        t.coordinator->onPhaseChange(c.phase);
        if (!c.shown) {
            EXPECT_EQ(t.hud.presented.size(), presented);
            EXPECT_EQ(t.hud.hides, hides + 1);
            continue;
        }
        ASSERT_EQ(t.hud.presented.size(), presented + 1);
        const HudState& state = t.hud.presented.back();
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.targetApp.name, "Editor");
        EXPECT_TRUE(state.isDismissible);
        EXPECT_EQ(state.failureTitle, c.failureTitle);
        EXPECT_EQ(state.failureActionTitle, c.failureActionTitle);
        EXPECT_EQ(static_cast<bool>(state.failureAction), c.failureActionTitle.has_value());
        EXPECT_TRUE(static_cast<bool>(state.dismissAction));
    }
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
}

TEST_F(DictationControlTest, ClosingThePermissionPromptRemembersItUntilAStartForcesIt) {
    DictationFixture t;
    DictationControl& dictation = t.start();
    t.setPermissions(PS::denied, PS::allowed, PS::allowed);
    dictation.toggleDictationFromMenu();
    ASSERT_TRUE(dictation.phase().isFailed());
    const auto shown = t.hud.presented.size();
    t.hud.presented.back().dismissAction(); // the close button
    EXPECT_EQ(dictation.phase().kind(), DictationPhase::Kind::idle);
    EXPECT_EQ(test::loggedMessages("HUD", "dictation cancel flow requested").size(), 1u);
    EXPECT_NE(test::loggedMessages("HUD", "dictation cancel flow requested")[0].find(
                  " source=hud_close "),
              std::string::npos);

    dictation.toggleDictationFromMenu();
    EXPECT_TRUE(dictation.phase().isFailed());
    EXPECT_GT(t.hud.presented.size(), shown);
}

// The permission prompt is known by its kind, never by its text: it keeps its button and goes
// with the last missing permission in any language, and another failure that happens to read
// the same is left alone.
TEST_F(DictationControlTest, ThePermissionPromptIsToldByItsKindNotItsText) {
    struct Case {
        const char* name;
        AppLanguage language;
        std::function<void(DictationFixture&)> fail;
        bool isPrompt;
    };
    const auto refusedStart = [](DictationFixture& t) {
        t.setPermissions(PS::denied, PS::allowed, PS::allowed);
        t.dictation().toggleDictationFromMenu();
    };
    const std::vector<Case> cases = {
        {"a refused start", AppLanguage::english, refusedStart, true},
        {"a refused start in German", AppLanguage::german, refusedStart, true},
        {"another failure with the prompt's text", AppLanguage::english,
         [](DictationFixture& t) {
             t.coordinator->onPhaseChange(
                 DictationPhase::failed(L10n::localizedString("error.permissionsRequired")));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        L10n::setLanguage(c.language);
        DictationFixture t;
        t.start();
        c.fail(t);
        ASSERT_TRUE(t.dictation().phase().isFailed());
        ASSERT_FALSE(t.hud.presented.empty());
        EXPECT_EQ(t.hud.presented.back().failureActionTitle.has_value(), c.isPrompt);
        EXPECT_EQ(t.hud.presented.back().failureTitle.has_value(), c.isPrompt);

        // Nothing is missing any more: the prompt goes at once, another failure stays.
        t.setPermissions(PS::allowed, PS::allowed, PS::allowed);
        t.permissions().refreshPermissions();
        EXPECT_EQ(t.dictation().phase().isFailed(), !c.isPrompt);
    }
    L10n::setLanguage(AppLanguage::english);
}

} // namespace
} // namespace tavren::test
