// One dictation through the running tavren executable, driven the way a user drives it: the
// default shortcut (Right Ctrl, automatic mode) pressed with XTest, speech played into the
// virtual microphone, the text pasted into the focused text field and written to the history
// once, the focus never taken from the field, and a clean quit with no recording left. Run
// inside scripts/desktop-session.sh; waits are bounded and only for outside effects.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/playedaudio.h"
#include "integration/support/stoppedprocess.h"
#include "integration/support/stoppedthread.h"
#include "integration/support/tavrenprocess.h"

#include "core/dictationhistorystore.h"
#include "engine/desktop/dictationspacing.h"
#include "engine/enginetestsupport.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <optional>

// Last: Xlib's macros break Qt headers included after them.
#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

enum class Gesture { hold, tap };

struct GestureCase {
    const char* name;
    Gesture gesture;
    // How the run was driven, as the success event reports it.
    const char* effectiveTriggerMode;
};

const GestureCase kGestures[] = {
    {"hold", Gesture::hold, "automatic_hold"},
    {"tap", Gesture::tap, "automatic_toggle"},
};

// Also without a window manager: the focus is then the X input focus, which the field takes.
class DictationEndToEndTest : public DesktopTest,
                              public ::testing::WithParamInterface<GestureCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    // The top-level window of a client's process, focused or not.
    std::optional<WindowId> windowOf(std::int64_t pid) {
        std::optional<WindowId> found;
        pumpUntil([&] {
            const ToolResult search =
                runTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
            const auto ids = QString::fromLatin1(search.output).split('\n', Qt::SkipEmptyParts);
            for (const auto& id : ids) {
                auto info = windows.windowInfo(id.toULongLong());
                if (info && info->pid == pid)
                    found = id.toULongLong();
            }
            return found.has_value();
        });
        return found;
    }

    // The window that has the focus is the field's own.
    bool fieldHasFocus(WindowId field) {
        const auto active = windows.activeWindow();
        return active && *active == field;
    }

    // Tavren listening for its shortcuts with its window up, then the field focused: the field
    // must come after the window to keep the focus.
    ::testing::AssertionResult readyWithFocusedField(TavrenProcess& tavren,
                                                     std::optional<TextField>& field) {
        if (auto listening = listensWithWindowUp(tavren); !listening)
            return listening;
        field.emplace();
        if (!waitForFocusedField(*field))
            return ::testing::AssertionFailure() << "the field never got the focus";
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir m_dir;
    TavrenHome m_home;
    Speech m_speech;
};

class DictationEndToEndQuitTest : public DictationEndToEndTest {
protected:
    // A tapped dictation into a focused field, its speech played, still recording.
    ::testing::AssertionResult speakIntoAField(TavrenProcess& tavren,
                                               std::optional<TextField>& field) {
        if (auto ready = readyWithFocusedField(tavren, field); !ready)
            return ready;
        injector.tap(kXRightCtrl);
        if (!pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit))
            return ::testing::AssertionFailure() << "no recording";
        if (!m_speech.play())
            return ::testing::AssertionFailure() << "the speech was not played";
        return ::testing::AssertionSuccess();
    }
};

