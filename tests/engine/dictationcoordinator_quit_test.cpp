// The application quits (SIGTERM at logout, Ctrl+C, the tray's Quit, Ctrl+Q) while a run is
// under way or its History entry waits: what the user has said is finished within the quit's
// limit and kept; a password field's words still are not.
#include "engine/dictationcoordinatorfixture.h"
#include "support/logcapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavren {
namespace {

using test::backendResult;
using test::DictationCoordinatorTest;
using test::FakeInserter;
using test::kTranslate;
using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

const AppInfo kOtherWindow{"Browser", std::string("org.example.Browser"), std::nullopt, 5151, 88};

class QuitTest : public DictationCoordinatorTest {
protected:
    // A new coordinator and fakes for the next case of a table, with nothing reported yet.
    void startAfresh() {
        SetUp();
        m_history.clear();
        m_phases.clear();
        m_trace.clear();
        m_log.calls.clear();
        LogRing::shared().clear();
    }
    bool inserted() const {
        return std::any_of(m_log.calls.begin(), m_log.calls.end(),
                           [](const auto& call) { return call.starts_with("inserter.insert"); });
    }
};

// A run being transcribed at the quit (the key already let go) is transcribed and pasted where
// its target still has the focus, and kept in History either way, unless its field hides its
// text; a recording under way is stopped there and its words kept in History, not pasted. The
// quit's wait ends once that is done, and the paste is asked to end only once it has begun,
// with what is left of the limit.
TEST_F(QuitTest, AQuitFinishesTheRunTheUserHasSpoken) {
    enum class At { recording, transcribing, processingAction };
    struct Case {
        const char* name;
        At at;
        bool focusMoved; // another window (one of Tavren's, say) has the focus at the paste
        bool passwordField;
        bool pasted;
        std::size_t entries;
    };
    const Case cases[] = {
        {"recording", At::recording, false, false, false, 1},
        {"recording, in a password field", At::recording, false, true, false, 0},
        {"transcribing", At::transcribing, false, false, true, 1},
        {"transcribing, in a password field", At::transcribing, false, true, true, 0},
        {"transcribing, the focus gone to another window", At::transcribing, true, false, false, 1},
        {"its text action under way", At::processingAction, false, false, true, 1},
    };
    constexpr double kLimit = 5.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        m_inserter->startFieldHidesText = c.passwordField;
        const ShortcutAction action =
            c.at == At::processingAction ? kTranslate : ShortcutAction::dictate();
        m_coordinator->start(DictationTriggerMode::toggle, action);
        if (c.at != At::recording) {
            m_coordinator->stopAndCommit();
            m_queue.runPending();
        }
        if (c.at == At::processingAction)
            transcribe(std::string("Good morning"));
        if (c.focusMoved)
            m_targets->target = kOtherWindow;

        bool done = false;
        m_coordinator->finishPending(kLimit, [&] { done = true; });
        m_queue.runPending();
        EXPECT_FALSE(m_recorder->isRunning());
        EXPECT_FALSE(done) << "the quit did not wait for the words";
        m_queue.advance(1);
        if (c.at == At::processingAction) {
            answerTextAction(backendResult("Guten Morgen"));
        } else {
            ASSERT_FALSE(m_transcriber->requests.empty()) << "nothing was transcribed";
            transcribe(std::string("Good morning"));
        }
        const std::string text = c.at == At::processingAction ? "Guten Morgen" : "Good morning";
        EXPECT_EQ(inserted(), c.pasted);
        EXPECT_EQ(m_log.calls.back() == "inserter.insert " + text, c.pasted);
        m_queue.runPending();
        EXPECT_TRUE(done);
        // Asked once the paste had begun, with what was left of the limit.
        EXPECT_EQ(m_inserter->finishLimits, std::vector<double>{kLimit - 1});
        ASSERT_EQ(m_history.size(), c.entries);
        if (c.entries > 0) {
            EXPECT_EQ(m_history.front().first.finalText, text);
        }
        m_queue.advance(1);
        ASSERT_FALSE(m_phases.empty());
        EXPECT_EQ(m_phases.back(), DictationPhase::idle());
        expectRecordingsGone();
        m_coordinator.reset();
        m_queue.runAll();
    }
}

