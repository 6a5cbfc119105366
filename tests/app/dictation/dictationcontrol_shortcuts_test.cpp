#include "app/appmodelharness.h"
#include "app/dictation/dictationfixture.h"
#include "app/dictation/shortcutgestureengine.h"
#include "app/hud/hudstatemapper.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "support/logcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace tavren::test {
namespace {

// A tap of Right Ctrl, two seconds of speech and the silence that ends the recording: the run is
// then transcribed.
void tapSpeakAndFallSilent(AppModelHarness& h) {
    constexpr std::uint32_t xRightCtrl = 105;
    h.keySource.press(xRightCtrl, h.clock.uptime());
    h.mainQueue.advance(0.1);
    h.keySource.release(xRightCtrl, h.clock.uptime());
    h.mainQueue.advance(2);
    h.recorder->detectedVoice = true;
    h.recorder->emitSilence();
    h.mainQueue.runPending();
}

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

// Right Ctrl held while the user speaks, then Shift touched: a dictation under way, not a key
// chord typed. Shift has already reached the target, so the words are transcribed and kept in
// History, nothing is pasted, and the HUD says why and where the text is.
TEST_F(AppModelShortcutBridgeTest, AChordAfterVoiceKeepsTheWordsInHistoryWithoutPasting) {
    constexpr std::uint32_t xRightCtrl = 105, xLeftShift = 50;
    AppModel& model = harness.startedModel();
    std::vector<DictationHistoryEntry> kept;
    QObject::connect(&model.dictation(), &DictationControl::historyEntryFinished,
                     [&kept](const DictationHistoryEntry& entry) { kept.push_back(entry); });
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.5);
    ASSERT_TRUE(harness.recorder && harness.recorder->isRunning());
    harness.recorder->detectedVoice = true;
    harness.mainQueue.advance(3);

    harness.keySource.press(xLeftShift, harness.clock.uptime());
    harness.keySource.release(xLeftShift, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    EXPECT_FALSE(harness.recorder->isRunning());
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    ASSERT_EQ(harness.transcriber->requests.size(), 1u);
    harness.transcriber->requests.back().answer(std::string("Three seconds of words"));
    harness.mainQueue.advance(0.5);

    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().finalText, "Three seconds of words");
    for (const auto& call : harness.coordinatorLog.calls)
        EXPECT_EQ(call.rfind("inserter.insert", 0), std::string::npos) << call;
    EXPECT_TRUE(model.dictation().recentInsertions().empty());
    const auto message = L10n::localizedString("error.otherKeyPressedTextInHistory");
    EXPECT_EQ(model.dictation().phase(), DictationPhase::failed(message));
    ASSERT_FALSE(harness.hud.presented.empty());
    EXPECT_EQ(harness.hud.presented.back().phase.message(), message);
    // Nothing failed: the words are in History, and the HUD says so instead of "Failed".
    EXPECT_EQ(harness.hud.presented.back().failureTitle,
              L10n::localizedString("hud.keptInHistoryTitle"));
    EXPECT_EQ(hudLines("dictation cancel flow requested").size(), 0u);
}

// Right Ctrl held through a pause: the recording goes on until the release, which stops it as a
// hold. A tap makes it a toggle run, which silence may end.
TEST_F(AppModelShortcutBridgeTest, SilenceMayEndAnAutomaticRunOnlyOnceItsKeyWasTapped) {
    constexpr std::uint32_t xRightCtrl = 105;
    harness.startedModel();
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.5);
    ASSERT_TRUE(harness.recorder && harness.recorder->isRunning());
    harness.mainQueue.advance(3);
    const auto turnedOn = [&] {
        const auto& changes = harness.recorder->silenceStopChanges;
        return std::find(changes.begin(), changes.end(), true) != changes.end();
    };
    EXPECT_FALSE(turnedOn());
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    EXPECT_FALSE(harness.recorder->isRunning());
    EXPECT_FALSE(turnedOn());
    harness.transcriber->requests.back().answer(std::string("Held"));
    harness.mainQueue.advance(3);

    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.5);
    ASSERT_TRUE(harness.recorder->isRunning());
    ASSERT_FALSE(harness.recorder->silenceStopChanges.empty());
    EXPECT_TRUE(harness.recorder->silenceStopChanges.back());
    EXPECT_EQ(harness.dictation().activeEffectiveTriggerMode(), "automatic_toggle");
}