TEST_P(DictationEndToEndTest, SpeechArrivesInTheFocusedFieldAndTheHistoryOnce) {
    const GestureCase& gesture = GetParam();
    TavrenProcess tavren(m_home, {{}, {}, {{"TAVREN_ANALYTICS_DEBUG", "1"}}});
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    const QStringList tavrenWindows = visibleWindowsOf(tavren.pid());
    ASSERT_FALSE(recordsFrom(tavren.pid()));

    TextField field;
    const auto fieldWindow = waitForFocusedField(field);
    ASSERT_TRUE(fieldWindow);

    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    const auto pressedAt = std::chrono::steady_clock::now();
    if (gesture.gesture == Gesture::hold)
        injector.key(kXRightCtrl, true);
    else
        injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    EXPECT_TRUE(fieldHasFocus(*fieldWindow));
    ASSERT_TRUE(m_speech.play());
    // The HUD shows the listening state and still leaves the focus where it was.
    EXPECT_GT(visibleWindowsOf(tavren.pid()).size(), tavrenWindows.size()) << "no HUD";
    EXPECT_TRUE(fieldHasFocus(*fieldWindow));
    if (gesture.gesture == Gesture::hold) {
        QThread::msleep(static_cast<unsigned long>(std::max<std::int64_t>(
            0, (kHoldAtLeast - (std::chrono::steady_clock::now() - pressedAt)) /
                   std::chrono::milliseconds(1))));
        injector.key(kXRightCtrl, false);
    } else {
        injector.tap(kXRightCtrl);
    }

    ASSERT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit)) << log();
    ASSERT_TRUE(pumpUntil([&] { return !m_home.historyLines().empty(); })) << log();
    ASSERT_TRUE(tavren.waitForLog("event=dictation_success")) << log();
    EXPECT_TRUE(fieldHasFocus(*fieldWindow));

    const auto history = m_home.historyLines();
    ASSERT_EQ(history.size(), 1u);
    const auto entry = decodeHistoryLine(history[0]);
    ASSERT_TRUE(entry) << history[0];
    EXPECT_EQ(field.text().toStdString(), entry->finalText);
    EXPECT_EQ(entry->dictationModel, DictationModelKind::parakeetV3);
    const QByteArray success = tavren.log().mid(tavren.log().indexOf("event=dictation_success"));
    EXPECT_TRUE(success.left(success.indexOf('\n')).contains(gesture.effectiveTriggerMode))
        << success.left(success.indexOf('\n')).toStdString();

    EXPECT_TRUE(pumpUntil([&] { return !recording() && m_home.recordings().empty(); })) << log();
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(m_home.recordings().empty());
    EXPECT_EQ(m_home.historyLines().size(), 1u);
}

// Quitting in the middle of a recording stops it there: what was said so far is kept in
// History and not pasted, the exit is clean and no recording is left behind.
TEST_F(DictationEndToEndQuitTest, SigtermWhileRecordingKeepsTheWordsInHistoryOnly) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    std::optional<TextField> field;
    ASSERT_TRUE(speakIntoAField(tavren, field)) << log();
    ASSERT_FALSE(m_home.recordings().empty()) << log();

    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(tavren.log().contains("dictation stopped reason=quit")) << log();
    EXPECT_TRUE(tavren.log().contains("insertion skipped")) << log();
    EXPECT_FALSE(tavren.log().contains("paste shortcut posted")) << log();
    EXPECT_TRUE(m_home.recordings().empty()) << log();
    const auto history = m_home.historyLines();
    ASSERT_EQ(history.size(), 1u) << log();
    const auto entry = decodeHistoryLine(history[0]);
    ASSERT_TRUE(entry) << history[0];
    EXPECT_FALSE(entry->finalText.empty());
    EXPECT_TRUE(field->text().isEmpty()) << field->text().toStdString();
}

// SIGTERM (a logout) while the words are transcribed, the key already let go: the words are
// still pasted into the field, which has the focus, and kept in History, within the quit's
// bound. The transcriber is held still until the quit has begun, so that the quit always comes
// first.
TEST_F(DictationEndToEndQuitTest, SigtermWhileTranscribingStillPastesAndKeepsTheWords) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    std::optional<TextField> field;
    ASSERT_TRUE(speakIntoAField(tavren, field)) << log();

    std::optional<StoppedThread> transcriber(std::in_place, tavren.pid(), "transcriber");
    if (!transcriber->ok())
        GTEST_SKIP() << "ptrace cannot stop one thread here";
    const qsizetype stopAt = tavren.log().size();
    injector.tap(kXRightCtrl);
    ASSERT_TRUE(tavren.waitForLog("coordinator transcription begin", kRecordingLimit, stopAt))
        << log();
    const auto began = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(tavren.pid()), SIGTERM);
    // The quit began while the transcriber was held: the words were still being transcribed.
    ASSERT_TRUE(tavren.waitForLog("coordinator quit waits", kRecordingLimit, stopAt)) << log();
    transcriber.reset();

    ASSERT_TRUE(tavren.waitForEnd(TavrenProcess::kQuitLimit)) << "the quit hung\n" << log();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(tavren.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavren.process().exitCode(), 0) << log();
    EXPECT_LT(took, std::chrono::seconds(10))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
        << log();
    ASSERT_TRUE(pumpUntil([&] { return !field->text().isEmpty(); })) << log();
    const auto history = m_home.historyLines();
    ASSERT_EQ(history.size(), 1u) << log();
    const auto entry = decodeHistoryLine(history[0]);
    ASSERT_TRUE(entry) << history[0];
    EXPECT_EQ(field->text().trimmed().toStdString(), entry->finalText);
    EXPECT_TRUE(m_home.recordings().empty()) << log();
}

