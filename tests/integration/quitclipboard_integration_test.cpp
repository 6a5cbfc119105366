// The running tavren quits (SIGTERM) while it owns the user's clipboard, as it does after a
// dictation's restore, with a clipboard manager that speaks the clipboard manager protocol: the
// clipboard is handed to the manager before the event loop ends, within a bound of its own, so
// a manager that never answers holds the quit up for no more than that bound (Qt's own hand-off
// at exit waits 5 s), and one that answers after a second still keeps the user's clipboard. Run
// inside scripts/desktop-session.sh; waits are bounded, for outside effects only.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"

#include "app/shell/applifecycle.h"

#include <QGuiApplication>
#include <QProcess>

#include <chrono>
#include <csignal>
#include <optional>

// Last: Xlib's macros break Qt headers included after them.
#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

const QString kUsersWords = "the user's own words";

// clipboardclients' "save-targets" clipboard manager, answering after `answer` ("never": not at
// all).
class ClipboardManager {
public:
    explicit ClipboardManager(const QString& answer) {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines.push_back(QString::fromUtf8(m_process.readLine()).trimmed());
        });
        m_process.start(TAVREN_TEST_CLIPBOARD_CLIENTS, {"save-targets", answer});
    }
    ~ClipboardManager() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    ClipboardManager(const ClipboardManager&) = delete;
    ClipboardManager& operator=(const ClipboardManager&) = delete;

    bool waitLine(const QString& prefix,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return pumpUntil(
            [&] {
                return std::any_of(m_lines.begin(), m_lines.end(),
                                   [&](const QString& line) { return line.startsWith(prefix); });
            },
            limit);
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

class QuitClipboardTest : public DesktopTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    // A dictation into a field while the user's clipboard is another program's: after its
    // restore, Tavren alone holds the user's words, and that program goes.
    ::testing::AssertionResult ownTheUsersClipboard(TavrenProcess& tavren) {
        if (auto listening = listensWithWindowUp(tavren); !listening)
            return listening;
        TextField field;
        if (!waitForFocusedField(field))
            return ::testing::AssertionFailure() << "the field never got the focus";
        {
            SelectionOwner copiedFrom("clipboard", kUsersWords);
            if (!pumpUntil([&] { return clipboard.string() == kUsersWords.toStdString(); }))
                return ::testing::AssertionFailure() << "the user's copy never came";
            injector.tap(kXRightCtrl);
            if (!pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit))
                return ::testing::AssertionFailure() << "no recording\n" << tavren.log().data();
            if (!m_speech.play())
                return ::testing::AssertionFailure() << "the speech was not played";
            injector.tap(kXRightCtrl);
            if (!pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit) ||
                !tavren.waitForLog("clipboard restored", kTranscriptionLimit))
                return ::testing::AssertionFailure() << "no paste and restore\n"
                                                     << tavren.log().data();
        }
        if (!pumpUntil([&] { return clipboard.string() == kUsersWords.toStdString(); }))
            return ::testing::AssertionFailure() << "the restore did not hold";
        return ::testing::AssertionSuccess();
    }

    TavrenHome m_home;
    Speech m_speech;
};

// A manager that never answers SAVE_TARGETS: the quit of an idle tavren gives the clipboard up
// at the hand-off's bound and ends well within 2.5 s, not after Qt's 5 s wait at exit.
TEST_F(QuitClipboardTest, AManagerThatNeverAnswersHoldsTheQuitUpBrieflyOnly) {
    static_assert(AppLifecycle::kHandOverLimit < 2.0);
    ClipboardManager manager("never");
    ASSERT_TRUE(manager.waitLine("ready"));
    TavrenProcess tavren(m_home);
    ASSERT_TRUE(ownTheUsersClipboard(tavren));

    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(quitsCleanly(tavren));
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(manager.waitLine("asked")) << tavren.log().toStdString();
    EXPECT_LT(took, std::chrono::milliseconds(2500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
        << tavren.log().toStdString();
}

// The same manager, and the user asks again during the hand-off (a second SIGTERM, then a
// third): each request ends the quit sooner, and none leaves the selections to Qt's own 5 s
// wait at exit.
TEST_F(QuitClipboardTest, AManagerThatNeverAnswersHoldsNoLaterQuitRequestUp) {
    for (const int requests : {2, 3}) {
        SCOPED_TRACE(requests);
        ClipboardManager manager("never");
        ASSERT_TRUE(manager.waitLine("ready"));
        TavrenProcess tavren(m_home);
        const auto log = [&tavren] { return tavren.log().toStdString(); };
        ASSERT_TRUE(ownTheUsersClipboard(tavren));

        const auto began = std::chrono::steady_clock::now();
        const auto pid = static_cast<pid_t>(tavren.pid());
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(tavren.waitForLog("app quit hands the clipboard over")) << log();
        for (int request = 2; request <= requests; ++request) {
            ::kill(pid, SIGTERM);
            if (request < requests) {
                ASSERT_TRUE(tavren.waitForLog("app quit requested again")) << log();
            }
        }
        ASSERT_TRUE(tavren.waitForEnd(TavrenProcess::kQuitLimit)) << log();
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_EQ(tavren.process().exitCode(), 0) << log();
        EXPECT_LT(took, std::chrono::milliseconds(2500))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
            << log();
    }
}

// A manager that answers after a second: it is given the time, and keeps the user's clipboard
// (what Tavren owned) after the quit.
TEST_F(QuitClipboardTest, AManagerThatAnswersAfterASecondKeepsTheUsersClipboard) {
    ClipboardManager manager("1000");
    ASSERT_TRUE(manager.waitLine("ready"));
    TavrenProcess tavren(m_home);
    ASSERT_TRUE(ownTheUsersClipboard(tavren));

    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(manager.waitLine("saved ")) << tavren.log().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return clipboard.string() == kUsersWords.toStdString(); }))
        << tavren.log().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
