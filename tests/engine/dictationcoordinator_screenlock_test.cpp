// A screen locked during a run: the run stops there, nothing is pasted and the clipboard is not
// touched; the words spoken before the lock are kept in History only (not a password field's).
#include "engine/dictationcoordinatorfixture.h"
#include "platform/fake/fakescreenlockprobe.h"
#include "support/logcapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavren {
namespace {

using test::DictationCoordinatorTest;
using ::testing::IsEmpty;

class ScreenLockDuringARunTest : public DictationCoordinatorTest {
protected:
    void SetUp() override {
        DictationCoordinatorTest::SetUp();
        m_coordinator->setScreenLockProbe(&m_lock);
        LogRing::shared().clear();
    }

    FakeScreenLockProbe m_lock;
};

TEST_F(ScreenLockDuringARunTest, ALockDuringTheRunStopsItAndKeepsItsWordsInHistoryOnly) {
    enum class LockedWhile { recording, transcribing, processing, lastMomentBeforeThePaste };
    struct Case {
        const char* name;
        LockedWhile lockedWhile;
        bool passwordField;
        std::size_t entries;
        const char* message;
    };
    const Case cases[] = {
        {"recording", LockedWhile::recording, false, 1, "error.screenLockedTextInHistory"},
        {"recording, in a password field", LockedWhile::recording, true, 0,
         "error.screenLockedHiddenTextNotKept"},
        {"transcribing", LockedWhile::transcribing, false, 1, "error.screenLockedTextInHistory"},
        {"processing a text action", LockedWhile::processing, false, 1,
         "error.screenLockedTextInHistory"},
        {"between the last look and the paste", LockedWhile::lastMomentBeforeThePaste, false, 1,
         "error.screenLockedTextInHistory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_history.clear();
        m_phases.clear();
        m_lock.setState(ScreenLockState::unlocked);
        m_inserter->startFieldHidesText = c.passwordField;
        const ShortcutAction action =
            c.lockedWhile == LockedWhile::processing ? test::kTranslate : ShortcutAction::dictate();
        m_coordinator->start(DictationTriggerMode::toggle, action);
        m_queue.advance(1);
        ASSERT_TRUE(m_coordinator->isRecording());
        if (c.lockedWhile == LockedWhile::recording) {
            m_lock.setState(ScreenLockState::locked);
            m_queue.advance(DictationCoordinator::kScreenLockPollInterval);
            EXPECT_FALSE(m_coordinator->isRecording()) << "the lock did not stop the recording";
            EXPECT_TRUE(test::loggedAnywhere("dictation stopped reason=screenLocked runID="));
        } else {
            m_coordinator->stopAndCommit();
        }
        m_queue.runPending();
        ASSERT_FALSE(m_transcriber->requests.empty());
        if (c.lockedWhile == LockedWhile::transcribing) {
            m_lock.setState(ScreenLockState::locked);
            m_queue.advance(DictationCoordinator::kScreenLockPollInterval);
        }
        if (c.lockedWhile == LockedWhile::lastMomentBeforeThePaste)
            m_lock.setState(ScreenLockState::locked);
        transcribe(std::string("good night"));
        if (c.lockedWhile == LockedWhile::processing) {
            m_lock.setState(ScreenLockState::locked);
            m_queue.advance(DictationCoordinator::kScreenLockPollInterval);
            answerTextAction(test::backendResult("gute Nacht"));
        }
        m_queue.advance(2);

        EXPECT_THAT(m_inserter->targets, IsEmpty()) << "pasted at a locked screen";
        EXPECT_EQ(m_history.size(), c.entries);
        ASSERT_FALSE(m_phases.empty());
        EXPECT_EQ(m_phases.back(), DictationPhase::failed(LocalizedText::key(c.message)));
        EXPECT_TRUE(m_phases.back().isNeutralFailure());
        EXPECT_TRUE(test::loggedAnywhere("insertion skipped runID=") &&
                    test::loggedAnywhere("reason=screenLocked"));
        m_coordinator.reset();
        m_queue.runAll();
    }
}

// Without a lock, or where it cannot be known, the run pastes as ever; once the text is being
// inserted, a lock changes nothing of the run (the paste's own keyboard check keeps its chord
// from a locker). The probe is asked only while a run is before its insertion.
TEST_F(ScreenLockDuringARunTest, ARunNotLockedPastesAndTheProbeRestsBetweenRuns) {
    for (const ScreenLockState state : {ScreenLockState::unlocked, ScreenLockState::unknown}) {
        SCOPED_TRACE(state == ScreenLockState::unknown ? "unknown" : "unlocked");
        SetUp();
        m_lock.setState(state);
        m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        m_queue.advance(1);
        EXPECT_GE(m_lock.askedNow(), 4);
        m_coordinator->stopAndCommit();
        m_queue.runPending();
        transcribe(std::string("good night"));
        EXPECT_EQ(m_inserter->targets.size(), 1u);
        m_lock.setState(ScreenLockState::locked); // while inserting
        m_queue.advance(1);
        EXPECT_EQ(m_phases.back(), DictationPhase::idle());
        const int asked = m_lock.askedNow();
        m_queue.advance(10);
        EXPECT_EQ(m_lock.askedNow(), asked);
        m_coordinator.reset();
        m_queue.runAll();
    }
}

// The stop press at a locked screen (the intake's) ends a run as the lock does; nothing once the
// run is being inserted or over.
TEST_F(ScreenLockDuringARunTest, AStopAtTheLockIsTheLocksStop) {
    m_coordinator->start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    EXPECT_TRUE(m_coordinator->stopAtScreenLock());
    EXPECT_FALSE(m_coordinator->isRecording());
    m_queue.runPending();
    ASSERT_EQ(m_transcriber->requests.size(), 1u);
    transcribe(std::string("good night"));
    m_queue.advance(1);
    EXPECT_THAT(m_inserter->targets, IsEmpty());
    EXPECT_EQ(m_history.size(), 1u);
    EXPECT_FALSE(m_coordinator->stopAtScreenLock());
}

} // namespace
} // namespace tavren