// SIGTERM between the paste and the clipboard restore: the user's clipboard is put back while
// the application quits instead of being lost with it (the restore waits about 1.4 s).
TEST_F(DictationEndToEndQuitTest, SigtermBeforeTheClipboardRestorePutsTheClipboardBack) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    std::optional<TextField> opened;
    ASSERT_TRUE(readyWithFocusedField(tavren, opened)) << log();
    ASSERT_TRUE(clipboard.setString("the user's own words"));

    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    injector.tap(kXRightCtrl);
    ASSERT_TRUE(tavren.waitForLog("paste shortcut posted", kTranscriptionLimit)) << log();
    EXPECT_TRUE(quitsCleanly(tavren));

    const QByteArray text = tavren.log();
    const auto restored = text.indexOf("clipboard restored");
    ASSERT_GE(restored, 0) << "the user's clipboard was never put back\n" << log();
    if (restored < text.indexOf("app terminate"))
        GTEST_SKIP() << "the restore was due before the quit arrived";
    const QByteArray line = text.mid(restored, text.indexOf('\n', restored) - restored);
    EXPECT_TRUE(line.contains("previousItems=1")) << line.toStdString();
}

// Double taps of Right Ctrl (the translate shortcut) at finger speed into a Qt and a GTK field:
// every selected-text read answers, and the application still quits on SIGTERM. (Reading a GTK
// application's selection once froze the whole application.)
TEST_F(DictationEndToEndQuitTest, DoubleTapsAtFingerSpeedLeaveTheApplicationAnswering) {
    // A backend address (where nothing listens), so that the translate shortcut runs and reads
    // the selection: a build without one refuses it before reading anything.
    TavrenProcess tavren(m_home, {{}, {}, {{"TAVREN_BACKEND_URL", "http://127.0.0.1:9"}}});
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    const auto count = [&](const char* text) { return tavren.log().count(text); };

    TextField qtField;
    GtkClient gtkField(GtkClient::Kind::field);
    struct Field {
        const char* name;
        std::function<std::int64_t()> pid;
        std::function<void()> select;
    };
    const Field fields[] = {
        {"Qt", [&] { return qtField.pid(); }, [&] { qtField.send("select", "guten Morgen"); }},
        {"GTK", [&] { return gtkField.pid(); }, [&] { gtkField.send("select", "guten Tag"); }},
    };
    ASSERT_TRUE(qtField.waitReady());
    ASSERT_TRUE(gtkField.waitReady());
    constexpr int kDoubleTaps = 4;
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        const auto window = windowOf(field.pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(windows.activate(*window));
        ASSERT_TRUE(pumpUntil([&] { return fieldHasFocus(*window); }));
        field.select();
        for (int tap = 0; tap < kDoubleTaps; ++tap) {
            const auto answered = count("selected text read s"); // succeeded or skipped
            // Held 50 ms, 80 ms apart: how fast a finger taps twice.
            injector.play({keyMove(kXRightCtrl, true), keyMove(kXRightCtrl, false, 50),
                           keyMove(kXRightCtrl, true, 80), keyMove(kXRightCtrl, false, 50)});
            ASSERT_TRUE(tavren.waitForLog("selected text preflight action=translate",
                                          std::chrono::seconds(10),
                                          tavren.log().lastIndexOf("selected text preflight") + 1))
                << log();
            // A frozen read never answers; a busy machine's takes a few seconds at most.
            EXPECT_TRUE(pumpUntil([&] { return count("selected text read s") > answered; },
                                  std::chrono::seconds(15)))
                << "the read never answered\n"
                << log();
            injector.tap(kXEscape);
        }
    }
    EXPECT_TRUE(quitsCleanly(tavren));
}

