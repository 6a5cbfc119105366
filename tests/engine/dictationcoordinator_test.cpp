#include "engine/dictationcoordinator.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/manualscheduler.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/dictationerror.h"
#include "engine/audio/localaudiorecorder.h"
#include "engine/dictationadapters.h"
#include "engine/dictationcoordinatorfixture.h"
#include "engine/fakedictationcollaborators.h"
#include "platform/fake/fakeaudiobackend.h"
#include "support/logcapture.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>

namespace tavren {
namespace {

using test::backendResult;
using test::DictationCoordinatorTest;
using test::FakeEffects;
using test::FakeInserter;
using test::FakeRecorder;
using test::FakeTargetLookup;
using test::FakeTextActions;
using test::FakeTranscriber;
using test::kTranslate;
using test::levelText;
using test::phaseText;
using test::Trace;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(DictationCoordinatorTest, StartReportsTheTargetBeforeListeningAndThenTheLevels) {
    m_settings.dictationModel = DictationModelKind::parakeetV3;
    m_coordinator->start(DictationTriggerMode::hold, kTranslate);
    // The model starts loading with the recording.
    EXPECT_THAT(m_transcriber->prepared, ElementsAre(DictationModelKind::parakeetV3));
    EXPECT_THAT(takeTrace(),
                ElementsAre("target:Editor", "transcript:", "level:0", "phase:listening"));
    EXPECT_THAT(m_log.calls,
                ElementsAre("effects.willStart", "recorder.start hold", "effects.didStart"));
    EXPECT_EQ(m_targets->excluded.back(), std::string(kAppDesktopId));
    EXPECT_TRUE(m_coordinator->recorder().isRunning());

    m_recorder->emitLevel(0.5);
    m_recorder->emitLevel(0.25);
    EXPECT_THAT(takeTrace(), ElementsAre("level:0.5", "level:0.25"));
}

TEST_F(DictationCoordinatorTest, RecorderThatFailsToStartEndsTheRunInFailed) {
    m_recorder->startError = toError(DictationError::selectedMicrophoneUnavailable);
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    const auto description = L10n::localizedString("dictationError.selectedMicrophoneUnavailable");
    EXPECT_THAT(takeTrace(),
                ElementsAre("target:Editor", "transcript:", "level:0", "phase:listening", "level:0",
                            "phase:failed:" + description));
    EXPECT_THAT(m_log.calls, ElementsAre("effects.willStart", "recorder.start toggle",
                                         "recorder.resetAfterFailedStart", "effects.didFinish"));
    EXPECT_EQ(m_phases.back().failureKind(), DictationFailureKind::selectedMicrophoneUnavailable);
    EXPECT_EQ(m_phases.back().analyticsFailureCode(), "selected_microphone_unavailable");
    EXPECT_THAT(m_transcriber->prepared, IsEmpty());
    expectRecordingsGone();
}

// A microphone that could not be opened is told in the HUD and tried again at the next run: its
// lines are notices, which the running app keeps off stderr. Other start failures are errors.
TEST_F(DictationCoordinatorTest, AMicrophoneThatCouldNotBeOpenedIsNoError) {
    struct Case {
        const char* name;
        Error error;
        LogLevel level;
    };
    const Case cases[] = {
        {"no microphone", toError(DictationError::microphoneUnavailable), LogLevel::Notice},
        {"the chosen one gone", toError(DictationError::selectedMicrophoneUnavailable),
         LogLevel::Notice},
        {"the recorder did not start", toError(DictationError::recorderUnavailable),
         LogLevel::Notice},
        {"no folder for the recording",
         Error::make("AudioFileError", "noFolder", "No folder for recordings."), LogLevel::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        m_recorder->startError = c.error;
        m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        ASSERT_TRUE(m_phases.back().isFailed());
        EXPECT_EQ(test::loggedLevels("recorder start failed"), std::vector{c.level});
        EXPECT_EQ(test::loggedLevels("Recorder failed to start"), std::vector{c.level});
    }
}

// A model that fails to load while the user speaks ends the recording at once with its error,
// rather than letting the user speak on and lose the words at the release. A report that comes
// after the run has ended, or for an earlier run, changes nothing.
TEST_F(DictationCoordinatorTest, AModelThatFailsToLoadEndsTheRecordingAtOnce) {
    const Error loadFailed =
        Error::make("SpeechModelError", "loadFailed", "The speech model could not be loaded.");
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    ASSERT_TRUE(m_transcriber->onLoadFailed);
    takeTrace();
    m_log.calls.clear();
    m_transcriber->onLoadFailed(loadFailed);
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:",
                                         "phase:failed:The speech model could not be loaded."));
    EXPECT_THAT(m_log.calls, ElementsAre("recorder.cancel", "effects.didFinish"));
    EXPECT_FALSE(m_coordinator->isRecording());
    expectRecordingsGone();
    m_coordinator->stopAndCommit();
    m_queue.runAll();
    EXPECT_THAT(m_transcriber->requests, IsEmpty());

    // Too late: the run was transcribed already, or a new one records.
    recordAndStop();
    const auto lateReport = m_transcriber->onLoadFailed;
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    takeTrace();
    lateReport(loadFailed);
    EXPECT_THAT(takeTrace(), IsEmpty());
    EXPECT_TRUE(m_coordinator->isRecording());
}

TEST_F(DictationCoordinatorTest, StopWithoutAudioReturnsToIdleQuietly) {
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    takeTrace();
    m_recorder->capturesAudio = false;
    m_coordinator->stopAndCommit();
    EXPECT_THAT(takeTrace(),
                ElementsAre("phase:transcribing", "level:0", "transcript:", "phase:idle"));
    m_queue.runAll();
    EXPECT_THAT(m_transcriber->requests, IsEmpty());
    EXPECT_THAT(takeTrace(), IsEmpty());
}

TEST_F(DictationCoordinatorTest, RecorderErrorWhileRecordingCancelsThenFails) {
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    takeTrace();
    const auto error = Error::make("AudioFileError", "writeFailed", "The disk is full.");
    m_recorder->emitError(error);
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle",
                                         "phase:failed:The disk is full."));
    EXPECT_EQ(m_phases.back().failureKind(), DictationFailureKind::pipelineFailed);
    EXPECT_FALSE(m_coordinator->recorder().isRunning());
    expectRecordingsGone();
}

// The microphone stopped during the recording, and the recorder kept what it heard before: that
// goes on as at a release, and the run's end, whichever it is, says that the rest was not heard;
// a failure keeps its kind, with its own words after that. A cancel ends the run as ever, and
// the next run owes nothing to the stop.
TEST_F(DictationCoordinatorTest, AMicrophoneThatStoppedIsToldAtTheRunsEnd) {
    const std::string stopped = L10n::localizedString("dictationError.microphoneStopped");
    const std::string pasteNotRead = L10n::localizedString("error.pasteNotRead");
    const std::string modelFailed = "The model could not run.";
    const auto then = [](const std::string& message) {
        return LocalizedText::key("error.microphoneStoppedThen", {LocalizedText::literal(message)})
            .text();
    };
    struct Case {
        const char* name;
        std::function<void()> finish;
        std::string phase; // the end's
        DictationFailureKind kind;
        bool inserted;
    };
    const Case cases[] = {
        {"pasted", [&] { transcribe(std::string("Hello")); }, "phase:failed:" + stopped,
         DictationFailureKind::microphoneStopped, true},
        {"nothing in it", [&] { transcribe(std::string("  ")); }, "phase:failed:" + stopped,
         DictationFailureKind::microphoneStopped, false},
        {"paste not read",
         [&] {
             m_inserter->answerOutcomeLater = true;
             transcribe(std::string("Hello"));
             m_inserter->outcomes.back()(InsertionFailure::pasteNotRead);
             m_inserter->answerOutcomeLater = false;
         },
         "phase:failed:" + then(pasteNotRead), DictationFailureKind::pasteNotInserted, true},
        {"transcription failed",
         [&] { transcribe(Error::make("SpeechModelError", "recognitionFailed", modelFailed)); },
         "phase:failed:" + then(modelFailed), DictationFailureKind::pipelineFailed, false},
        {"cancelled", [&] { m_coordinator->cancel(); }, "phase:idle",
         DictationFailureKind::pipelineFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_coordinator->start(DictationTriggerMode::hold, ShortcutAction::dictate());
        const auto insertedBefore = m_inserter->targets.size();
        takeTrace();
        m_recorder->emitError(toError(DictationError::microphoneStopped));
        EXPECT_THAT(takeTrace(), ElementsAre("phase:transcribing"));
        EXPECT_FALSE(m_coordinator->isRecording());
        m_queue.runPending();
        ASSERT_EQ(m_transcriber->requests.size(), 1u) << "what was heard is transcribed";
        c.finish();
        m_queue.advance(DictationCoordinator::kPastedReadingWait + 1);
        ASSERT_FALSE(m_phases.empty());
        const Trace trace = takeTrace();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), c.phase);
        EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                                [](const std::string& line) {
                                    return line.starts_with("phase:failed") || line == "phase:idle";
                                }),
                  1)
            << "ended once";
        if (m_phases.back().isFailed()) {
            EXPECT_EQ(m_phases.back().failureKind(), c.kind);
        }
        EXPECT_EQ(m_inserter->targets.size() > insertedBefore, c.inserted);
        m_transcriber->requests.clear();
        m_phases.clear();

        // The next run ends as it would have.
        recordAndStop();
        transcribe(std::string("Again"));
        m_queue.advance(DictationCoordinator::kInsertionCompletionDelay);
        EXPECT_EQ(takeTrace().back(), "phase:idle");
        m_transcriber->requests.clear();
    }
}

