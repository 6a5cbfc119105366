// The running tavren while another program maps and unmaps a popup as fast as the X server takes
// it: the screen watch reads that storm on a thread of its own, so the main thread goes on. A
// dictation made during the storm arrives, and SIGTERM during it is answered within the quit's
// bound. Run inside scripts/desktop-session.sh; waits are bounded, for outside effects only.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"

#include <QGuiApplication>
#include <QProcess>

#include <string>

using namespace tavren;
using namespace tavren::test;

namespace {

// Longer than the test can last: the test ends the storm itself.
constexpr const char* kStormSeconds = "300";

class PopupStormTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    ::testing::AssertionResult startStorm() {
        m_storm.start(TAVREN_TEST_POPUP_STORM, {kStormSeconds});
        if (!m_storm.waitForStarted(5000))
            return ::testing::AssertionFailure() << "the storm did not start";
        if (!pumpUntil([&] { return m_storm.readAllStandardOutput().contains("storming"); }))
            return ::testing::AssertionFailure() << "no popup was mapped";
        return ::testing::AssertionSuccess();
    }
    void TearDown() override {
        m_storm.closeWriteChannel();
        if (!m_storm.waitForFinished(10000))
            m_storm.kill();
    }

    TavrenHome m_home;
    Speech m_speech;
    QProcess m_storm;
};

TEST_F(PopupStormTest, ADictationArrivesAndAQuitIsAnsweredDuringTheStorm) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));
    ASSERT_TRUE(startStorm());

    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    injector.tap(kXRightCtrl);
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit)) << log();
    EXPECT_TRUE(pumpUntil([&] { return m_home.historyLines().size() == 1; }, kTranscriptionLimit))
        << log();

    ASSERT_EQ(m_storm.state(), QProcess::Running) << "the storm ended before the quit";
    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
