// The running tavren executable when History cannot be written, for causes that stop root too
// (the tests run as root, whom no file mode stops): a folder where the History file should be,
// and a data folder on a read-only disk (a read-only bind mount in a mount namespace of the
// process's own, where the machine allows one). Each dictation is pasted all the same; the first
// one's HUD says that it could not be kept in History and why, the next one lost to the same
// cause says nothing more, and once the cause is gone the next dictation is kept. Run inside
// scripts/desktop-session.sh with its window manager; waits are bounded.
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"

#include "core/l10n.h"

#include <QElapsedTimer>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

namespace fs = std::filesystem;

class HistoryWriteTest : public RunningAppTest {
protected:
    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    // One dictation into `field`, held while the speech plays; true once its text is in the
    // field and the run has ended.
    ::testing::AssertionResult dictate(TavrenProcess& tavren, TextField& field) {
        if (!field.send("clear"))
            return ::testing::AssertionFailure() << "the field was not emptied";
        const qsizetype from = tavren.log().size();
        QElapsedTimer held;
        held.start();
        injector.key(kXRightCtrl, true);
        if (!tavren.waitForLog("recorder start timings", kRecordingLimit, from))
            return ::testing::AssertionFailure() << "no recording\n"
                                                 << tavren.log().mid(from).toStdString();
        const bool played = m_speech.play();
        pumpUntil([&] { return held.elapsed() >= kHoldAtLeast.count(); }, kHoldAtLeast * 2);
        injector.key(kXRightCtrl, false);
        if (!played)
            return ::testing::AssertionFailure() << "the speech did not play";
        if (!pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit) ||
            !tavren.waitForLog("insertion completed", kTranscriptionLimit, from))
            return ::testing::AssertionFailure() << "nothing pasted\n"
                                                 << tavren.log().mid(from).toStdString();
        return ::testing::AssertionSuccess();
    }

    Speech m_speech;
};

TEST_F(HistoryWriteTest, AHistoryThatCannotBeWrittenIsToldOnceAndTheWordsArePasted) {
    const fs::path dataFolder = m_home.historyFile().parent_path();
    struct Cause {
        const char* name;
        const char* reasonKey;
        bool readOnlyDisk; // else a folder where the file should be, which can be taken away
    };
    const Cause causes[] = {
        {"a folder where the file should be", "history.error.notAFile", false},
        {"a read-only data folder", "history.error.readOnly", true},
    };
    for (const Cause& cause : causes) {
        SCOPED_TRACE(cause.name);
        TavrenStartOptions options;
        if (cause.readOnlyDisk) {
            if (!privateMountsAllowed()) {
                std::printf("[  SKIPPED ] %s: this machine allows no mount namespace\n",
                            cause.name);
                continue;
            }
            options.readOnlyFolders = {dataFolder};
        } else {
            fs::create_directories(m_home.historyFile());
        }
        const std::size_t keptBefore = m_home.historyLines().size();
        TavrenProcess tavren(m_home, options);
        const auto log = [&tavren] { return tavren.log().toStdString(); };
        // Its window first, so that the field keeps the focus.
        ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
        TextField field;
        ASSERT_TRUE(waitForFocusedField(field));
        const std::string told =
            L10n::formattedString("hud.historyNotKept", {text(cause.reasonKey)});

        ASSERT_TRUE(dictate(tavren, field));
        EXPECT_TRUE(hudTells(tavren, told, kTranscriptionLimit)) << log();
        const qsizetype second = tavren.log().size();
        ASSERT_TRUE(dictate(tavren, field));
        // Its save has failed as the first one's did, and its run has ended.
        EXPECT_TRUE(tavren.waitForLog("history file error", kTranscriptionLimit, second)) << log();
        EXPECT_EQ(tavren.log().count("history not kept told"), 1) << log();
        EXPECT_EQ(m_home.historyLines().size(), keptBefore);

        if (!cause.readOnlyDisk) {
            fs::remove(m_home.historyFile());
            ASSERT_TRUE(dictate(tavren, field));
            EXPECT_TRUE(pumpUntil([&] { return m_home.historyLines().size() == keptBefore + 1; },
                                  kRecordingLimit))
                << log();
        }
        EXPECT_TRUE(quitsCleanly(tavren));
        EXPECT_TRUE(m_home.recordings().empty());
    }
}

} // namespace