TEST_F(DictationCoordinatorTest, SilenceStopsTheRecording) {
    m_coordinator->start(DictationTriggerMode::automatic, ShortcutAction::dictate());
    takeTrace();
    m_recorder->emitSilence();
    EXPECT_THAT(takeTrace(), ElementsAre("phase:transcribing"));
    m_queue.runPending();
    EXPECT_EQ(m_transcriber->requests.size(), 1u);
}

// Another key reached the target during the run: the words are transcribed (and their action
// applied) and kept in History, never pasted, and the run ends saying so. From whichever step
// before insertion the request comes.
TEST_F(DictationCoordinatorTest, KeepInHistoryEndsTheRunWithoutPasting) {
    enum class At { recording, transcribing, processingAction };
    struct Case {
        const char* name;
        At at;
        ShortcutAction action;
        std::string finalText;
    };
    const std::vector<Case> cases = {
        {"while recording", At::recording, ShortcutAction::dictate(), "Good morning"},
        {"while transcribing", At::transcribing, ShortcutAction::dictate(), "Good morning"},
        {"during the text action", At::processingAction, kTranslate, "Guten Morgen"},
    };
    const auto message = L10n::localizedString("error.otherKeyPressedTextInHistory");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_history.clear();
        m_log.calls.clear();
        m_coordinator->start(DictationTriggerMode::automatic, c.action);
        m_queue.runPending();
        if (c.at == At::recording) {
            m_coordinator->stopAndKeepInHistory();
            EXPECT_FALSE(m_recorder->isRunning());
            m_queue.runPending();
        } else {
            m_coordinator->stopAndCommit();
            m_queue.runPending();
        }
        if (c.at == At::transcribing)
            m_coordinator->stopAndKeepInHistory();
        transcribe(std::string("Good morning"));
        if (c.at == At::processingAction) {
            m_coordinator->stopAndKeepInHistory();
            answerTextAction(backendResult(c.finalText));
        } else if (c.action != ShortcutAction::dictate()) {
            answerTextAction(backendResult(c.finalText));
        }
        takeTrace();
        m_queue.advance(5);

        ASSERT_EQ(m_history.size(), 1u);
        EXPECT_EQ(m_history.front().first.finalText, c.finalText);
        EXPECT_THAT(m_log.calls,
                    ::testing::Not(::testing::Contains(::testing::StartsWith("inserter.insert"))));
        ASSERT_FALSE(m_phases.empty());
        EXPECT_EQ(m_phases.back(), DictationPhase::failed(message));
        EXPECT_FALSE(m_coordinator->hasPipelineTask());
        expectRecordingsGone();
    }
    // The next run pastes again.
    recordAndStop();
    transcribe(std::string("Hello"));
    EXPECT_THAT(m_log.calls, ::testing::Contains("inserter.insert Hello"));
}

TEST_F(DictationCoordinatorTest, KeepInHistoryChangesNothingOnceTheTextIsBeingInserted) {
    m_coordinator->stopAndKeepInHistory(); // nothing runs
    EXPECT_THAT(takeTrace(), IsEmpty());
    recordAndStop();
    transcribe(std::string("Hello"));
    EXPECT_THAT(m_log.calls, ::testing::Contains("inserter.insert Hello"));
    takeTrace();
    m_coordinator->stopAndKeepInHistory();
    m_queue.advance(0.35);
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle"));
}

// What a chord on the shortcut asks before it decides between taking the run back and keeping
// its words.
TEST_F(DictationCoordinatorTest, TellsWhetherTheRunHasHeardVoice) {
    EXPECT_FALSE(m_coordinator->hasHeardVoice());
    m_coordinator->start(DictationTriggerMode::automatic, ShortcutAction::dictate());
    EXPECT_FALSE(m_coordinator->hasHeardVoice());
    m_recorder->detectedVoice = true;
    EXPECT_TRUE(m_coordinator->hasHeardVoice());
    m_coordinator->stopAndCommit();
    EXPECT_TRUE(m_coordinator->hasHeardVoice()); // past recording
    m_queue.runPending();
    transcribe(std::string("Hello"));
    EXPECT_FALSE(m_coordinator->hasHeardVoice()); // inserting: nothing left to keep
    m_coordinator->cancel();
    const AppInfo browser{"Browser", std::string("org.example.Browser"), std::nullopt, 99, 5};
    m_coordinator->transformSelectedText({"Good morning", browser}, kTranslate);
    EXPECT_FALSE(m_coordinator->hasHeardVoice()); // a selected-text run was never spoken
    m_coordinator->cancel();
}

TEST_F(DictationCoordinatorTest, TheSilenceStopSwitchReachesOnlyARunningRecorder) {
    m_coordinator->setSilenceStopEnabled(true);
    EXPECT_THAT(m_recorder->silenceStopChanges, IsEmpty());
    m_coordinator->start(DictationTriggerMode::automatic, ShortcutAction::dictate());
    m_coordinator->setSilenceStopEnabled(true);
    EXPECT_THAT(m_recorder->silenceStopChanges, ElementsAre(true));
    EXPECT_THAT(m_log.calls, ::testing::Contains("recorder.start automatic"));
    m_coordinator->cancel();
}

// A press whose meaning waits records at once, silently; the start that follows keeps what it
// heard instead of opening the microphone again.
TEST_F(DictationCoordinatorTest, AStartTakesTheEarlyRecordingOver) {
    m_coordinator->beginEarlyRecording();
    m_coordinator->beginEarlyRecording(); // already running: nothing more
    EXPECT_THAT(m_log.calls, ElementsAre("recorder.start hold"));
    EXPECT_TRUE(m_coordinator->hasEarlyRecording());
    EXPECT_FALSE(m_coordinator->isRecording());
    // Not a run yet: nothing reported, and a stop has nothing to commit.
    m_recorder->emitLevel(0.8);
    m_coordinator->stopAndCommit();
    m_coordinator->setSilenceStopEnabled(true);
    EXPECT_THAT(takeTrace(), IsEmpty());
    EXPECT_THAT(m_recorder->silenceStopChanges, IsEmpty());

    m_clock.advance(0.45);
    m_coordinator->start(DictationTriggerMode::automatic, ShortcutAction::dictate());
    EXPECT_THAT(m_log.calls,
                ElementsAre("recorder.start hold", "effects.willStart", "effects.didStart"));
    EXPECT_THAT(m_recorder->silenceStopChanges, ElementsAre(false));
    EXPECT_FALSE(m_coordinator->hasEarlyRecording());
    EXPECT_TRUE(m_coordinator->isRecording());
    EXPECT_THAT(takeTrace(),
                ElementsAre("target:Editor", "transcript:", "level:0", "phase:listening"));
    m_recorder->emitLevel(0.5);
    EXPECT_THAT(takeTrace(), ElementsAre("level:0.5"));
    m_coordinator->stopAndCommit();
    m_queue.runPending();
    EXPECT_EQ(m_transcriber->requests.size(), 1u);
    EXPECT_EQ(m_transcriber->files.front(), m_recordings.front());
    m_coordinator->cancel();
}