// Tap, speak, pause, tap: silence ended the run just before the second tap, which was meant as
// the stop and starts nothing, even once the short run is over.
TEST_F(AppModelShortcutBridgeTest, TheStopTapJustAfterTheSilenceStopStartsNothing) {
    constexpr std::uint32_t xRightCtrl = 105;
    harness.startedModel();
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(2);
    ASSERT_TRUE(harness.recorder && harness.recorder->isRunning());
    harness.recorder->emitSilence();
    harness.mainQueue.runPending();
    harness.transcriber->requests.back().answer(std::string("Short"));
    harness.mainQueue.advance(0.5);
    ASSERT_EQ(harness.dictation().phase().kind(), DictationPhase::Kind::idle);
    const auto starts = harness.transcriber->requests.size();

    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(1);
    EXPECT_FALSE(harness.recorder->isRunning());
    EXPECT_EQ(harness.dictation().phase().kind(), DictationPhase::Kind::idle);
    EXPECT_EQ(harness.transcriber->requests.size(), starts);
}

// With the defaults a press waits out the double-tap window before it means a dictation; the
// recorder starts long before, silently, once Right Ctrl has been down alone for the chord-safe
// interval (no copy or paste then), so the first word is kept. The HUD, the start sound and the
// run come with the decision, on the same recording.
TEST_F(AppModelShortcutBridgeTest, TheRecordingStartsOnceThePressIsNoChordWithTheDefaults) {
    constexpr std::uint32_t xRightCtrl = 105;
    AppModel& model = harness.startedModel();
    const auto presented = harness.hud.presented.size();
    harness.coordinatorLog.calls.clear();
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.01);
    EXPECT_TRUE(harness.coordinatorLog.calls.empty());
    harness.mainQueue.advance(ShortcutGestureEngine::kChordSafeInterval);
    ASSERT_TRUE(harness.recorder && harness.recorder->isRunning());
    EXPECT_EQ(harness.coordinatorLog.calls, std::vector<std::string>{"recorder.start hold"});
    EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);
    EXPECT_EQ(harness.hud.presented.size(), presented);
    EXPECT_FALSE(model.dictation().isRecorderRunning());

    harness.mainQueue.advance(0.5);
    EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::listening);
    EXPECT_EQ(
        harness.coordinatorLog.calls,
        (std::vector<std::string>{"recorder.start hold", "effects.willStart", "effects.didStart"}));
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    ASSERT_EQ(harness.transcriber->requests.size(), 1u);
    ASSERT_EQ(harness.recordings.size(), 1u);
    EXPECT_EQ(harness.transcriber->files.front(), harness.recordings.front());
}

// Without a usable model the press opens no microphone: the start that follows is refused.
TEST_F(AppModelShortcutBridgeTest, APressOpensNoRecordingForAModelThatCannotWork) {
    constexpr std::uint32_t xRightCtrl = 105;
    harness.startedModel();
    harness.transcriber->usableModels = {};
    harness.coordinatorLog.calls.clear();
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.01);
    EXPECT_TRUE(harness.coordinatorLog.calls.empty());
    EXPECT_FALSE(harness.recorder && harness.recorder->isRunning());
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(1);
    EXPECT_TRUE(harness.coordinatorLog.calls.empty());
    EXPECT_TRUE(harness.recordings.empty());
}

// Right Ctrl+A typed at typing speed: the press opens no recording, and nothing shows, sounds or
// stays.
TEST_F(AppModelShortcutBridgeTest, AChordAtTypingSpeedLeavesNothingBehind) {
    constexpr std::uint32_t xRightCtrl = 105, xA = 38;
    AppModel& model = harness.startedModel();
    const auto presented = harness.hud.presented.size();
    harness.analytics.clear();
    harness.coordinatorLog.calls.clear();
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.08);
    harness.keySource.press(xA, harness.clock.uptime());
    harness.mainQueue.advance(0.01);
    EXPECT_FALSE(harness.recorder->isRunning());
    harness.keySource.release(xA, harness.clock.uptime());
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(5);

    EXPECT_EQ(harness.coordinatorLog.calls, std::vector<std::string>{});
    for (const auto& file : harness.recordings)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(harness.hud.presented.size(), presented);
    EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);
    EXPECT_TRUE(harness.analytics.events.empty());
}

// A tap starts a run that nobody stops and nobody speaks into: it ends by itself, saying so,
// with nothing transcribed, pasted or kept.
TEST_F(AppModelShortcutBridgeTest, ATappedRunThatHearsNothingEndsByItself) {
    constexpr std::uint32_t xRightCtrl = 105;
    AppModel& model = harness.startedModel();
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(7.5);
    ASSERT_TRUE(harness.recorder->isRunning());
    harness.mainQueue.advance(1);
    EXPECT_FALSE(harness.recorder->isRunning());
    const auto message = L10n::localizedString("dictationError.nothingHeard");
    EXPECT_EQ(model.dictation().phase(), DictationPhase::failed(message));
    ASSERT_FALSE(harness.hud.presented.empty());
    EXPECT_EQ(harness.hud.presented.back().phase.message(), message);
    EXPECT_TRUE(harness.transcriber->requests.empty());
    for (const auto& file : harness.recordings)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    // Nothing went wrong: no line reaches stderr, which shows errors only.
    for (const LogRecord& record : LogRing::shared().all())
        EXPECT_LT(record.level, LogLevel::Error) << record.category << ": " << record.message;
}

