// The running tavren at a locked screen: with a screen locker from the Debian archive holding the
// keyboard (i3lock, xsecurelock, and xtrlock, which shows nothing and only holds the keyboard),
// or with the session's screen saver on (the press wakes it), a hold of Right Ctrl with speech
// played into the microphone starts nothing and shows nothing: no recording stream, no HUD,
// nothing on the clipboard or in History. Once the screen is unlocked the same hold dictates. A
// screen locked during a run stops it there: nothing pasted, the clipboard untouched, the words
// in History. An ordinary grab is no lock: F9 as the shortcut (whose own grab is active while it
// is down) dictates, and a run during another program's open menu goes on and pastes. Run
// inside scripts/desktop-session.sh, also under mutter (ctest label "wm"), whose full-screen
// guard window and kwin's screen edges are the window manager's own; waits are bounded, for
// outside effects only.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/storedsettings.h"
#include "integration/support/tavrenprocess.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr std::chrono::seconds kLockerLimit{15};
constexpr unsigned kXF9 = 75;
const QString kUsersCopy = "The user's own copy";

// How the screen is locked for one round, and how it is unlocked again.
struct Lock {
    const char* name;
    QString program; // runs until it is ended; empty: the screen saver
};

class LockedScreenTest : public RunningAppTest {
protected:
    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    // The locker up and holding the keyboard, or the screen saver on.
    ::testing::AssertionResult lock(const Lock& how, QProcess& locker) {
        if (how.program.isEmpty()) {
            if (!runTool("xset", {"s", "activate"}).ok)
                return ::testing::AssertionFailure() << "xset s activate failed";
            return ::testing::AssertionSuccess();
        }
        locker.setProcessChannelMode(QProcess::MergedChannels);
        if (how.program == "xtrlock") {
            // It refuses to lock for a user without a password, as the session's user is: a
            // copy (a set-group-id program ignores LD_PRELOAD) is given a shadow entry's hash.
            const QString copy = m_lockerDir.filePath("xtrlock");
            if (!QFile::exists(copy) && !QFile::copy("/usr/bin/xtrlock", copy))
                return ::testing::AssertionFailure() << "xtrlock could not be copied";
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert("LD_PRELOAD", TAVREN_TEST_XTRLOCK_PASSWORD);
            locker.setProcessEnvironment(environment);
            locker.start(copy, {});
        } else {
            locker.start(how.program, how.program == "i3lock" ? QStringList{"-n"} : QStringList{});
        }
        if (!locker.waitForStarted(5000))
            return ::testing::AssertionFailure() << how.name << " did not start";
        if (!pumpUntil(keyboardGrabbed, kLockerLimit))
            return ::testing::AssertionFailure()
                   << how.name << " never held the keyboard: " << locker.readAll().toStdString();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult unlock(QProcess& locker) {
        if (locker.state() != QProcess::NotRunning) {
            locker.terminate();
            if (!locker.waitForFinished(10000)) {
                locker.kill();
                locker.waitForFinished();
            }
        }
        if (!pumpUntil([] { return !keyboardGrabbed(); }, kLockerLimit))
            return ::testing::AssertionFailure() << "the keyboard stayed held";
        return ::testing::AssertionSuccess();
    }

    Speech m_speech;
    QTemporaryDir m_lockerDir;
};

TEST_F(LockedScreenTest, AHoldAtALockedScreenStartsNothingAndShowsNothing) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));
    SelectionOwner usersCopy("clipboard", kUsersCopy);
    ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == kUsersCopy.toStdString(); }));
    // mutter may show the window anew after the field took the focus: counted once it is up.
    ASSERT_TRUE(pumpUntil([&] { return !visibleWindowsOf(tavren.pid()).isEmpty(); }));
    const QStringList tavrenWindows = visibleWindowsOf(tavren.pid());
    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    const auto hudShown = [&] {
        return static_cast<bool>(
            waitForNamed(tavren.pid(), {}, kHudName, std::chrono::milliseconds(0)));
    };

    const Lock locks[] = {
        {"i3lock", "i3lock"},
        {"xsecurelock", "xsecurelock"},
        {"xtrlock", "xtrlock"},
        {"the screen saver", ""},
    };
    for (const Lock& how : locks) {
        SCOPED_TRACE(how.name);
        QProcess locker;
        ASSERT_TRUE(lock(how, locker));
        const auto logFrom = tavren.log().size();

        injector.key(kXRightCtrl, true);
        ASSERT_TRUE(tavren.waitForLog("shortcut delegate press received", kRecordingLimit, logFrom))
            << log();
        // Held while the words are said: long past the moment a recording would have opened.
        ASSERT_TRUE(m_speech.play());
        EXPECT_FALSE(recording()) << log();
        EXPECT_FALSE(hudShown()) << describeTree(tavren.pid());
        EXPECT_EQ(visibleWindowsOf(tavren.pid()).size(), tavrenWindows.size());
        injector.key(kXRightCtrl, false);
        ASSERT_TRUE(
            tavren.waitForLog("shortcut delegate release received", kRecordingLimit, logFrom))
            << log();

        const QByteArray since = tavren.log().mid(logFrom);
        EXPECT_TRUE(since.contains("shortcut press ignored reason=screenLocked")) << log();
        EXPECT_FALSE(since.contains("early recording started")) << log();
        EXPECT_FALSE(since.contains("dictation start")) << log();
        EXPECT_FALSE(recording()) << log();
        EXPECT_FALSE(hudShown()) << describeTree(tavren.pid());
        EXPECT_TRUE(m_home.historyLines().empty());
        EXPECT_EQ(clipboard.string(), kUsersCopy.toStdString());
        EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();
        ASSERT_TRUE(unlock(locker));
    }

    // Unlocked, the same hold dictates: the check answers "unlocked" where nothing locks.
    ASSERT_TRUE(waitForFocus(field.pid()));
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    injector.key(kXRightCtrl, false);
    ASSERT_TRUE(pumpUntil([&] { return !m_home.historyLines().empty(); }, kTranscriptionLimit))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit)) << log();

    EXPECT_TRUE(quitsCleanly(tavren));
}