// The press was no dictation (a chord, a double tap, a hold let go early): nothing of it stays.
TEST_F(DictationCoordinatorTest, ADiscardedEarlyRecordingLeavesNothing) {
    struct Case {
        const char* name;
        std::function<void(DictationCoordinator&, FakeRecorder&)> end;
    };
    const Case cases[] = {
        {"discarded", [](auto& c, auto&) { c.discardEarlyRecording(); }},
        {"cancelled", [](auto& c, auto&) { c.cancel(); }},
        {"its stream failed", [](auto&, auto& r) { r.emitSilence(); }},
        {"its file failed",
         [](auto&, auto& r) { r.emitError(Error::make("AudioFileError", "writeFailed", "Full")); }},
        {"a selected-text action",
         [](auto& c, auto&) {
             c.transformSelectedText({"Good morning", AppInfo::placeholder()}, kTranslate);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_coordinator->beginEarlyRecording();
        takeTrace();
        LogRing::shared().clear();
        c.end(*m_coordinator, *m_recorder);
        EXPECT_FALSE(m_recorder->isRunning());
        EXPECT_FALSE(m_coordinator->hasEarlyRecording());
        expectRecordingsGone();
        for (const auto& line : takeTrace())
            EXPECT_THAT(line, ::testing::Not(::testing::StartsWith("phase:failed")));
        // No run failed: nothing for stderr, which shows errors only.
        for (const LogRecord& record : LogRing::shared().all())
            EXPECT_LT(record.level, LogLevel::Error) << record.message;
        m_coordinator->cancel();
        m_queue.runAll();
    }
    EXPECT_THAT(m_transcriber->requests, IsEmpty());
}

// A recording that silence may end but that never hears voice would stay open for good: it
// ends by itself 8 s after it began, with nothing transcribed, pasted or kept.
TEST_F(DictationCoordinatorTest, ARunThatHearsNoVoiceEndsAfterEightSeconds) {
    struct Case {
        const char* name;
        DictationTriggerMode mode;
        bool tapped;  // the automatic run's key was let go at once
        bool voice;   // the recorder heard voice
        double early; // seconds the early recording ran before the start
        bool ends;
    };
    const Case cases[] = {
        {"tray or toggle", DictationTriggerMode::toggle, false, false, 0, true},
        {"double tap", DictationTriggerMode::doubleTap, false, false, 0, true},
        {"automatic, tapped", DictationTriggerMode::automatic, true, false, 0, true},
        {"automatic, tapped after the double-tap window", DictationTriggerMode::automatic, true,
         false, 0.45, true},
        {"automatic, key held", DictationTriggerMode::automatic, false, false, 0, false},
        {"hold", DictationTriggerMode::hold, false, false, 0, false},
        {"voice heard", DictationTriggerMode::toggle, false, true, 0, false},
    };
    const auto message = L10n::localizedString("dictationError.nothingHeard");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_phases.clear();
        m_log.calls.clear();
        if (c.early > 0) {
            m_coordinator->beginEarlyRecording();
            m_queue.advance(c.early);
        }
        m_coordinator->start(c.mode, ShortcutAction::dictate());
        if (c.tapped)
            m_coordinator->setSilenceStopEnabled(true);
        m_recorder->detectedVoice = c.voice;
        m_queue.advance(7.9 - c.early);
        EXPECT_TRUE(m_recorder->isRunning());
        m_queue.advance(0.2);
        if (c.ends) {
            EXPECT_FALSE(m_recorder->isRunning());
            ASSERT_FALSE(m_phases.empty());
            EXPECT_EQ(phaseText(m_phases.back()), "phase:failed:" + message);
            EXPECT_EQ(m_phases.back().failureKind(), DictationFailureKind::nothingHeard);
            EXPECT_THAT(m_log.calls, ::testing::Contains("recorder.cancel"));
            EXPECT_THAT(m_log.calls, ::testing::Contains("effects.didFinish"));
            expectRecordingsGone();
        } else {
            m_queue.advance(60);
            EXPECT_TRUE(m_recorder->isRunning());
        }
        m_coordinator->cancel();
        m_queue.runAll();
    }
    EXPECT_THAT(m_transcriber->requests, IsEmpty());
    EXPECT_TRUE(m_history.empty());
}

TEST_F(DictationCoordinatorTest, AStoppedRunIsNotEndedByTheNoVoiceCheck) {
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    m_queue.advance(2);
    m_coordinator->stopAndCommit();
    m_queue.runPending();
    takeTrace();
    m_queue.advance(10);
    EXPECT_THAT(takeTrace(), IsEmpty());
    transcribe(std::string("Hello"));
    EXPECT_EQ(m_history.size(), 1u);
}

// The start sound plays into the microphone: the recorder must not take it for the speaker.
TEST_F(DictationCoordinatorTest, TheStartSoundIsNoVoice) {
    m_effects->soundEndUptime = m_clock.uptime() + 0.4;
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    EXPECT_THAT(m_recorder->voiceIgnoredUntil, ElementsAre(m_clock.uptime() + 0.4));
    m_coordinator->cancel();

    m_effects->soundEndUptime = 0; // sounds off
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    EXPECT_EQ(m_recorder->voiceIgnoredUntil.size(), 1u);
    m_coordinator->cancel();
}

TEST_F(DictationCoordinatorTest, DictatedRunInsertsAndReturnsToIdleAfterTheDelay) {
    m_settings.dictationModel = DictationModelKind::parakeetV3;
    m_settings.restoreClipboard = false;
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    takeTrace();
    m_coordinator->stopAndCommit();
    EXPECT_THAT(takeTrace(), ElementsAre("phase:transcribing"));
    EXPECT_THAT(m_transcriber->requests, IsEmpty()); // the pipeline starts on a later turn
    m_queue.runPending();
    ASSERT_EQ(m_transcriber->requests.size(), 1u);
    const auto recording = m_transcriber->files.front();
    EXPECT_TRUE(std::filesystem::exists(recording));

    m_clock.advance(0.42); // recognition time
    transcribe(std::string("  Hello world.\n"));
    // The cleaned transcript, then the action's result: for dictation the same text again.
    EXPECT_THAT(takeTrace(),
                ElementsAre("transcript:Hello world.", "transcript:Hello world.", "phase:inserting",
                            "history:Hello world.->Hello world.", "inserted:Hello world."));
    EXPECT_FALSE(std::filesystem::exists(recording)); // gone once handed to insertion
    EXPECT_EQ(m_inserter->targets.back().name, "Editor");
    EXPECT_FALSE(m_inserter->restoreClipboardFlags.back());
    EXPECT_THAT(m_log.calls, ::testing::Contains("transcriber.transcribe parakeetV3"));

    ASSERT_EQ(m_history.size(), 1u);
    const auto& [entry, metrics] = m_history.front();
    EXPECT_EQ(entry.action, ShortcutAction::dictate());
    EXPECT_EQ(entry.targetAppName, "Editor");
    EXPECT_EQ(entry.targetDesktopId, "org.example.Editor");
    EXPECT_EQ(entry.dictationModel, DictationModelKind::parakeetV3);
    EXPECT_FALSE(entry.textActionProvider);
    EXPECT_FALSE(entry.textActionRoute);
    EXPECT_EQ(entry.inputSource, TextInputSource::dictation);
    EXPECT_EQ(metrics,
              (DictationPerformanceMetrics{420, std::nullopt, TextInputSource::dictation}));
    EXPECT_FALSE(m_coordinator->hasPipelineTask());

    m_queue.advance(0.349);
    EXPECT_THAT(takeTrace(), IsEmpty());
    m_queue.advance(0.001);
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle"));
}

// The samples the recorder made while recording go to the recogniser with the file, and the
// pipeline holds on to none of them once they are handed on.
TEST_F(DictationCoordinatorTest, HandsTheRecordersSpeechSamplesToTheTranscriber) {
    const auto samples =
        std::make_shared<const std::vector<float>>(std::vector<float>{0.5f, -0.5f});
    m_recorder->speechSamples = samples;
    recordAndStop();
    ASSERT_EQ(m_transcriber->samples.size(), 1u);
    EXPECT_EQ(m_transcriber->samples.front(), samples);
    m_transcriber->samples.clear();
    EXPECT_EQ(samples.use_count(), 1);
    transcribe(std::string("Hello"));

    // A recorder without samples leaves the file to be read.
    recordAndStop();
    ASSERT_EQ(m_transcriber->samples.size(), 1u);
    EXPECT_FALSE(m_transcriber->samples.front());
    transcribe(std::string("Hello"));
}

// The stored spacing setting is what the inserter is asked to apply, run after run.
TEST_F(DictationCoordinatorTest, TheSpacingSettingReachesTheInserter) {
    for (const bool spacing : {true, false, true}) {
        m_settings.addSpacingAroundDictatedText = spacing;
        recordAndStop(ShortcutAction::dictate());
        transcribe(std::string("More words"));
        ASSERT_FALSE(m_inserter->addSpacingFlags.empty());
        EXPECT_EQ(m_inserter->addSpacingFlags.back(), spacing);
        m_queue.advance(0.35);
    }
    EXPECT_EQ(m_inserter->addSpacingFlags, (std::vector<bool>{true, false, true}));
}

TEST_F(DictationCoordinatorTest, TranslatedRunReportsTheActionAndItsResult) {
    recordAndStop(kTranslate);
    takeTrace();
    transcribe(std::string("Good morning"));
    EXPECT_THAT(takeTrace(), ElementsAre("transcript:Good morning", "phase:processingAction"));
    EXPECT_THAT(m_log.calls, ::testing::Contains("textActions.process translate Good morning"));

    answerTextAction(backendResult("Guten Morgen"));
    EXPECT_THAT(takeTrace(),
                ElementsAre("transcript:Guten Morgen", "phase:inserting",
                            "history:Good morning->Guten Morgen", "inserted:Guten Morgen"));
    const auto& [entry, metrics] = m_history.front();
    EXPECT_EQ(entry.textActionProvider, TextActionProvider::groq);
    EXPECT_EQ(entry.textActionRoute, TextActionRoute::backend);
    EXPECT_EQ(metrics.actionDurationMilliseconds, 840);
    m_queue.advance(0.35);
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle"));
}

TEST_F(DictationCoordinatorTest, FailedTextActionInsertsTheDictatedTextAndThenFails) {
    recordAndStop(kTranslate);
    transcribe(std::string("Good morning"));
    takeTrace();
    answerTextAction(
        TextActionFailure(TextActionError::networkUnavailable(TextActionProvider::openAI)));
    EXPECT_THAT(takeTrace(),
                ElementsAre("transcript:Good morning", "phase:inserting",
                            "history:Good morning->Good morning", "inserted:Good morning"));
    const auto& [entry, metrics] = m_history.front();
    EXPECT_FALSE(entry.textActionProvider);
    EXPECT_FALSE(entry.textActionRoute);
    EXPECT_FALSE(metrics.actionDurationMilliseconds);
    expectRecordingsGone();

    m_queue.advance(0.35);
    const auto message = L10n::localizedString("error.noInternetInsertedOriginal");
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:failed:" + message));
    EXPECT_EQ(m_phases.back().failureKind(), DictationFailureKind::networkUnavailable);
    EXPECT_TRUE(m_phases.back().analyticsOriginalInserted());
}

// The run ends once its paste's outcome is known, never before the completion delay: in idle
// when the target read the text (at once or late), and in a failure saying where the text is
// when the paste did not go in, never in idle first. A keyboard held by another program and a
// target that did not take the text are handled ends (neutral); a chord that could not be
// posted is an error.
TEST_F(DictationCoordinatorTest, TheRunEndsOnceThePastesOutcomeIsKnown) {
    struct Case {
        const char* name;
        std::optional<InsertionFailure> outcome;
        double reportedAfter; // seconds after the insertion
        double endsAfter;
        std::string message; // none: idle
        bool neutral;
    };
    const double minimum = DictationCoordinator::kInsertionCompletionDelay;
    const Case cases[] = {
        {"read at once", std::nullopt, 0.17, minimum, "", false},
        {"read late", std::nullopt, 3.0, 3.0, "", false},
        {"not posted at once", InsertionFailure::pasteNotPosted, 0.16, minimum,
         "error.pasteFailedTextOnClipboard", false},
        {"not posted late", InsertionFailure::pasteNotPosted, 0.5, 0.5,
         "error.pasteFailedTextOnClipboard", false},
        {"keyboard held", InsertionFailure::keyboardHeld, 0.66, 0.66,
         "error.pasteBlockedKeyboardHeld", true},
        {"not read", InsertionFailure::pasteNotRead, 4.16, 4.16, "error.pasteNotRead", true},
        {"screen locked at the paste", InsertionFailure::screenLocked, 0.16, minimum,
         "error.screenLockedTextInHistory", true},
        {"clipboard refused", InsertionFailure::clipboardRefused, 0.005, minimum,
         "error.pasteFailedClipboardRefused", false},
    };
    m_inserter->answerOutcomeLater = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recordAndStop(ShortcutAction::dictate());
        transcribe(std::string("Hello"));
        takeTrace();
        ASSERT_FALSE(m_inserter->outcomes.empty());
        auto report = m_inserter->outcomes.back();
        m_queue.advance(c.reportedAfter - 0.005);
        EXPECT_THAT(takeTrace(), IsEmpty()) << "ended before its paste's outcome was known";
        EXPECT_TRUE(m_coordinator->hasPendingInsertionCompletion());
        m_queue.advance(0.005);
        report(c.outcome);
        // Kept once the element the paste went into has been read, after the outcome.
        ASSERT_FALSE(m_trace.empty());
        EXPECT_EQ(m_trace.front(), "history:Hello->Hello");
        m_trace.erase(m_trace.begin());
        if (c.endsAfter > c.reportedAfter) {
            m_queue.advance(c.endsAfter - c.reportedAfter - 0.005);
            EXPECT_THAT(takeTrace(), IsEmpty()) << "ended before the completion delay";
        }
        m_queue.advance(0.01);
        const std::string phase = c.message.empty()
                                      ? std::string("phase:idle")
                                      : "phase:failed:" + L10n::localizedString(c.message);
        EXPECT_EQ(takeTrace(), (std::vector<std::string>{"level:0", "transcript:", phase}));
        EXPECT_FALSE(m_coordinator->hasPendingInsertionCompletion());
        EXPECT_EQ(m_phases.back().isNeutralFailure(), c.neutral);
        EXPECT_FALSE(m_phases.back().analyticsOriginalInserted());
        if (c.outcome) {
            EXPECT_EQ(m_phases.back().analyticsFailureCode(), "pipeline_failed");
        }
        // A second report changes nothing.
        report(InsertionFailure::pasteNotPosted);
        m_queue.advance(1);
        EXPECT_THAT(takeTrace(), IsEmpty());
    }
}