// A tap just after the silence stop was the stop; a press held on is a new dictation, whole.
TEST_F(AppModelShortcutBridgeTest, APressHeldJustAfterTheSilenceStopStartsADictation) {
    constexpr std::uint32_t xRightCtrl = 105;
    harness.startedModel();
    tapSpeakAndFallSilent(harness);
    harness.transcriber->requests.back().answer(std::string("First"));
    harness.mainQueue.advance(0.5);
    ASSERT_EQ(harness.dictation().phase().kind(), DictationPhase::Kind::idle);
    harness.coordinatorLog.calls.clear();

    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(ShortcutGestureEngine::kChordSafeInterval + 0.01);
    EXPECT_TRUE(harness.recorder->isRunning()); // from the press, once no chord
    harness.mainQueue.advance(1);
    EXPECT_EQ(harness.dictation().phase().kind(), DictationPhase::Kind::listening);
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(0.1);
    EXPECT_EQ(harness.transcriber->requests.size(), 2u);
    EXPECT_EQ(std::count(harness.coordinatorLog.calls.begin(), harness.coordinatorLog.calls.end(),
                         "recorder.start hold"),
              1);
}

// Tap, speak, silence stop, then hold to go on while the first run is still being transcribed:
// the hold records from the moment that run has ended. Let go before then, it has recorded
// nothing, and once that run has ended the HUD says so.
TEST_F(AppModelShortcutBridgeTest, AHoldWhileThePreviousRunIsTranscribedStartsWhenItEnds) {
    constexpr std::uint32_t xRightCtrl = 105;
    for (const bool letGoEarly : {false, true}) {
        SCOPED_TRACE(letGoEarly ? "let go before the run ended" : "held through its end");
        AppModelHarness h;
        h.startedModel();
        tapSpeakAndFallSilent(h);
        ASSERT_EQ(h.dictation().phase().kind(), DictationPhase::Kind::transcribing);

        h.keySource.press(xRightCtrl, h.clock.uptime());
        h.mainQueue.advance(1);
        if (letGoEarly) {
            h.keySource.release(xRightCtrl, h.clock.uptime());
            h.mainQueue.advance(0.1);
        }
        EXPECT_FALSE(h.recorder->isRunning());
        h.transcriber->requests.back().answer(std::string("First"));
        h.mainQueue.advance(0.5); // inserted, and idle 0.35 s later
        if (letGoEarly) {
            EXPECT_FALSE(h.recorder->isRunning());
            EXPECT_EQ(h.dictation().phase().message(),
                      L10n::localizedString("dictationError.previousRunBusy"));
            continue;
        }
        EXPECT_TRUE(h.recorder->isRunning());
        EXPECT_EQ(h.dictation().phase().kind(), DictationPhase::Kind::listening);
        h.keySource.release(xRightCtrl, h.clock.uptime());
        h.mainQueue.advance(0.1);
        EXPECT_EQ(h.transcriber->requests.size(), 2u);
    }
}

