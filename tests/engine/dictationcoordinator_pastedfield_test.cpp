// A run's words went where its paste put them: the user may have clicked from the user-name
// entry into the password entry while speaking, or the entry may have turned into a password
// entry as the text went in. History is judged by the element the paste went into, read once
// the paste's outcome is known.
#include "engine/dictationcoordinatorfixture.h"
#include "support/logcapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace tavren {
namespace {

using test::DictationCoordinatorTest;
using ::testing::IsEmpty;

const std::string kUserName = ":1.7 /org/a11y/atspi/accessible/11";
const std::string kPassword = ":1.7 /org/a11y/atspi/accessible/12";
const std::string kSignIn = ":1.7 /org/a11y/atspi/accessible/13";

class PastedFieldTest : public DictationCoordinatorTest {
protected:
    // A run begun in the user-name entry, whose start's reading answers plain; the user's
    // presses are counted from 40. Its paste's reading tells `atPaste`.
    void dictateUpToThePaste(const FieldReadout& atPaste, bool clickedMeanwhile) {
        LogRing::shared().clear();
        m_history.clear();
        m_trace.clear();
        m_phases.clear();
        m_inserter->answerStartFieldLater = true;
        m_inserter->answerOutcomeLater = true;
        m_inserter->inputCount = 40;
        m_inserter->fieldUnanswered = atPaste.reading == FieldReading::noAnswer;
        m_inserter->hidesText = atPaste.reading == FieldReading::hidesText;
        m_inserter->pasteElement = atPaste.element;
        m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        answerFieldReadings(FieldReadout(FieldReading::plain, kUserName));
        if (clickedMeanwhile)
            m_inserter->inputCount = 41; // the click into the password entry
        m_coordinator->stopAndCommit();
        m_queue.runPending();
        transcribe(std::string("hunter two"));
        ASSERT_EQ(m_inserter->outcomes.size(), 1u);
    }