// Words dictated into a field that hides its text (a password) are not kept in History; every
// other run keeps its entry, whether its paste succeeds or not, and also when the field is
// known only after a newer run has begun.
TEST_F(DictationCoordinatorTest, APasswordFieldsWordsAreNotKeptInHistory) {
    enum class Paste { posted, notPosted, keyboardHeld };
    struct Case {
        const char* name;
        bool hidesText;
        Paste paste;
        bool fieldKnownAfterANewRun;
        std::size_t entries;
    };
    const Case cases[] = {
        {"plain field", false, Paste::posted, false, 1},
        {"password field", true, Paste::posted, false, 0},
        {"paste not posted", false, Paste::notPosted, false, 1},
        {"keyboard held by a menu of ours", false, Paste::keyboardHeld, false, 1},
        {"field known after a new run began", false, Paste::posted, true, 1},
        {"password known after a new run began", true, Paste::posted, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_history.clear();
        m_inserter->hidesText = c.hidesText;
        m_inserter->answerOutcomeLater = c.paste != Paste::posted;
        m_inserter->answerFieldLater = c.fieldKnownAfterANewRun;
        m_inserter->fieldAnswers.clear();
        recordAndStop();
        transcribe(std::string("hunter two"));
        if (c.paste == Paste::notPosted)
            m_inserter->pasteFailures.back()();
        if (c.paste == Paste::keyboardHeld)
            m_inserter->keyboardHeldFailures.back()();
        if (c.fieldKnownAfterANewRun) {
            m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
            ASSERT_EQ(m_inserter->fieldAnswers.size(), 1u);
            m_inserter->fieldAnswers.back()(FakeInserter::reading(c.hidesText));
            m_coordinator->cancel();
        }
        m_queue.advance(1);
        EXPECT_EQ(m_history.size(), c.entries);
    }
}

// A field found to hide its text when the run started keeps the run's words out of History
// whichever way the run ends: a late key (the run then does not say its text is in History), a
// newer run, a failed paste or text action, or a field that no longer reads as hidden at the
// paste. The start's answer may come after the run has reached its end.
TEST_F(DictationCoordinatorTest, ARunStartedInAPasswordFieldIsKeptOutOfHistoryOnEveryPath) {
    enum class End { inserted, lateKey, superseded, pasteNotPosted, textActionFailed };
    struct Case {
        const char* name;
        End end;
        bool startFieldHides;
        bool answeredAfterTheEnd;
        std::size_t entries;
    };
    const Case cases[] = {
        {"inserted", End::inserted, true, false, 0},
        {"late key", End::lateKey, true, false, 0},
        {"late key, field known after the end", End::lateKey, true, true, 0},
        {"late key into a plain field", End::lateKey, false, true, 1},
        {"superseded by a newer run", End::superseded, true, false, 0},
        {"paste not posted", End::pasteNotPosted, true, false, 0},
        {"text action failed", End::textActionFailed, true, false, 0},
        {"plain field", End::inserted, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_history.clear();
        m_phases.clear();
        m_inserter->startFieldAnswers.clear();
        m_inserter->startFieldHidesText = c.startFieldHides;
        m_inserter->answerStartFieldLater = c.answeredAfterTheEnd;
        // At the paste the field reads as plain (the caret moved, or it cannot be read).
        m_inserter->hidesText = false;
        m_inserter->answerOutcomeLater = c.end == End::pasteNotPosted;
        const ShortcutAction action =
            c.end == End::textActionFailed ? kTranslate : ShortcutAction::dictate();
        m_coordinator->start(DictationTriggerMode::automatic, action);
        ASSERT_FALSE(m_inserter->fieldReads.empty());
        EXPECT_EQ(m_inserter->fieldReads.back().name, "Editor");
        if (c.end == End::lateKey)
            m_coordinator->stopAndKeepInHistory();
        else
            m_coordinator->stopAndCommit();
        m_queue.runPending();
        // The second report of the text comes right before its commit.
        if (c.end == End::superseded)
            m_coordinator->onTranscriptChange = [this,
                                                 reports = 0](const std::string& text) mutable {
                if (!text.empty() && ++reports == 2)
                    m_coordinator->cancel();
            };
        transcribe(std::string("hunter two"));
        if (c.end == End::textActionFailed)
            answerTextAction(
                TextActionFailure(TextActionError::networkUnavailable(TextActionProvider::openAI)));
        // The paste is told that the field hides its text, so that its copy is marked.
        if (c.end == End::inserted || c.end == End::pasteNotPosted ||
            c.end == End::textActionFailed) {
            ASSERT_FALSE(m_inserter->hiddenFieldFlags.empty());
            EXPECT_EQ(m_inserter->hiddenFieldFlags.back(), c.startFieldHides);
        }
        if (c.end == End::pasteNotPosted)
            m_inserter->pasteFailures.back()();
        installCallbacks(*m_coordinator);
        m_queue.advance(1);
        if (c.answeredAfterTheEnd) {
            ASSERT_EQ(m_inserter->startFieldAnswers.size(), 1u);
            m_inserter->startFieldAnswers.back()(FakeInserter::reading(c.startFieldHides));
            m_queue.advance(1);
        }
        EXPECT_EQ(m_history.size(), c.entries);
        if (c.end == End::lateKey) {
            ASSERT_FALSE(m_phases.empty());
            EXPECT_EQ(m_phases.back().failureKind(), c.startFieldHides
                                                         ? DictationFailureKind::hiddenTextWithheld
                                                         : DictationFailureKind::insertionWithheld);
            EXPECT_TRUE(m_phases.back().isNeutralFailure());
        }
        m_coordinator->cancel();
    }
}

// A field that does not answer (a busy or stopped program, the focus in another window) is
// unknown, never plain: it is read again at the release and at the end, every reading asks
// about the field the run began in (even once another window has the focus), and the entry
// is kept only once a reading has answered that the field does not hide its text. Answered
// only after the limit, or never, the entry is not kept. On every way a run ends.
TEST_F(DictationCoordinatorTest, AFieldThatAnswersLateDecidesHistoryOnEveryPath) {
    enum class End { inserted, lateKey, superseded, windowSwitched };
    enum class Answer { hiddenLater, plainLater, never, plainAtOnce };
    struct Case {
        const char* name;
        End end;
        Answer answer;
        std::size_t entries;
        const char* dropped; // the reason logged, or nothing
    };
    const Case cases[] = {
        {"inserted, hidden later", End::inserted, Answer::hiddenLater, 0, "reason=hiddenText"},
        {"inserted, plain later", End::inserted, Answer::plainLater, 1, nullptr},
        {"inserted, never", End::inserted, Answer::never, 0, "reason=fieldUnknown"},
        {"inserted, plain at once", End::inserted, Answer::plainAtOnce, 1, nullptr},
        {"late key, hidden later", End::lateKey, Answer::hiddenLater, 0, "reason=hiddenText"},
        {"late key, plain later", End::lateKey, Answer::plainLater, 1, nullptr},
        {"late key, never", End::lateKey, Answer::never, 0, "reason=fieldUnknown"},
        {"superseded, hidden later", End::superseded, Answer::hiddenLater, 0, "reason=hiddenText"},
        {"superseded, plain later", End::superseded, Answer::plainLater, 1, nullptr},
        {"superseded, never", End::superseded, Answer::never, 0, "reason=fieldUnknown"},
        {"window switched, hidden later", End::windowSwitched, Answer::hiddenLater, 0,
         "reason=hiddenText"},
        {"window switched, plain later", End::windowSwitched, Answer::plainLater, 1, nullptr},
        {"window switched, never", End::windowSwitched, Answer::never, 0, "reason=fieldUnknown"},
    };
    const AppInfo editor = m_targets->target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        m_history.clear();
        m_phases.clear();
        m_inserter->fieldReads.clear();
        m_inserter->startFieldAnswers.clear();
        m_inserter->answerStartFieldLater = c.answer != Answer::plainAtOnce;
        m_inserter->startFieldHidesText = false;
        // The paste's own short reading does not answer either.
        m_inserter->fieldUnanswered = c.answer != Answer::plainAtOnce;
        m_targets->target = editor;

        m_coordinator->start(DictationTriggerMode::automatic, ShortcutAction::dictate());
        answerFieldReadings(FieldReading::noAnswer); // the press
        if (c.end == End::windowSwitched)
            m_targets->target =
                AppInfo{"Browser", std::string("org.example.Browser"), std::nullopt, 5151, 88};
        if (c.end == End::lateKey)
            m_coordinator->stopAndKeepInHistory();
        else
            m_coordinator->stopAndCommit();
        m_queue.runPending();
        answerFieldReadings(FieldReading::noAnswer); // the release
        if (c.end == End::superseded)
            m_coordinator->onTranscriptChange = [this,
                                                 reports = 0](const std::string& text) mutable {
                if (!text.empty() && ++reports == 2)
                    m_coordinator->cancel();
            };
        transcribe(std::string("hunter two"));
        installCallbacks(*m_coordinator);
        // Nothing is kept before the field has answered.
        EXPECT_EQ(m_history.size(), c.answer == Answer::plainAtOnce ? 1u : 0u);

        switch (c.answer) {
        case Answer::hiddenLater:
            answerFieldReadings(FieldReading::noAnswer); // the end
            m_queue.advance(DictationCoordinator::kFieldReadInterval);
            answerFieldReadings(FieldReading::hidesText);
            break;
        case Answer::plainLater:
            m_queue.advance(DictationCoordinator::kFieldReadInterval);
            answerFieldReadings(FieldReading::plain);
            break;
        case Answer::never:
            for (double waited = 0; waited <= DictationCoordinator::kFieldAnswerLimit + 1;
                 waited += DictationCoordinator::kFieldReadInterval) {
                answerFieldReadings(FieldReading::noAnswer);
                m_queue.advance(DictationCoordinator::kFieldReadInterval);
            }
            // Given up: nothing reads the field any more.
            EXPECT_THAT(m_inserter->startFieldAnswers, IsEmpty());
            break;
        case Answer::plainAtOnce:
            break;
        }
        m_queue.advance(DictationCoordinator::kFieldAnswerLimit + 1);

        EXPECT_EQ(m_history.size(), c.entries);
        if (c.dropped)
            EXPECT_TRUE(test::loggedAnywhere(std::string("history entry dropped runID=")) &&
                        test::loggedAnywhere(c.dropped));
        else
            EXPECT_FALSE(test::loggedAnywhere("history entry dropped"));
        // Read again only while it had not answered (and once after the paste, the element it
        // went into), and always the field the run began in.
        if (c.answer == Answer::plainAtOnce)
            EXPECT_EQ(m_inserter->fieldReads.size(), 2u);
        else
            EXPECT_GE(m_inserter->fieldReads.size(), 3u);
        for (const AppInfo& read : m_inserter->fieldReads) {
            EXPECT_EQ(read.pid, editor.pid);
            EXPECT_EQ(read.window, editor.window);
        }
        if (c.end == End::lateKey) {
            // The run's end does not say "Kept in History" unless it was kept.
            ASSERT_FALSE(m_phases.empty());
            EXPECT_EQ(m_phases.back().failureKind() == DictationFailureKind::insertionWithheld,
                      c.entries == 1);
            EXPECT_TRUE(m_phases.back().isNeutralFailure());
        }
        m_coordinator->cancel();
        m_queue.runAll();
    }
}

// The program was busy at the press, so the start's reading did not answer, and the user ended
// the run with a key or a click that moves the focus within the window (Tab, Enter, a click on
// "Sign in"): a later reading finds the button or the next field and answers plain. A reading
// counts for the run only when it is of the run's own element (the first one a reading named
// before any key or click of the user's: the program may name its focused element and then not
// answer about it) or when it came before that input; when none such answered, nothing is
// kept. Without a count of the user's input, every reading counts.
TEST_F(DictationCoordinatorTest, OnlyAReadingOfTheRunsOwnFieldOrOneBeforeTheInputCounts) {
    enum class End { pasted, lateKey };
    const std::string password = ":1.7 /org/a11y/atspi/accessible/12";
    const std::string signIn = ":1.7 /org/a11y/atspi/accessible/13";
    struct Case {
        const char* name;
        End end;
        std::string namedAtStart;  // the element the unanswered start named, if any
        bool plainBeforeTheInput;  // the release's reading answered plain before the input
        bool inputCounted;         // the user's presses are counted
        std::string answeredAfter; // the element the readings after the input answer of
        std::size_t entries;
    };
    const Case cases[] = {
        {"Tab, the paste reads the next element", End::pasted, "", false, true, signIn, 0},
        {"Tab as the late key, the next reading finds a button", End::lateKey, "", false, true,
         signIn, 0},
        {"a click, the readings after it find the button", End::pasted, password, false, true,
         signIn, 0},
        {"a click, the field named at the start answers", End::pasted, password, false, true,
         password, 1},
        {"a late key, the field named at the start answers", End::lateKey, password, false, true,
         password, 1},
        {"answered before the input", End::pasted, "", true, true, signIn, 1},
        {"the user's presses are not counted", End::pasted, "", false, false, signIn, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        m_history.clear();
        m_inserter->startFieldAnswers.clear();
        m_inserter->answerStartFieldLater = true;
        m_inserter->inputCount = c.inputCounted ? std::optional<std::uint64_t>(40) : std::nullopt;
        m_inserter->pasteElement = c.answeredAfter;

        m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        answerFieldReadings(FieldReadout(FieldReading::noAnswer, c.namedAtStart)); // the press
        if (c.end == End::pasted) {
            m_coordinator->stopAndCommit(); // the silence stop
            m_queue.runPending();
            answerFieldReadings(c.plainBeforeTheInput ? FieldReadout(FieldReading::plain, password)
                                                      : FieldReadout(FieldReading::noAnswer));
        }
        if (c.inputCounted)
            m_inserter->inputCount = 41; // Tab, or the click on "Sign in"
        if (c.end == End::lateKey) {
            m_coordinator->stopAndKeepInHistory();
            m_queue.runPending();
        }
        transcribe(std::string("hunter two"));
        // Every reading from now on finds the element the focus is on now.
        for (double waited = 0; waited <= DictationCoordinator::kFieldAnswerLimit + 1;
             waited += DictationCoordinator::kFieldReadInterval) {
            answerFieldReadings(FieldReadout(FieldReading::plain, c.answeredAfter));
            m_queue.advance(DictationCoordinator::kFieldReadInterval);
        }
        EXPECT_EQ(m_history.size(), c.entries);
        EXPECT_EQ(test::loggedAnywhere("history entry dropped"), c.entries == 0);
        m_coordinator->cancel();
        m_queue.runAll();
    }
}

// A paste that failed while the field had not answered says where the text is without naming
// History: whether it will be kept there is not known yet.
TEST_F(DictationCoordinatorTest, AFailedPasteNamesHistoryOnlyForAnEntryAlreadyKept) {
    struct Case {
        const char* name;
        bool answered;
        const char* message;
    };
    const Case cases[] = {
        {"field answered plain", true, "error.pasteBlockedKeyboardHeld"},
        {"field not answered", false, "error.pasteBlockedKeyboardHeldClipboardOnly"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_history.clear();
        m_inserter->startFieldAnswers.clear();
        m_inserter->answerStartFieldLater = !c.answered;
        m_inserter->fieldUnanswered = !c.answered;
        m_inserter->answerOutcomeLater = true;
        recordAndStop();
        for (auto& answer : std::exchange(m_inserter->startFieldAnswers, {}))
            answer(FieldReading::noAnswer);
        transcribe(std::string("hunter two"));
        takeTrace();
        m_inserter->failureReports.back()(InsertionFailure::keyboardHeld);
        m_queue.advance(1);
        Trace expected{"level:0",
                       "transcript:", "phase:failed:" + L10n::localizedString(c.message)};
        if (c.answered) // kept at the outcome, once the pasted element was read
            expected.insert(expected.begin(), "history:hunter two->hunter two");
        EXPECT_EQ(takeTrace(), expected);
        EXPECT_EQ(m_history.size(), c.answered ? 1u : 0u);
        m_coordinator->cancel();
        m_queue.runAll();
    }
}

// A menu of ours that kept the keyboard from the target ends the run saying so, and where the
// text is.
TEST_F(DictationCoordinatorTest, AMenuOfOursThatKeptTheKeyboardEndsTheRunSayingSo) {
    m_inserter->answerOutcomeLater = true;
    recordAndStop();
    transcribe(std::string("Hello"));
    takeTrace();
    m_queue.advance(0.3);
    m_inserter->keyboardHeldFailures.back()();
    m_queue.advance(1);
    const auto message = L10n::localizedString("error.pasteBlockedByTavrenWindow");
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"history:Hello->Hello", "level:0",
                                                     "transcript:", "phase:failed:" + message}));
    ASSERT_EQ(m_history.size(), 1u);
}