// Two dictations into one GTK field: with the spacing setting on (the default), the second is
// kept from running into the first, decided from the text before the caret that the running
// application reads through AT-SPI.
TEST_F(DictationEndToEndQuitTest, TwoDictationsIntoOneGtkFieldAreNotGlued) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    GtkClient field(GtkClient::Kind::field);
    ASSERT_TRUE(field.waitReady());
    const auto window = windowOf(field.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(windows.activate(*window));
    ASSERT_TRUE(pumpUntil([&] { return fieldHasFocus(*window); }));
    ASSERT_TRUE(field.waitFocused());

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        injector.tap(kXRightCtrl);
        ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
        ASSERT_TRUE(m_speech.play());
        injector.tap(kXRightCtrl);
        ASSERT_TRUE(pumpUntil([&] { return tavren.log().count("insertion completed") >= run; },
                              kTranscriptionLimit))
            << log();
        ASSERT_TRUE(pumpUntil([&] { return m_home.historyLines().size() == std::size_t(run); }))
            << log();
    }
    const auto history = m_home.historyLines();
    const auto first = decodeHistoryLine(history.at(0));
    const auto second = decodeHistoryLine(history.at(1));
    ASSERT_TRUE(first && second);
    const std::string before = QString::fromStdString(first->finalText).right(2).toStdString();
    const std::string expected = first->finalText +
                                 (needsLeadingSpace(before, second->finalText) ? " " : "") +
                                 second->finalText;
    EXPECT_TRUE(pumpUntil([&] { return field.text().toStdString() == expected; }))
        << field.text().toStdString() << "\n"
        << log();
    EXPECT_TRUE(tavren.log().contains("leading space decided readable=true")) << log();
    EXPECT_TRUE(quitsCleanly(tavren));
}

// Another program's popup (an override-redirect window, mapped) holding the keyboard, as an
// open menu of another program does, on an X connection of its own.
class PopupGrab {
public:
    PopupGrab() : m_display(XOpenDisplay(nullptr)) {
        if (!m_display)
            return;
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        m_window = XCreateWindow(m_display, DefaultRootWindow(m_display), 40, 40, 120, 80, 0,
                                 CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect,
                                 &attributes);
        XMapRaised(m_display, m_window);
        XSync(m_display, False);
        // The grab needs the window viewable, which the server may take a moment to make it.
        m_held = pumpUntil([this] {
            return XGrabKeyboard(m_display, m_window, False, GrabModeAsync, GrabModeAsync,
                                 CurrentTime) == GrabSuccess;
        });
        XSync(m_display, False);
    }
    ~PopupGrab() {
        if (!m_display)
            return;
        XUngrabKeyboard(m_display, CurrentTime);
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    PopupGrab(const PopupGrab&) = delete;
    PopupGrab& operator=(const PopupGrab&) = delete;
    bool held() const { return m_held; }

private:
    Display* m_display;
    Window m_window = 0;
    bool m_held = false;
};

// Another program's menu holds the keyboard when the dictation is pasted, and the shortcut is
// held again meanwhile to go on dictating. The run ends only once the paste has given up, in
// its failure (neutral, the text on the clipboard and in History); the held shortcut records
// what the user says next, which goes into the field once the menu has closed, and the failure
// is shown once that run has ended. Nothing reaches stderr as an error.
TEST_F(DictationEndToEndQuitTest, AHoldThroughAKeyboardHeldAtThePasteDictatesAndTheFailureFollows) {
    TavrenProcess tavren(m_home, {{}, {}, {{"TAVREN_ANALYTICS_DEBUG", "1"}}});
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    std::optional<TextField> opened;
    ASSERT_TRUE(readyWithFocusedField(tavren, opened)) << log();
    TextField& field = *opened;
    const qsizetype windowsAtRest = visibleWindowsOf(tavren.pid()).size();
    const auto recording = [&] { return recordsFrom(tavren.pid()); };

    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    std::optional<PopupGrab> menu;
    menu.emplace();
    ASSERT_TRUE(menu->held());
    injector.tap(kXRightCtrl); // the stop
    // Pressed again at once, while the run is being finished, and held from now on.
    QThread::msleep(100);
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(tavren.waitForLog("insertion paste failed", kTranscriptionLimit)) << log();
    ASSERT_TRUE(tavren.waitForLog("shortcut waits for the end of the previous run"))
        << "the hold came after the run's end\n"
        << log();
    EXPECT_TRUE(tavren.log().contains("reason=keyboardHeld")) << log();
    ASSERT_TRUE(tavren.waitForLog("next=failed")) << log();
    EXPECT_TRUE(tavren.waitForLog("event=dictation_failed")) << log();

    // Still held: it records what the user says now.
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    menu.reset();
    ASSERT_TRUE(m_speech.play());
    injector.key(kXRightCtrl, false);
    ASSERT_TRUE(pumpUntil([&] { return m_home.historyLines().size() == 2; }, kTranscriptionLimit))
        << log();
    const auto first = decodeHistoryLine(m_home.historyLines().at(0));
    const auto second = decodeHistoryLine(m_home.historyLines().at(1));
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit)) << log();
    EXPECT_EQ(field.text().toStdString(), second->finalText);
    // At rest again, the first run's failure is on the HUD; the clipboard the second paste
    // found, the first run's text, is put back.
    ASSERT_TRUE(tavren.waitForLog("deferred failure shown", kTranscriptionLimit)) << log();
    EXPECT_GT(visibleWindowsOf(tavren.pid()).size(), windowsAtRest) << "no HUD";
    EXPECT_TRUE(pumpUntil([&] { return clipboard.string() == first->finalText; })) << log();

    EXPECT_TRUE(quitsCleanly(tavren));
    // Handled: none of its lines is an error, which the running app would put on stderr.
    for (const QByteArray& line : tavren.log().split('\n')) {
        if (line.contains("paste shortcut failed") || line.contains("insertion paste failed") ||
            line.contains("dictation failed")) {
            EXPECT_FALSE(line.contains(" error: ")) << line.toStdString();
        }
    }
}