    // Every reading asked for from now on answers `readout`, for longer than the entry waits.
    void answerEveryReading(const FieldReadout& readout) {
        for (double waited = 0; waited <= DictationCoordinator::kFieldAnswerLimit + 1;
             waited += DictationCoordinator::kFieldReadInterval) {
            answerFieldReadings(readout);
            m_queue.advance(DictationCoordinator::kFieldReadInterval);
        }
    }
};

// The paste's own reading decides only where it answered plain about the run's own element;
// where it did not answer, or named another element, the entry waits for a reading of the
// element the paste went into, made after the paste, and is dropped when none answers. A
// reading that finds a password field keeps the words out of History.
TEST_F(PastedFieldTest, TheElementThePasteWentIntoDecidesHistory) {
    struct Case {
        const char* name;
        bool clickedMeanwhile;
        FieldReadout atPaste;
        FieldReadout afterPaste; // what every reading after the paste answers
        std::size_t entries;
        const char* dropped; // the reason logged, or nothing
    };
    const Case cases[] = {
        {"clicked into the password entry, the paste's reading unanswered", true,
         FieldReadout(FieldReading::noAnswer, kPassword),
         FieldReadout(FieldReading::hidesText, kPassword), 0, "reason=hiddenText"},
        {"the paste's reading unanswered and of no element, a password after it", false,
         FieldReadout(FieldReading::noAnswer), FieldReadout(FieldReading::hidesText, kPassword), 0,
         "reason=hiddenText"},
        {"the paste's reading unanswered, a plain field after it", true,
         FieldReadout(FieldReading::noAnswer, kPassword),
         FieldReadout(FieldReading::plain, kPassword), 1, nullptr},
        {"the paste's reading unanswered, and none after it", true,
         FieldReadout(FieldReading::noAnswer, kPassword), FieldReadout(FieldReading::noAnswer), 0,
         "reason=fieldUnknown"},
        {"another element at the paste, plain", true, FieldReadout(FieldReading::plain, kSignIn),
         FieldReadout(FieldReading::plain, kSignIn), 1, nullptr},
        {"another element at the paste, plain, a password after it", true,
         FieldReadout(FieldReading::plain, kPassword),
         FieldReadout(FieldReading::hidesText, kPassword), 0, "reason=hiddenText"},
        {"another element at the paste, plain, no answer after it", true,
         FieldReadout(FieldReading::plain, kPassword), FieldReadout(FieldReading::noAnswer), 0,
         "reason=fieldUnknown"},
        {"another element at the paste, hidden", true,
         FieldReadout(FieldReading::hidesText, kPassword),
         FieldReadout(FieldReading::plain, kPassword), 0, "reason=hiddenText"},
        {"another element at the paste, unanswered", true,
         FieldReadout(FieldReading::noAnswer, kSignIn), FieldReadout(FieldReading::noAnswer), 0,
         "reason=fieldUnknown"},
        {"the run's own element at the paste, plain, no answer after it", true,
         FieldReadout(FieldReading::plain, kUserName), FieldReadout(FieldReading::noAnswer), 1,
         nullptr},
        {"the run's own element, turned hidden as the text went in", true,
         FieldReadout(FieldReading::plain, kUserName),
         FieldReadout(FieldReading::hidesText, kUserName), 0, "reason=hiddenText"},
        {"no input, the entry replaced by a password entry, its program stopped", false,
         FieldReadout(FieldReading::noAnswer), FieldReadout(FieldReading::hidesText, kPassword), 0,
         "reason=hiddenText"},
        {"no input, plain at the paste, turned hidden as the text went in", false,
         FieldReadout(FieldReading::plain, kUserName),
         FieldReadout(FieldReading::hidesText, kUserName), 0, "reason=hiddenText"},
        {"no input, plain at the paste and after", false,
         FieldReadout(FieldReading::plain, kUserName), FieldReadout(FieldReading::plain, kUserName),
         1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        dictateUpToThePaste(c.atPaste, c.clickedMeanwhile);
        m_inserter->outcomes.back()(std::nullopt); // the target read the text
        m_queue.runPending();
        answerEveryReading(c.afterPaste);

        EXPECT_EQ(m_history.size(), c.entries);
        if (c.dropped)
            EXPECT_TRUE(test::loggedAnywhere(std::string("history entry dropped runID=")) &&
                        test::loggedAnywhere(c.dropped));
        else
            EXPECT_FALSE(test::loggedAnywhere("history entry dropped"));
        // Every reading is of the run's target window.
        for (const AppInfo& read : m_inserter->fieldReads)
            EXPECT_EQ(read.pid, m_targets->target.pid);
        m_coordinator.reset();
        m_queue.runAll();
    }
}

// The element the paste went into is read once the paste's outcome is known, not before: a
// reading made between the paste's own reading and the chord would find a field that turns
// into a password field as the text goes in still plain.
TEST_F(PastedFieldTest, ThePastedElementIsReadOnlyOnceThePastesOutcomeIsKnown) {
    for (const auto outcome : {std::optional<InsertionFailure>(),
                               std::optional<InsertionFailure>(InsertionFailure::pasteNotRead)}) {
        SCOPED_TRACE(outcome ? "not read in time" : "read");
        SetUp();
        dictateUpToThePaste(FieldReadout(FieldReading::noAnswer, kPassword), true);
        const std::size_t readsAtThePaste = m_inserter->fieldReads.size();
        m_queue.advance(4);
        EXPECT_EQ(m_inserter->fieldReads.size(), readsAtThePaste) << "read before the paste";
        EXPECT_THAT(m_history, IsEmpty());

        m_inserter->outcomes.back()(outcome);
        EXPECT_EQ(m_inserter->fieldReads.size(), readsAtThePaste + 1);
        answerFieldReadings(FieldReadout(FieldReading::hidesText, kPassword));
        m_queue.advance(DictationCoordinator::kFieldAnswerLimit + 1);
        EXPECT_THAT(m_history, IsEmpty());
        EXPECT_TRUE(test::loggedAnywhere("pasted field hides its text"));
        m_coordinator.reset();
        m_queue.runAll();
    }
}

// A key or click of the user's after the paste may move the focus on (Enter, Tab): a reading
// answered after it counts only when it is of the element the paste's reading named; when that
// reading named none, the element is unknown for good.
TEST_F(PastedFieldTest, AReadingAfterTheUsersNextInputCountsOnlyForThePastedElement) {
    struct Case {
        const char* name;
        FieldReadout atPaste;
        FieldReadout afterInput;
        std::size_t entries;
    };
    const Case cases[] = {
        {"the paste named the element, it answers plain",
         FieldReadout(FieldReading::noAnswer, kPassword),
         FieldReadout(FieldReading::plain, kPassword), 1},
        {"the paste named the element, the next one answers",
         FieldReadout(FieldReading::noAnswer, kPassword),
         FieldReadout(FieldReading::plain, kSignIn), 0},
        {"the paste named none", FieldReadout(FieldReading::noAnswer),
         FieldReadout(FieldReading::plain, kSignIn), 0},
        {"the run's own element at the paste: its reading stands",
         FieldReadout(FieldReading::plain, kUserName), FieldReadout(FieldReading::plain, kSignIn),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        dictateUpToThePaste(c.atPaste, true);
        m_inserter->outcomes.back()(std::nullopt);
        m_inserter->inputCount = 42; // Enter, right after the paste
        answerEveryReading(c.afterInput);
        EXPECT_EQ(m_history.size(), c.entries);
        m_coordinator.reset();
        m_queue.runAll();
    }
}

// A failed paste says whether the text is in History; the reading of the pasted element, begun
// at the outcome, may be about to tell, so the end waits for it, but no longer than
// kPastedReadingWait.
TEST_F(PastedFieldTest, AFailedPasteWaitsBrieflyForThePastedElementsReading) {
    const double due = DictationCoordinator::kInsertionCompletionDelay;
    const double wait = DictationCoordinator::kPastedReadingWait;
    const auto failure = [this] {
        const auto phase = std::find_if(m_trace.begin(), m_trace.end(), [](const auto& line) {
            return line.starts_with("phase:failed:");
        });
        return phase == m_trace.end() ? std::string() : phase->substr(13);
    };
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answered plain before the wait's end" : "not answered");
        SetUp();
        dictateUpToThePaste(FieldReadout(FieldReading::noAnswer, kPassword), true);
        m_inserter->failureReports.back()(InsertionFailure::keyboardHeld);
        m_queue.advance(due + wait / 2);
        EXPECT_EQ(failure(), "") << "ended before the reading under way";
        if (answers) {
            answerFieldReadings(FieldReadout(FieldReading::plain, kPassword));
            EXPECT_EQ(failure(), L10n::localizedString("error.pasteBlockedKeyboardHeld"));
        } else {
            m_queue.advance(wait / 2 - 0.001);
            EXPECT_EQ(failure(), "");
            m_queue.advance(0.002);
            EXPECT_EQ(failure(),
                      L10n::localizedString("error.pasteBlockedKeyboardHeldClipboardOnly"));
        }
        m_coordinator.reset();
        m_queue.runAll();
    }
}

} // namespace
} // namespace tavren