// The quit's limit holds whatever is under way: a transcription that has not ended by then (a
// large model on a slow machine) is stopped and its recording deleted, its words lost (an error
// line says so); a text action that has not ended leaves the dictated words, kept in History as
// they were said. A second request ends the same way at once.
TEST_F(QuitTest, WhatCannotFinishWithinTheLimitDoesNotHoldTheQuit) {
    struct Case {
        const char* name;
        bool transcribed;   // the text action is under way, else the transcription
        bool secondRequest; // at 0.5 s
        std::size_t entries;
        double doneAt;
    };
    constexpr double kLimit = 5.0;
    const Case cases[] = {
        {"a transcription slower than the limit", false, false, 0, kLimit},
        {"a text action slower than the limit", true, false, 1, kLimit},
        {"a second request during the transcription", false, true, 0, 0.5},
        {"a second request during the text action", true, true, 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        recordAndStop(c.transcribed ? kTranslate : ShortcutAction::dictate());
        if (c.transcribed)
            transcribe(std::string("Good morning"));
        bool done = false;
        const double quitAt = m_clock.uptime();
        double doneAt = -1;
        m_coordinator->finishPending(kLimit, [&] {
            done = true;
            doneAt = m_clock.uptime() - quitAt;
        });
        m_queue.advance(0.5);
        if (c.secondRequest)
            m_coordinator->finishPending(0, [] {});
        m_queue.advance(kLimit);
        EXPECT_TRUE(done);
        EXPECT_DOUBLE_EQ(doneAt, c.doneAt);
        EXPECT_TRUE(c.transcribed ? m_textActions->requests.back().stop.stop_requested()
                                  : m_transcriber->requests.back().stop.stop_requested());
        EXPECT_FALSE(inserted());
        ASSERT_EQ(m_history.size(), c.entries);
        if (c.entries > 0) {
            EXPECT_EQ(m_history.front().first.finalText, "Good morning");
        }
        EXPECT_EQ(test::loggedLevels("transcription abandoned at quit"),
                  c.transcribed ? std::vector<LogLevel>{} : std::vector{LogLevel::Error});
        expectRecordingsGone();
        // Its late answer changes nothing.
        if (c.transcribed)
            answerTextAction(backendResult("Guten Morgen"));
        else
            transcribe(std::string("Good morning"));
        m_queue.runAll();
        EXPECT_FALSE(inserted());
        EXPECT_EQ(m_history.size(), c.entries);
        m_coordinator.reset();
        m_queue.runAll();
    }
}

// Words whose field is unknown at the quit (a plain field whose program is busy: the paste
// sent, the program stopped for seconds) would be nowhere once the application has gone: they
// are kept in History, unless a reading found the field hiding its text. Without the quit the
// same entry waits for its field and is dropped when it never answers.
TEST_F(QuitTest, AQuitKeepsWordsWhoseFieldIsUnknownButNeverAPasswords) {
    enum class Field {
        stoppedAfterThePaste, // plain at the press, no answer from the paste on
        stoppedFromThePress,  // no answer at all
        hiddenDuringTheQuit,  // no answer at the paste, hidden once read during the quit
        passwordAtThePress,
    };
    struct Case {
        const char* name;
        Field field;
        bool quits;
        bool inputAtTheQuit; // Ctrl+Q, or a click on the tray's Quit, counted as the user's input
        std::size_t entries;
        const char* logged;
    };
    const Case cases[] = {
        {"the program stopped after the paste, no quit", Field::stoppedAfterThePaste, false, false,
         0, "history entry dropped"},
        {"the program stopped after the paste, the quit", Field::stoppedAfterThePaste, true, false,
         1, "history entry kept at quit"},
        {"the program stopped from the press, the quit", Field::stoppedFromThePress, true, false, 1,
         "history entry kept at quit"},
        {"Ctrl+Q while the field waits", Field::stoppedFromThePress, true, true, 1,
         "history entry kept at quit"},
        {"a password field found during the quit", Field::hiddenDuringTheQuit, true, false, 0,
         "reason=hiddenText"},
        {"a password field known at the press", Field::passwordAtThePress, true, false, 0,
         "reason=hiddenText"},
    };
    constexpr double kLimit = 5.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        m_inserter->inputCount = 40;
        m_inserter->answerStartFieldLater = true;
        m_inserter->fieldUnanswered = c.field != Field::passwordAtThePress;
        m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        answerFieldReadings(c.field == Field::stoppedFromThePress  ? FieldReading::noAnswer
                            : c.field == Field::passwordAtThePress ? FieldReading::hidesText
                                                                   : FieldReading::plain);
        m_coordinator->stopAndCommit();
        m_queue.runPending();
        transcribe(std::string("hunter two"));
        m_queue.advance(1);
        EXPECT_THAT(m_history, IsEmpty());
        if (c.inputAtTheQuit)
            m_inserter->inputCount = 41;
        if (c.quits)
            m_coordinator->finishPending(kLimit, [] {});
        for (double waited = 0; waited <= DictationCoordinator::kFieldAnswerLimit + 1;
             waited += DictationCoordinator::kFieldReadInterval) {
            answerFieldReadings(c.field == Field::hiddenDuringTheQuit && waited >= 1
                                    ? FieldReading::hidesText
                                    : FieldReading::noAnswer);
            m_queue.advance(DictationCoordinator::kFieldReadInterval);
        }
        EXPECT_EQ(m_history.size(), c.entries);
        EXPECT_TRUE(test::loggedAnywhere(c.logged));
        m_coordinator.reset();
        m_queue.runAll();
    }
}