// The key held through the whole dictation, as a new user holds it: a pause to think does not end
// the recording (the release does), and another key touched once the user has spoken keeps the
// words in History without pasting them over what that key did.
enum class HeldKeyScript { pauseToThink, otherKeyTouched };

class HeldKeyDictationTest : public DictationEndToEndTest {
protected:
    void run(HeldKeyScript script);
};

void HeldKeyDictationTest::run(HeldKeyScript script) {
    constexpr unsigned kXLeftShift = 50;
    const bool pause = script == HeldKeyScript::pauseToThink;
    if (!pause) {
        ASSERT_TRUE(m_speech.say("Please write this down, and then keep going for "
                                 "a little while longer."));
    }
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    std::optional<TextField> opened;
    ASSERT_TRUE(readyWithFocusedField(tavren, opened)) << log();
    TextField& field = *opened;

    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    if (pause) {
        // 1.6 s of silence, longer than the 1.1 s that ends a tapped recording.
        QThread::msleep(1600);
        QCoreApplication::processEvents();
        EXPECT_TRUE(recording()) << log();
        ASSERT_TRUE(m_speech.play());
        EXPECT_TRUE(recording()) << log();
    } else {
        injector.tap(kXLeftShift);
    }
    EXPECT_TRUE(field.text().isEmpty()) << "pasted before the release";
    injector.key(kXRightCtrl, false);

    ASSERT_TRUE(pumpUntil([&] { return !m_home.historyLines().empty(); }, kTranscriptionLimit))
        << log();
    const auto history = m_home.historyLines();
    ASSERT_EQ(history.size(), 1u);
    const auto entry = decodeHistoryLine(history[0]);
    ASSERT_TRUE(entry) << history[0];
    EXPECT_FALSE(entry->finalText.empty());
    if (pause) {
        ASSERT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); })) << log();
        EXPECT_EQ(field.text().toStdString(), entry->finalText);
        EXPECT_EQ(tavren.log().count("recording stopped runID="), 1) << log();
    } else {
        ASSERT_TRUE(tavren.waitForLog("insertion skipped")) << log();
        EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();
        EXPECT_FALSE(tavren.log().contains("insertion started")) << log();
    }
    EXPECT_TRUE(pumpUntil([&] { return !recording() && m_home.recordings().empty(); })) << log();
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_EQ(m_home.historyLines().size(), 1u);
}

TEST_F(HeldKeyDictationTest, APauseToThinkDoesNotEndTheRecording) {
    run(HeldKeyScript::pauseToThink);
}