// A keyboard held at the paste, by a menu of ours or by another program's grab (a tray menu its
// host draws), a target that did not take the text in time, or a clipboard another program
// kept taking over, ends the run saying so and where the text is: History only when it was
// kept. Handled ends, shown as neutral.
TEST_F(DictationCoordinatorTest, AHeldKeyboardEndsTheRunSayingWhereTheTextIs) {
    struct Case {
        InsertionFailure failure;
        bool hidesText;
        const char* message;
    };
    const Case cases[] = {
        {InsertionFailure::keyboardHeldByTavren, false, "error.pasteBlockedByTavrenWindow"},
        {InsertionFailure::keyboardHeldByTavren, true,
         "error.pasteBlockedByTavrenWindowClipboardOnly"},
        {InsertionFailure::keyboardHeld, false, "error.pasteBlockedKeyboardHeld"},
        {InsertionFailure::keyboardHeld, true, "error.pasteBlockedKeyboardHeldClipboardOnly"},
        {InsertionFailure::pasteNotRead, false, "error.pasteNotRead"},
        {InsertionFailure::pasteNotRead, true, "error.pasteNotReadClipboardOnly"},
        {InsertionFailure::clipboardTakenOver, false, "error.pasteClipboardTakenOver"},
        {InsertionFailure::clipboardTakenOver, true, "error.pasteClipboardTakenOverNotInHistory"},
    };
    m_inserter->answerOutcomeLater = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        m_history.clear();
        LogRing::shared().clear();
        m_inserter->hidesText = c.hidesText;
        recordAndStop();
        transcribe(std::string("Hello"));
        takeTrace();
        m_inserter->failureReports.back()(c.failure);
        m_queue.advance(1);
        Trace expected{"level:0",
                       "transcript:", "phase:failed:" + L10n::localizedString(c.message)};
        if (!c.hidesText) // kept at the outcome, once the pasted element was read
            expected.insert(expected.begin(), "history:Hello->Hello");
        EXPECT_EQ(takeTrace(), expected);
        EXPECT_EQ(m_history.size(), c.hidesText ? 0u : 1u);
        EXPECT_EQ(m_phases.back().failureKind(), DictationFailureKind::pasteNotInserted);
        EXPECT_TRUE(m_phases.back().isNeutralFailure());
        // Handled, so no error line reaches stderr.
        for (const LogRecord& record : LogRing::shared().all())
            EXPECT_LT(record.level, LogLevel::Error) << record.category << ": " << record.message;
    }
}