// The same hold while the previous run ends in a failure: its paste kept from the target
// (another program held the keyboard, the target did not read the text in time) or its text
// kept from the target by a late key. The user holds and speaks meanwhile: the hold dictates,
// and the failure, which its start took off the HUD at once, is shown once the new run has
// ended, for as long as it takes to read.
TEST_F(AppModelShortcutBridgeTest, AHoldThroughAFailingEndDictatesAndTheFailureIsShownAfterIt) {
    constexpr std::uint32_t xRightCtrl = 105, xLeftShift = 50;
    enum class End { keyboardHeld, pasteNotRead, lateKey };
    for (const End end : {End::keyboardHeld, End::pasteNotRead, End::lateKey}) {
        SCOPED_TRACE(static_cast<int>(end));
        LogRing::shared().clear();
        AppModelHarness h;
        AppModel& model = h.startedModel();
        std::vector<DictationHistoryEntry> kept;
        QObject::connect(&model.dictation(), &DictationControl::historyEntryFinished,
                         [&kept](const DictationHistoryEntry& entry) { kept.push_back(entry); });
        h.inserter->answerOutcomeLater = true;

        // The first run: tapped and ended by silence, or held and ended by a late key.
        if (end == End::lateKey) {
            h.keySource.press(xRightCtrl, h.clock.uptime());
            h.mainQueue.advance(0.5);
            h.recorder->detectedVoice = true;
            h.mainQueue.advance(1);
            h.keySource.press(xLeftShift, h.clock.uptime());
            h.keySource.release(xLeftShift, h.clock.uptime());
            h.mainQueue.advance(0.1);
            h.keySource.release(xRightCtrl, h.clock.uptime());
            h.mainQueue.advance(0.1);
        } else {
            tapSpeakAndFallSilent(h);
        }
        ASSERT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::transcribing);

        // Held while that run is being finished.
        h.keySource.press(xRightCtrl, h.clock.uptime());
        h.mainQueue.advance(1);
        h.transcriber->requests.back().answer(std::string("First"));
        if (end != End::lateKey) {
            h.mainQueue.advance(0.66); // the paste waits for the target meanwhile
            ASSERT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::inserting);
            h.inserter->failureReports.back()(end == End::keyboardHeld
                                                  ? InsertionFailure::keyboardHeld
                                                  : InsertionFailure::pasteNotRead);
        }
        h.mainQueue.advance(0.01);
        const auto failed =
            std::find_if(h.hud.presented.rbegin(), h.hud.presented.rend(),
                         [](const HudState& state) { return state.phase.isFailed(); });
        ASSERT_NE(failed, h.hud.presented.rend());
        const DictationPhase failure = failed->phase;

        // It records: the user speaks, lets go, and the words go in.
        EXPECT_TRUE(h.recorder->isRunning());
        EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::listening);
        h.recorder->detectedVoice = true;
        h.mainQueue.advance(2);
        h.keySource.release(xRightCtrl, h.clock.uptime());
        h.mainQueue.advance(0.1);
        ASSERT_EQ(h.transcriber->requests.size(), 2u);
        h.transcriber->requests.back().answer(std::string("Second"));
        h.mainQueue.advance(0.1);
        ASSERT_FALSE(h.inserter->outcomes.empty());
        h.inserter->outcomes.back()(std::nullopt);
        h.mainQueue.advance(0.3);
        ASSERT_FALSE(model.dictation().recentInsertions().empty());
        EXPECT_EQ(model.dictation().recentInsertions().front(), "Second");
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(kept.back().finalText, "Second");

        // At rest again, the first run's failure is shown, long enough to read.
        const auto shown = [&] {
            return model.dictation().phase() == failure &&
                   model.dictation().phase().failureKind() == failure.failureKind() &&
                   !h.hud.presented.empty() && h.hud.presented.back().phase == failure &&
                   h.hud.presented.back().failureTitle == hudFailurePresentation(failure).title;
        };
        EXPECT_TRUE(shown());
        const double readingTime = failureShownSeconds(failure.message());
        h.mainQueue.advance(readingTime - 0.1);
        EXPECT_TRUE(shown());
        h.mainQueue.advance(0.2);
        EXPECT_EQ(model.dictation().phase().kind(), DictationPhase::Kind::idle);

        // The failure counted once, not again when shown again; a handled end writes nothing
        // to stderr.
        EXPECT_EQ(h.analytics.named("dictation_failed").size(), 1u);
        for (const LogRecord& record : LogRing::shared().all())
            EXPECT_LT(record.level, LogLevel::Error) << record.category << ": " << record.message;
    }
}

// The running dictation's shortcut is removed on the Keyboard Controls page while its key is
// held: its release would never be recognised, so the run ends now as a stop, its words kept.
TEST_F(AppModelShortcutBridgeTest, RemovingTheRunningShortcutEndsItsRunAsAStop) {
    constexpr std::uint32_t xRightCtrl = 105;
    AppModel& model = harness.startedModel();
    harness.keySource.press(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(1);
    ASSERT_TRUE(model.dictation().isRecorderRunning());
    AppSettings changed = model.settings().settings();
    changed.shortcutConfigurations.erase(changed.shortcutConfigurations.begin());
    model.settings().setSettings(changed);
    harness.mainQueue.runPending();
    EXPECT_FALSE(harness.recorder->isRunning());
    ASSERT_EQ(harness.transcriber->requests.size(), 1u);
    harness.transcriber->requests.back().answer(std::string("Kept words"));
    harness.mainQueue.advance(0.5);
    EXPECT_EQ(model.dictation().recentInsertions(), std::vector<std::string>{"Kept words"});
    harness.keySource.release(xRightCtrl, harness.clock.uptime());
    harness.mainQueue.advance(1);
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