TEST_F(HeldKeyDictationTest, AnotherKeyTouchedKeepsTheWordsInHistoryWithoutPasting) {
    run(HeldKeyScript::otherKeyTouched);
}

// A password dictated into a GTK password entry, with another key touched before the release:
// nothing is pasted, and nothing is kept either, not even in History.
TEST_F(HeldKeyDictationTest, AnotherKeyTouchedInAPasswordEntryKeepsNothing) {
    constexpr unsigned kXLeftShift = 50;
    ASSERT_TRUE(m_speech.say("Correct horse battery staple, and then keep going for "
                             "a little while longer."));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    GtkClient field(GtkClient::Kind::password);
    ASSERT_TRUE(waitForFocusedField(field));

    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    injector.tap(kXLeftShift);
    injector.key(kXRightCtrl, false);

    ASSERT_TRUE(tavren.waitForLog("insertion skipped", kTranscriptionLimit)) << log();
    ASSERT_TRUE(tavren.waitForLog("history entry dropped")) << log();
    EXPECT_TRUE(tavren.log().contains("reason=hiddenText")) << log();
    EXPECT_FALSE(tavren.log().contains("insertion started")) << log();
    EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();
    EXPECT_TRUE(pumpUntil([&] { return !recording() && m_home.recordings().empty(); })) << log();
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(m_home.historyLines().empty());
}

// A GTK entry whose program is stopped from the press, for one second and for six, so that its
// accessibility answers nothing meanwhile (a busy machine, the first dictation after the start).
// A password entry's words are kept nowhere, whether the key is let go, another key is touched
// first, or another window is activated first; a plain entry's are still kept once it answers
// (stopped for three seconds: longer than the reading at the start waits). All in one run of
// the application, the first case being its first dictation.
TEST_F(HeldKeyDictationTest, AnEntryThatAnswersLateKeepsAPasswordOutOfHistory) {
    constexpr unsigned kXLeftShift = 50;
    enum class End { release, lateKey, windowSwitch };
    struct Case {
        const char* name;
        GtkClient::Kind kind;
        std::chrono::milliseconds stopped;
        End end;
        bool kept;
    };
    using std::chrono::seconds;
    const auto password = GtkClient::Kind::password;
    const auto plain = GtkClient::Kind::field;
    const Case cases[] = {
        {"password, 1 s, release", password, seconds(1), End::release, false},
        {"password, 1 s, late key", password, seconds(1), End::lateKey, false},
        {"password, 1 s, window switch", password, seconds(1), End::windowSwitch, false},
        {"password, 6 s, release", password, seconds(6), End::release, false},
        {"password, 6 s, late key", password, seconds(6), End::lateKey, false},
        {"password, 6 s, window switch", password, seconds(6), End::windowSwitch, false},
        {"plain entry, 3 s, late key", plain, seconds(3), End::lateKey, true},
        {"plain entry, 3 s, window switch", plain, seconds(3), End::windowSwitch, true},
    };
    ASSERT_TRUE(m_speech.say("Correct horse battery staple, and then keep going for "
                             "a little while longer."));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    // Connected at the start, before the first dictation needs it.
    EXPECT_TRUE(tavren.waitForLog("accessibility connection warmed connected=true")) << log();
    GtkClient passwordEntry(password);
    GtkClient plainEntry(plain);
    TextField elsewhere; // the window activated before the key is let go
    ASSERT_TRUE(passwordEntry.waitReady() && plainEntry.waitReady() && elsewhere.waitReady());
    const auto elsewhereWindow = windowOf(elsewhere.pid());
    ASSERT_TRUE(elsewhereWindow);

    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    // Long enough for the field to answer once the program goes on, and for its limit.
    const auto decided = kTranscriptionLimit + seconds(20);
    std::size_t kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkClient& entry = c.kind == password ? passwordEntry : plainEntry;
        const auto window = windowOf(entry.pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(windows.activate(*window));
        ASSERT_TRUE(pumpUntil([&] { return fieldHasFocus(*window); }));
        const auto from = tavren.log().size();
        ASSERT_TRUE(pumpUntil([&] { return !recording(); })) << log();

        {
            // Busy (or hung) for that long from the moment the key goes down.
            StoppedProcess busy(entry.pid());
            ASSERT_TRUE(busy.ok());
            busy.resumeAfter(c.stopped);
            injector.key(kXRightCtrl, true);
            ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
            ASSERT_TRUE(m_speech.play());
            if (c.end == End::lateKey)
                injector.tap(kXLeftShift);
            if (c.end == End::windowSwitch) {
                ASSERT_TRUE(windows.activate(*elsewhereWindow));
                EXPECT_TRUE(pumpUntil([&] { return fieldHasFocus(*elsewhereWindow); }));
            }
            injector.key(kXRightCtrl, false);

            if (c.kept) {
                EXPECT_TRUE(pumpUntil([&] { return m_home.historyLines().size() > kept; }, decided))
                    << log();
                kept = m_home.historyLines().size();
            } else {
                EXPECT_TRUE(tavren.waitForLog("history entry dropped", decided, from)) << log();
            }
        }
        const QByteArray run = tavren.log().mid(from);
        EXPECT_EQ(run.contains("history entry dropped"), !c.kept) << run.toStdString();
        EXPECT_EQ(m_home.historyLines().size(), kept) << run.toStdString();
        // Ended (inserted or kept from the target): the next case starts from rest.
        ASSERT_TRUE(pumpUntil(
            [&] {
                return tavren.log().indexOf("insertion completed", from) >= 0 ||
                       tavren.log().indexOf("insertion skipped", from) >= 0;
            },
            decided))
            << log();
    }
    EXPECT_EQ(kept, 2u);
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_EQ(m_home.historyLines().size(), 2u);
}