// The user's clipboard can be saved while they speak: the inserter hears of each recording
// start, with the setting that says whether the clipboard is to be restored at all.
TEST_F(DictationCoordinatorTest, TheInserterPreparesWhenTheRecordingStarts) {
    for (const bool restore : {true, false}) {
        m_settings.restoreClipboard = restore;
        m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        ASSERT_FALSE(m_inserter->prepared.empty());
        EXPECT_EQ(m_inserter->prepared.back(), restore);
        m_coordinator->cancel();
    }
    EXPECT_EQ(m_inserter->prepared.size(), 2u);
}

TEST_F(DictationCoordinatorTest, ALatePasteFailureOfAnEarlierRunShowsNothing) {
    m_inserter->answerOutcomeLater = true;
    recordAndStop(ShortcutAction::dictate());
    transcribe(std::string("Hello"));
    auto fail = m_inserter->pasteFailures.back();
    m_queue.advance(1);
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    takeTrace();
    fail();
    // Its History entry, decided now that its paste has ended; nothing of its phase.
    EXPECT_THAT(takeTrace(), ElementsAre("history:Hello->Hello"));
}

// Quietly: nothing went wrong, so nothing is logged as an error (the running app shows errors
// on stderr).
TEST_F(DictationCoordinatorTest, EmptyTranscriptionsEndInIdleWithoutInsertion) {
    LogRing::shared().clear();
    for (const char* raw : {"", "   \n", "[BLANK_AUDIO]", " [blank_audio] ", "...", "?!",
                            "[BLANK_AUDIO] ... \U0001F600"}) {
        SCOPED_TRACE(raw);
        recordAndStop(kTranslate);
        takeTrace();
        transcribe(std::string(raw));
        EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle"));
    }
    EXPECT_THAT(m_textActions->requests, IsEmpty());
    EXPECT_THAT(m_inserter->targets, IsEmpty());
    EXPECT_THAT(m_history, IsEmpty());
    for (const LogRecord& record : LogRing::shared().all())
        EXPECT_LT(record.level, LogLevel::Error) << record.category << ": " << record.message;
}