// The application quits while a dictation's History entry waits for its field's answer (a
// busy program), or its paste for the target's read. The quit waits, with the main loop
// running, no longer than its limit: the field is read again meanwhile, and the entry is kept
// when it answers plain in time, and also when it never answers (decided at the limit, not
// after the usual 8 s); the wait also ends only once the paste has ended, or at the limit. With
// nothing pending it goes on at once. Then the coordinator goes, as it does at the quit.
TEST_F(QuitTest, AQuitDecidesTheEntriesWaitingForTheirFieldWithinItsLimit) {
    enum class Field { answersPlainInTime, neverAnswers, knownAtOnce };
    struct Case {
        const char* name;
        Field field;
        bool pasteEndsLate; // the inserter's paste ends only after 1.5 s
        std::size_t entries;
        double doneBy; // seconds after the quit began
    };
    constexpr double kLimit = 3.0;
    const Case cases[] = {
        {"the field answers plain in time", Field::answersPlainInTime, false, 1, 0.5},
        {"the field never answers", Field::neverAnswers, false, 1, kLimit},
        {"nothing pending", Field::knownAtOnce, false, 1, 0},
        {"the paste ends late", Field::knownAtOnce, true, 1, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        m_inserter->answerStartFieldLater = c.field != Field::knownAtOnce;
        m_inserter->fieldUnanswered = c.field != Field::knownAtOnce;
        m_inserter->finishPasteLater = c.pasteEndsLate;
        recordAndStop();
        for (auto& answer : std::exchange(m_inserter->startFieldAnswers, {}))
            answer(FieldReading::noAnswer);
        transcribe(std::string("hunter two"));
        m_queue.advance(1);
        EXPECT_EQ(m_history.size(), c.field == Field::knownAtOnce ? 1u : 0u);

        bool done = false;
        const double quitAt = m_clock.uptime();
        m_coordinator->finishPending(kLimit, [&] { done = true; });
        double doneAt = -1;
        for (double waited = 0; waited <= kLimit + 1 && doneAt < 0;
             waited += DictationCoordinator::kFieldReadInterval) {
            const bool answers = c.field == Field::answersPlainInTime && waited >= 0.5;
            for (auto& answer : std::exchange(m_inserter->startFieldAnswers, {}))
                answer(answers ? FieldReading::plain : FieldReading::noAnswer);
            if (c.pasteEndsLate && waited >= 1.5)
                for (auto& finish : std::exchange(m_inserter->pendingFinishes, {}))
                    finish();
            m_queue.runPending();
            if (done)
                doneAt = m_clock.uptime() - quitAt;
            else
                m_queue.advance(DictationCoordinator::kFieldReadInterval);
        }
        EXPECT_EQ(m_inserter->finishLimits, std::vector<double>{kLimit});
        EXPECT_DOUBLE_EQ(doneAt, c.doneBy);
        m_coordinator.reset(); // the quit goes on
        m_queue.runAll();
        EXPECT_EQ(m_history.size(), c.entries);
        EXPECT_FALSE(test::loggedAnywhere("history entry dropped"));
        EXPECT_EQ(test::loggedAnywhere("history entry kept at quit"),
                  c.field == Field::neverAnswers);
        m_history.clear();
    }
}

// A second quit request while the first waits (a busy program's field, a paste waiting for
// its read) ends the same wait at once: the inserter is asked to end what waits with a limit of
// 0, an entry whose field has not answered is decided (kept: it never told of a password), and
// each request's `done` runs, once.
TEST_F(QuitTest, ASecondQuitRequestEndsTheSameWaitAtOnce) {
    LogRing::shared().clear();
    m_inserter->answerStartFieldLater = true;
    m_inserter->fieldUnanswered = true;
    m_inserter->finishPasteLater = true;
    recordAndStop();
    transcribe(std::string("hunter two"));
    int firstDone = 0;
    int secondDone = 0;
    m_coordinator->finishPending(5.0, [&] { ++firstDone; });
    m_queue.advance(0.5);
    EXPECT_EQ(firstDone, 0);

    m_coordinator->finishPending(0, [&] { ++secondDone; });
    m_queue.runPending();
    EXPECT_EQ(m_inserter->finishLimits, (std::vector<double>{5.0, 0}));
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(m_history.size(), 1u);
    EXPECT_TRUE(test::loggedAnywhere("history entry kept at quit"));

    // The inserter's late answers and the first limit change nothing.
    for (auto& finish : std::exchange(m_inserter->pendingFinishes, {}))
        finish();
    m_queue.advance(6);
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 1);
    EXPECT_EQ(m_history.size(), 1u);
}

} // namespace
} // namespace tavren