// The edges of a dictation with the default shortcuts, where the double-tap window makes the
// press wait for its meaning.
class DictationEdgesTest : public DictationEndToEndTest {
protected:
    static long long millisecondsSince(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - since)
            .count();
    }
};

// Speech that starts with the press is in the recording from its first sound but for the
// chord-safe 0.12 s and the stream's opening, not only from after the 0.45 s the press waits for
// a second tap, and to its end. The recording is compared with the audio played, not with a
// clock: a busy machine starts the player later too. How much of the speech was missed, and how
// long the stream took to open, are measured by bench/pressrecording_bench.cpp.
TEST_F(DictationEdgesTest, SpeechThatStartsWithThePressIsWholeInTheRecording) {
    // What the chord-safe wait and the stream's opening may cost of the speech, with room for
    // every core being busy; the 0.45 s double-tap wait costs more.
    constexpr long long kMissedAtMostMs = 300;
    // The speech ends half a second or more before the release, which may cut the stream's last
    // moment.
    const QString played = m_dir.filePath("played.wav");
    ASSERT_TRUE(writeFromFirstSound(m_speech.file().toStdString(), played.toStdString(), 0.5));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    std::optional<TextField> opened;
    ASSERT_TRUE(readyWithFocusedField(tavren, opened)) << log();
    TextField& field = *opened;

    const auto pressedAt = std::chrono::steady_clock::now();
    injector.key(kXRightCtrl, true);
    // From the press on, as one speaks while pressing.
    ASSERT_TRUE(
        runTool("paplay", {"-d", QString::fromStdString(env("TAVREN_TEST_MIC_FEED")), played}).ok);
    const auto recording =
        keepRecording(m_home, m_dir.filePath("kept-recording.wav").toStdString());
    QThread::msleep(static_cast<unsigned long>(
        std::max<long long>(0, kHoldAtLeast.count() - millisecondsSince(pressedAt))));
    injector.key(kXRightCtrl, false);
    ASSERT_TRUE(recording) << "no recording to keep\n" << log();

    ASSERT_TRUE(pumpUntil([&] { return !m_home.historyLines().empty(); }, kTranscriptionLimit))
        << log();
    const auto found = findPlayedInRecording(played.toStdString(), *recording);
    ASSERT_TRUE(found) << "the recording could not be compared with the speech\n" << log();
    std::printf("[ measure  ] the recording begins %lld ms into the speech (%lld ms of it missed), "
                "holds %lld ms, similarity %.3f\n",
                found->startMs, found->soundMissedAtStartMs(), found->recordedMs,
                found->similarity);
    EXPECT_GT(found->similarity, 0.9) << "the recording is not the speech played\n" << log();
    EXPECT_LE(found->soundMissedAtStartMs(), kMissedAtMostMs) << log();
    EXPECT_TRUE(found->heardToTheEnd())
        << "the recording ended " << found->soundToMs - found->startMs - found->recordedMs
        << " ms before the speech did\n"
        << log();
    ASSERT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit)) << log();
    EXPECT_TRUE(quitsCleanly(tavren));
}