TEST_F(DictationCoordinatorTest, TranscriptionFailureShowsItsDescription) {
    recordAndStop();
    takeTrace();
    transcribe(toError(DictationError::noBundledModel));
    const auto description = L10n::localizedString("dictationError.noBundledModel");
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "phase:failed:" + description));
    EXPECT_EQ(m_phases.back().failureKind(), DictationFailureKind::dictationModelMissing);
    EXPECT_EQ(m_phases.back().analyticsFailureStage(), "transcription");
    EXPECT_THAT(m_inserter->targets, IsEmpty());
    expectRecordingsGone();
}

// Cancel at each step: idle at once, and whatever the abandoned step delivers later changes
// nothing.
TEST_F(DictationCoordinatorTest, CancelAtEachStep) {
    enum class Step {
        listening,
        beforePipeline,
        transcribing,
        lateTranscriptionError,
        textAction,
        inserting
    };
    for (auto step : {Step::listening, Step::beforePipeline, Step::transcribing,
                      Step::lateTranscriptionError, Step::textAction, Step::inserting}) {
        SCOPED_TRACE(static_cast<int>(step));
        m_transcriber->requests.clear();
        m_textActions->requests.clear();
        const auto insertions = m_inserter->targets.size();
        const auto entries = m_history.size();

        m_coordinator->start(DictationTriggerMode::toggle, kTranslate);
        if (step != Step::listening) {
            m_coordinator->stopAndCommit();
            if (step != Step::beforePipeline)
                m_queue.runPending();
            if (step == Step::textAction || step == Step::inserting)
                transcribe(std::string("Good morning"));
            if (step == Step::inserting)
                answerTextAction(backendResult("Guten Morgen"));
        }
        takeTrace();
        m_coordinator->cancel();
        EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle"));
        EXPECT_FALSE(m_coordinator->hasPipelineTask());
        EXPECT_FALSE(m_coordinator->hasPendingInsertionCompletion());

        // The work in flight sees its stop and answers late.
        if (!m_transcriber->requests.empty() && step != Step::textAction &&
            step != Step::inserting) {
            EXPECT_TRUE(m_transcriber->requests.back().stop.stop_requested());
            transcribe(step == Step::lateTranscriptionError
                           ? Result<std::string>(toError(DictationError::noBundledModel))
                           : Result<std::string>(std::string("too late")));
        }
        if (step == Step::textAction) {
            EXPECT_TRUE(m_textActions->requests.back().stop.stop_requested());
            answerTextAction(backendResult("Guten Morgen"));
        }
        m_queue.runAll();
        EXPECT_THAT(takeTrace(), IsEmpty());
        EXPECT_EQ(m_inserter->targets.size(), insertions + (step == Step::inserting ? 1 : 0));
        EXPECT_EQ(m_history.size(), entries + (step == Step::inserting ? 1 : 0));
        expectRecordingsGone();
    }
}

TEST_F(DictationCoordinatorTest, StartWhileInsertingDropsThePreviousRunsEnd) {
    recordAndStop();
    transcribe(std::string("First"));
    takeTrace();
    m_queue.advance(0.2);
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    EXPECT_THAT(takeTrace(),
                ElementsAre("target:Editor", "transcript:", "level:0", "phase:listening"));
    m_queue.advance(1.0);
    EXPECT_THAT(takeTrace(), IsEmpty());
}

TEST_F(DictationCoordinatorTest, StopWhenNotRecordingChangesNothing) {
    m_coordinator->stopAndCommit();
    recordAndStop();
    takeTrace();
    m_coordinator->stopAndCommit(); // second stop
    m_coordinator->cancel();
    takeTrace();
    m_coordinator->stopAndCommit(); // stop after cancel
    m_queue.runAll();
    EXPECT_THAT(takeTrace(), IsEmpty());
    EXPECT_EQ(m_transcriber->requests.size(), 1u);
}

TEST_F(DictationCoordinatorTest, CancelWithNothingRunningReportsIdleAgain) {
    m_coordinator->cancel();
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle"));
}

TEST_F(DictationCoordinatorTest, RunIdChangesOnlyWhenARunStartsOrIsCancelled) {
    const auto initial = m_coordinator->activeRunID();
    m_coordinator->stopAndCommit();
    EXPECT_EQ(m_coordinator->activeRunID(), initial);
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    const auto started = m_coordinator->activeRunID();
    EXPECT_NE(started, initial);
    m_coordinator->stopAndCommit();
    m_queue.runPending();
    transcribe(std::string("Hi"));
    m_queue.runAll();
    EXPECT_EQ(m_coordinator->activeRunID(), started);
    m_coordinator->cancel();
    EXPECT_NE(m_coordinator->activeRunID(), started);
}

TEST_F(DictationCoordinatorTest, RunsWithoutCallbacks) {
    DictationCoordinator& coordinator = *m_coordinator;
    coordinator.onPhaseChange = nullptr;
    coordinator.onTargetChange = nullptr;
    coordinator.onTranscriptChange = nullptr;
    coordinator.onAudioLevelChange = nullptr;
    coordinator.onHistoryEntry = nullptr;
    coordinator.onFinishInsertion = nullptr;
    recordAndStop(kTranslate);
    transcribe(std::string("Hi"));
    answerTextAction(backendResult("Hallo"));
    m_queue.runAll();
    EXPECT_EQ(m_inserter->targets.size(), 1u);
    EXPECT_THAT(m_trace, IsEmpty());
}

TEST_F(DictationCoordinatorTest, GoingAwayMidPipelineStillDeletesTheRecording) {
    recordAndStop();
    takeTrace();
    const auto recording = m_transcriber->files.front();
    {
        auto pending = m_transcriber->requests.back(); // the worker still holds the request
        m_coordinator.reset();
        EXPECT_TRUE(pending.stop.stop_requested());
        pending.answer(std::string("Hello")); // and answers after the coordinator is gone
        m_queue.runAll();
    }
    EXPECT_FALSE(std::filesystem::exists(recording));
    EXPECT_THAT(m_trace, IsEmpty());
}

TEST_F(DictationCoordinatorTest, UnloadReachesTheTranscriber) {
    m_coordinator->unloadDictationModel(DictationModelKind::parakeetV3);
    EXPECT_THAT(m_log.calls, ElementsAre("transcriber.unload parakeetV3"));
}

// Selected-text runs.

TEST_F(DictationCoordinatorTest, SelectedTextIsReplacedByTheActionsResult) {
    const AppInfo browser{"Browser", std::string("org.example.Browser"), std::nullopt, 99, 5};
    m_coordinator->transformSelectedText({"Good morning", browser}, kTranslate);
    EXPECT_THAT(takeTrace(), ElementsAre("target:Browser", "transcript:Good morning", "level:0",
                                         "phase:processingAction"));
    EXPECT_THAT(m_log.calls, ElementsAre("effects.actionSound"));
    m_queue.runPending();
    EXPECT_THAT(takeTrace(), ElementsAre("phase:processingAction"));

    answerTextAction(backendResult("Good morning")); // the same text is still pasted and kept
    EXPECT_THAT(takeTrace(),
                ElementsAre("transcript:Good morning", "phase:inserting",
                            "history:Good morning->Good morning", "inserted:Good morning"));
    EXPECT_EQ(m_inserter->targets.back().name, "Browser");
    const auto& [entry, metrics] = m_history.front();
    EXPECT_EQ(entry.inputSource, TextInputSource::selectedText);
    EXPECT_EQ(entry.targetDesktopId, "org.example.Browser");
    EXPECT_FALSE(entry.dictationModel);
    EXPECT_EQ(entry.textActionProvider, TextActionProvider::groq);
    EXPECT_EQ(metrics,
              (DictationPerformanceMetrics{std::nullopt, 840, TextInputSource::selectedText}));
    m_queue.advance(0.35);
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle"));
    EXPECT_THAT(m_recordings, IsEmpty());
}