// A tap-started run, then the screen is locked (i3lock) while it records, and the user taps
// the shortcut at the locker to stop it: the run stops at the lock, nothing is pasted, the
// user's clipboard stays as it was, and the words said before the lock are in History. The
// silence stop is set far off, so that only the lock or the tap can end the run.
TEST_F(LockedScreenTest, AScreenLockedDuringARunStopsItThere) {
    ASSERT_TRUE(changeStoredSettings(
        m_home, [](AppSettings& settings) { settings.autoStopAfterSilence = 60; }));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));
    SelectionOwner usersCopy("clipboard", kUsersCopy);
    ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == kUsersCopy.toStdString(); }));
    const auto recording = [&] { return recordsFrom(tavren.pid()); };

    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    const auto logFrom = tavren.log().size();
    QProcess locker;
    ASSERT_TRUE(lock({"i3lock", "i3lock"}, locker));
    EXPECT_TRUE(
        tavren.waitForLog("dictation stopped reason=screenLocked", kRecordingLimit, logFrom))
        << log();
    // The stop tap at the locker, which a user would try.
    injector.tap(kXRightCtrl);
    EXPECT_TRUE(pumpUntil([&] { return !recording(); }, kRecordingLimit)) << log();
    ASSERT_TRUE(pumpUntil([&] { return !m_home.historyLines().empty(); }, kTranscriptionLimit))
        << log();
    ASSERT_TRUE(tavren.waitForLog("insertion skipped", kTranscriptionLimit, logFrom)) << log();
    EXPECT_TRUE(tavren.log().mid(logFrom).contains("reason=screenLocked")) << log();
    EXPECT_FALSE(tavren.log().contains("insertion started")) << log();
    EXPECT_EQ(m_home.historyLines().size(), 1u);
    EXPECT_EQ(clipboard.string(), kUsersCopy.toStdString());
    EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();

    ASSERT_TRUE(unlock(locker));
    EXPECT_EQ(clipboard.string(), kUsersCopy.toStdString());
    EXPECT_TRUE(quitsCleanly(tavren));
}

// F9 as the shortcut: its grab is active while the key is down, so the keyboard is grabbed at
// every press. That grab is ours, and no lock: the tap starts, the next one pastes.
TEST_F(LockedScreenTest, OurOwnShortcutsGrabIsNoLock) {
    ASSERT_TRUE(changeStoredSettings(m_home, [](AppSettings& settings) {
        settings.shortcutConfigurations = {
            {"6F1C9A52-3D0B-4E7A-9F3E-2B8D5C4A1E07", KeyboardShortcut(101, 0, false, "F9"),
             DictationTriggerMode::toggle, ShortcutAction::dictate()}};
    }));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    ASSERT_TRUE(tavren.waitForLog("shortcut grabbed shortcut=F9")) << log();
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));

    // Each press held until the application has judged it, as a user's press lasts: its grab
    // is active meanwhile.
    const auto pressF9 = [&] {
        const auto logFrom = tavren.log().size();
        injector.key(kXF9, true);
        const bool judged = pumpUntil(
            [&] {
                const QByteArray since = tavren.log().mid(logFrom);
                return since.contains("shortcut press handling begin") ||
                       since.contains("shortcut press ignored");
            },
            kRecordingLimit);
        injector.key(kXF9, false);
        return judged;
    };
    ASSERT_TRUE(pressF9()) << log();
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    ASSERT_TRUE(pressF9()) << log();
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit)) << log();
    EXPECT_FALSE(tavren.log().contains("reason=screenLocked")) << log();
    EXPECT_TRUE(pumpUntil([&] { return m_home.historyLines().size() == 1; }, kTranscriptionLimit));
    EXPECT_TRUE(quitsCleanly(tavren));
}

// A tap-started run while another program's menu holds the keyboard for 1.2 s (as long as a
// look through a menu, or a switcher, takes): the run goes on, its stop tap after the menu closed
// stops it (and starts nothing new), and the words are pasted.
TEST_F(LockedScreenTest, ARunDuringAnotherProgramsGrabGoesOn) {
    ASSERT_TRUE(changeStoredSettings(
        m_home, [](AppSettings& settings) { settings.autoStopAfterSilence = 60; }));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));
    const auto recording = [&] { return recordsFrom(tavren.pid()); };

    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    {
        GtkClient menu(GtkClient::Kind::menu);
        ASSERT_TRUE(pumpUntil([&] { return !menu.grabStatus().empty(); }));
        ASSERT_EQ(menu.grabStatus(), "success");
        ASSERT_TRUE(keyboardGrabbed());
        ASSERT_TRUE(m_speech.play()); // the menu stays open while the words are said
        pumpUntil([] { return false; }, std::chrono::milliseconds(1200));
        EXPECT_TRUE(recording()) << log();
    }
    ASSERT_TRUE(pumpUntil([] { return !keyboardGrabbed(); }));
    ASSERT_TRUE(waitForFocus(field.pid()));
    injector.tap(kXRightCtrl);
    EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit)) << log();
    EXPECT_FALSE(recording()) << log();
    const QByteArray text = tavren.log();
    EXPECT_FALSE(text.contains("reason=screenLocked")) << log();
    EXPECT_EQ(text.count("coordinator recorder started"), 1) << log();
    EXPECT_TRUE(pumpUntil([&] { return m_home.historyLines().size() == 1; }, kTranscriptionLimit));
    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