// Right Ctrl+A at typing speed: no stream opens, and nothing shows, stays on disk or reaches
// History.
TEST_F(DictationEdgesTest, AChordAtTypingSpeedLeavesNoHudFileOrHistory) {
    constexpr unsigned kXA = 38;
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    const qsizetype windowsBefore = visibleWindowsOf(tavren.pid()).size();

    injector.play({keyMove(kXRightCtrl, true), keyMove(kXA, true, 60), keyMove(kXA, false),
                   keyMove(kXRightCtrl, false)});
    ASSERT_TRUE(tavren.waitForLog("shortcut chord handling")) << log();
    EXPECT_FALSE(recordsFrom(tavren.pid())) << log();
    // Past the double-tap window: nothing may come of the press later either.
    pumpUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_FALSE(recordsFrom(tavren.pid())) << log();
    EXPECT_EQ(visibleWindowsOf(tavren.pid()).size(), windowsBefore) << "a HUD was shown";
    EXPECT_FALSE(tavren.log().contains("next=listening")) << log();
    EXPECT_FALSE(tavren.log().contains("coordinator early recording started")) << log();
    EXPECT_TRUE(m_home.recordings().empty());
    EXPECT_TRUE(m_home.historyLines().empty());
    EXPECT_TRUE(quitsCleanly(tavren));
}

// Tap, speak, and the silence stop ends the run; a tap seconds later (2 s, then 4 s) starts a
// recording that hears nothing: it ends by itself, with nothing pasted or kept, instead of
// listening on until someone speaks near the microphone.
TEST_F(DictationEdgesTest, ATapSecondsAfterTheSilenceStopLeavesNoRecordingOpen) {
    // The default silence stop (the tests' own settings wait 30 s).
    ASSERT_TRUE(
        m_home.writeSettings(DictationModelKind::parakeetV3, TavrenHome::testMicrophone(), 1.1));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    std::optional<TextField> opened;
    ASSERT_TRUE(readyWithFocusedField(tavren, opened)) << log();
    TextField& field = *opened;
    const auto recording = [&] { return recordsFrom(tavren.pid()); };

    int run = 0;
    for (const int delaySeconds : {2, 4}) {
        SCOPED_TRACE(delaySeconds);
        ++run;
        const QString before = field.text();
        injector.tap(kXRightCtrl);
        ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
        ASSERT_TRUE(m_speech.play());
        ASSERT_TRUE(pumpUntil([&] { return tavren.log().count("recording stopped runID=") >= run; },
                              kRecordingLimit))
            << log();
        const auto stoppedAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(pumpUntil([&] { return tavren.log().count("insertion completed") >= run; },
                              kTranscriptionLimit))
            << log();
        // The paste counts once the field asked for the text; it shows it a moment later.
        ASSERT_TRUE(pumpUntil([&] { return field.text() != before; })) << log();
        const QString typed = field.text();
        pumpUntil([] { return false; },
                  std::chrono::milliseconds(
                      std::max<long long>(0, delaySeconds * 1000 - millisecondsSince(stoppedAt))));

        injector.tap(kXRightCtrl);
        const auto tappedAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
        EXPECT_TRUE(pumpUntil([&] { return !recording(); }, std::chrono::seconds(15))) << log();
        EXPECT_LT(millisecondsSince(tappedAt), 15'000);
        // The log file may trail the closed stream a moment.
        EXPECT_TRUE(pumpUntil([&] {
            return tavren.log().count("recording ended without voice") >= run;
        })) << log();
        EXPECT_EQ(field.text(), typed);
        EXPECT_EQ(m_home.historyLines().size(), std::size_t(run));
    }
    EXPECT_TRUE(m_home.recordings().empty());
    EXPECT_TRUE(quitsCleanly(tavren));
}

INSTANTIATE_TEST_SUITE_P(Gestures, DictationEndToEndTest, ::testing::ValuesIn(kGestures),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace

// The clipboard of the test fixture needs the GUI application.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