TEST_F(DictationCoordinatorTest, FailedSelectedTextActionLeavesTheSelectionAlone) {
    m_coordinator->transformSelectedText({"Good morning", m_targets->target}, kTranslate);
    m_queue.runPending();
    takeTrace();
    answerTextAction(
        TextActionFailure(TextActionError::networkUnavailable(TextActionProvider::openAI)));
    const auto message = L10n::localizedString("error.noInternetNoChange");
    EXPECT_THAT(takeTrace(), ElementsAre("transcript:Good morning", "phase:failed:" + message));
    EXPECT_FALSE(m_phases.back().analyticsOriginalInserted());
    m_queue.runAll();
    EXPECT_THAT(takeTrace(), IsEmpty());
    EXPECT_THAT(m_inserter->targets, IsEmpty());
    EXPECT_THAT(m_history, IsEmpty());
}

TEST_F(DictationCoordinatorTest, SelectedTextWithDictatePastesItBackWithoutARequest) {
    m_coordinator->transformSelectedText({"as is", m_targets->target}, ShortcutAction::dictate());
    takeTrace();
    m_queue.runPending();
    EXPECT_THAT(takeTrace(), ElementsAre("transcript:as is", "phase:inserting",
                                         "history:as is->as is", "inserted:as is"));
    EXPECT_THAT(m_textActions->requests, IsEmpty());
}

TEST_F(DictationCoordinatorTest, SelectedTextRunSupersedesAndIsSuperseded) {
    // Started while a dictated run is inserting: that run's idle never comes.
    recordAndStop();
    transcribe(std::string("First"));
    m_coordinator->transformSelectedText({"Second", m_targets->target}, kTranslate);
    m_queue.runPending();
    takeTrace();
    m_queue.advance(0.35);
    EXPECT_THAT(takeTrace(), IsEmpty());

    // Cancelled while its action runs: idle at once, and the late result goes nowhere.
    m_coordinator->cancel();
    EXPECT_THAT(takeTrace(), ElementsAre("level:0", "transcript:", "phase:idle"));
    EXPECT_TRUE(m_textActions->requests.back().stop.stop_requested());
    answerTextAction(backendResult("Zweite"));
    m_queue.runAll();
    EXPECT_THAT(takeTrace(), IsEmpty());
    EXPECT_EQ(m_inserter->targets.size(), 1u);
}

// The coordinator over the real recorder, whose stream a worker opens (here run by hand), with
// a sound server that has not answered by the release: nothing was recorded, and the run ends
// in the microphone's failure, the one a longer hold gets when the opening fails while the key is
// still down; never quietly, and never waiting for the server on the main thread.
class CoordinatorOverTheRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_backend.setSources({{"builtin_mic", "Built-in Microphone", 1, 1, 1024, true}});
        m_backend.setDefaultSource("builtin_mic");
        DictationCollaborators parts;
        parts.recorder =
            std::make_unique<LocalRecorderAdapter>(std::make_unique<LocalAudioRecorder>(
                m_backend, m_devices, m_queue, m_clock, m_dir.path().toStdString(), &m_opener));
        auto transcriber = std::make_unique<FakeTranscriber>(m_log);
        m_transcriber = transcriber.get();
        parts.transcriber = std::move(transcriber);
        parts.textActions = std::make_unique<FakeTextActions>(m_log);
        parts.inserter = std::make_unique<FakeInserter>(m_log);
        parts.effects = std::make_unique<FakeEffects>(m_log);
        parts.targetLookup = std::make_unique<FakeTargetLookup>();
        m_coordinator = std::make_unique<DictationCoordinator>([] { return AppSettings(); },
                                                               std::move(parts), m_queue, m_clock);
        m_coordinator->onPhaseChange = [this](const DictationPhase& phase) {
            m_phases.push_back(phase);
        };
    }

    void TearDown() override {
        m_coordinator.reset();
        m_opener.runAll();
        m_queue.runAll();
        EXPECT_TRUE(std::filesystem::is_empty(m_dir.path().toStdString()));
        EXPECT_FALSE(m_backend.isCapturing());
    }

    // What a hold gets when the opening fails while its key is still down.
    DictationPhase failureWhileHeld() {
        m_backend.setReachable(false);
        m_coordinator->start(DictationTriggerMode::hold, ShortcutAction::dictate());
        m_opener.runPending();
        m_queue.runPending();
        m_backend.setReachable(true);
        return m_phases.back();
    }

    QTemporaryDir m_dir;
    ManualClock m_clock;
    ManualScheduler m_queue{m_clock};
    ManualScheduler m_opener{m_clock};
    FakeAudioBackend m_backend;
    AudioInputDeviceCenter m_devices{m_backend};
    test::CallLog m_log;
    FakeTranscriber* m_transcriber = nullptr;
    std::unique_ptr<DictationCoordinator> m_coordinator;
    std::vector<DictationPhase> m_phases;
};

TEST_F(CoordinatorOverTheRecorderTest, AReleaseBeforeTheMicrophoneOpenedIsItsFailure) {
    const DictationPhase held = failureWhileHeld();
    ASSERT_TRUE(held.isFailed());
    ASSERT_EQ(held.failureKind(), DictationFailureKind::microphoneUnavailable);

    // The server answers nothing before the release, or only after it.
    for (const bool answersLater : {false, true}) {
        SCOPED_TRACE(answersLater ? "the server answers after the release" : "it never answers");
        m_phases.clear();
        m_coordinator->start(DictationTriggerMode::hold, ShortcutAction::dictate());
        m_queue.runPending();
        m_coordinator->stopAndCommit();
        ASSERT_FALSE(m_phases.empty());
        EXPECT_EQ(m_phases.back(), held);
        EXPECT_EQ(m_phases.back().failureKind(), held.failureKind());
        EXPECT_FALSE(m_coordinator->isRecording());
        if (answersLater)
            m_opener.runPending();
        m_queue.runAll();
        // Told once; nothing to transcribe.
        EXPECT_EQ(std::count_if(m_phases.begin(), m_phases.end(),
                                [](const DictationPhase& phase) { return phase.isFailed(); }),
                  1);
        EXPECT_TRUE(m_transcriber->requests.empty());
    }
}

// The sound server stops delivering while the key is held (SIGSTOP, a Bluetooth microphone that
// dropped out): within the stall limit, not at the release, the recording ends with what came
// before, which is transcribed and pasted, and the run ends saying the microphone stopped. The
// release that follows changes nothing.
TEST_F(CoordinatorOverTheRecorderTest, AMicrophoneThatStopsDuringAHoldIsToldAndItsWordsKept) {
    m_coordinator->start(DictationTriggerMode::hold, ShortcutAction::dictate());
    m_opener.runPending();
    m_queue.runPending();
    for (int i = 0; i < 8; ++i) {
        m_clock.advance(1.0 / 32);
        ASSERT_TRUE(m_backend.pushFrames(std::vector<float>(32, 0.5f)));
        m_queue.runPending();
    }
    m_backend.stallCapture();
    m_queue.advance(LocalAudioRecorder::kStallLimit - 0.01);
    EXPECT_TRUE(m_coordinator->isRecording());
    m_queue.advance(0.01);
    EXPECT_FALSE(m_coordinator->isRecording());
    EXPECT_FALSE(m_backend.isCapturing()) << "the stalled stream is closed";
    m_queue.runPending();
    ASSERT_EQ(m_transcriber->requests.size(), 1u);
    EXPECT_TRUE(test::loggedAnywhere("recording ended: the microphone stopped runID="));

    m_coordinator->stopAndCommit(); // the key's release
    m_transcriber->requests.back().answer(std::string("Hello"));
    m_queue.runPending();
    m_queue.advance(DictationCoordinator::kInsertionCompletionDelay);
    ASSERT_FALSE(m_phases.empty());
    EXPECT_EQ(m_phases.back(),
              DictationPhase::failed(LocalizedText::key("dictationError.microphoneStopped"),
                                     DictationFailureKind::microphoneStopped));
    EXPECT_EQ(m_phases.back().failureKind(), DictationFailureKind::microphoneStopped);
    EXPECT_EQ(m_transcriber->requests.size(), 1u);
}

// The opening failed just before the release, and the main queue has not told it yet: the stop
// tells it, once.
TEST_F(CoordinatorOverTheRecorderTest, AFailedOpeningNotToldYetIsToldByTheStop) {
    m_backend.failNextCapture();
    m_coordinator->start(DictationTriggerMode::hold, ShortcutAction::dictate());
    m_opener.runPending();
    m_coordinator->stopAndCommit();
    m_queue.runAll();
    ASSERT_FALSE(m_phases.empty());
    EXPECT_EQ(m_phases.back(),
              DictationPhase::failed(toError(DictationError::recorderUnavailable)));
    EXPECT_EQ(std::count_if(m_phases.begin(), m_phases.end(),
                            [](const DictationPhase& phase) { return phase.isFailed(); }),
              1);
    EXPECT_TRUE(m_transcriber->requests.empty());
}

} // namespace
} // namespace tavren
