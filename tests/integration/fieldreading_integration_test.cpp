// The field a dictation goes to, as the running tavren executable reads it from real GTK
// programs: a plain entry after 2,000 widgets (a large accessibility tree) is kept in History and
// spaced; a password entry whose program is busy at the press, the run then ended by Tab or by a
// click on "Sign in", leaves nothing in History; a quit while History waits for a busy
// program's field keeps the dictation. And the inserter in this process, whose
// accessibility connection is made after the program has focused its entry: the program's own
// search finds it. Run inside scripts/desktop-session.sh; waits are
// bounded and only for outside effects, generous enough for a loaded two-core machine.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/stoppedprocess.h"
#include "integration/support/tavrenprocess.h"

#include "core/dictationhistorystore.h"
#include "engine/desktop/textinserter.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "support/logcapture.h"

#include <QGuiApplication>

#include <algorithm>
#include <optional>

// Last: Xlib's macros break Qt headers included after them.
#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr unsigned kXTab = 23;

class FieldReadingTest : public DesktopTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    TavrenHome m_home;
    Speech m_speech;
};

// The entry comes after 2,000 labels in the window's accessibility tree, far more than a walk
// of the tree visits in the time a reading has: its program tells where its focus is, so the
// dictation is kept in History and a space goes between the word already there and the text.
TEST_F(FieldReadingTest, APlainEntryAfterTwoThousandWidgetsIsKeptAndSpaced) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    GtkClient entry(GtkClient::Kind::many);
    ASSERT_TRUE(waitForFocusedField(entry));
    ASSERT_TRUE(entry.send("end", "word"));
    ASSERT_TRUE(pumpUntil([&] { return entry.text() == "word"; }));

    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    injector.tap(kXRightCtrl);

    ASSERT_TRUE(pumpUntil([&] { return entry.text().size() > 4; }, kTranscriptionLimit)) << log();
    ASSERT_TRUE(pumpUntil([&] { return !m_home.historyLines().empty(); })) << log();
    const auto history = m_home.historyLines();
    ASSERT_EQ(history.size(), 1u);
    const auto kept = decodeHistoryLine(history[0]);
    ASSERT_TRUE(kept) << history[0];
    EXPECT_EQ(entry.text().toStdString(), "word " + kept->finalText);
    EXPECT_FALSE(tavren.log().contains("history entry dropped")) << log();
    EXPECT_TRUE(quitsCleanly(tavren));
}

// A password entry whose program is busy (stopped) from before the press, so that the reading
// at the start does not answer. The user dictates, then presses Tab or clicks "Sign in" while
// the program is still busy; once it goes on, the focus is on the button, and every later
// reading (at the release, at the paste and while History waits) finds the button and answers
// plain. None of them is of the run's field, nor came before the key or click: nothing is kept.
TEST_F(FieldReadingTest, APasswordDictationEndedByTabOrAClickIsNotKept) {
    enum class End { tab, click };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {{"Tab", End::tab}, {"a click on Sign in", End::click}};
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    const auto recording = [&] { return recordsFrom(tavren.pid()); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkClient signIn(GtkClient::Kind::signin);
        ASSERT_TRUE(waitForFocusedField(signIn));
        ASSERT_TRUE(signIn.send("where"));
        ASSERT_TRUE(signIn.buttonAt());
        const auto from = tavren.log().size();
        ASSERT_TRUE(pumpUntil([&] { return !recording(); })) << log();
        const auto buttonFocused = [&] {
            const auto& events = signIn.events();
            return std::find(events.begin(), events.end(), "focus button") != events.end();
        };

        StoppedProcess busy(signIn.pid());
        ASSERT_TRUE(busy.ok());
        injector.tap(kXRightCtrl);
        ASSERT_TRUE(pumpUntil(recording, kRecordingLimit)) << log();
        ASSERT_TRUE(m_speech.play());
        ASSERT_TRUE(tavren.waitForLog("run field did not answer", kRecordingLimit, from)) << log();
        if (c.end == End::tab) {
            injector.tap(kXTab);
        } else {
            injector.moveTo(signIn.buttonAt()->first, signIn.buttonAt()->second);
            injector.button(1, true);
            injector.button(1, false);
        }
        busy.resume();
        ASSERT_TRUE(pumpUntil(buttonFocused)) << "the focus did not move to the button";
        injector.tap(kXRightCtrl);

        // Long enough for every reading the entry may wait for, and for its limit.
        ASSERT_TRUE(tavren.waitForLog("history entry dropped", kTranscriptionLimit, from)) << log();
        EXPECT_TRUE(m_home.historyLines().empty()) << log();
        ASSERT_TRUE(
            pumpUntil([&] { return tavren.log().indexOf("insertion completed", from) >= 0; },
                      kTranscriptionLimit))
            << log();
    }
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(m_home.historyLines().empty());
}

// A plain entry whose program is busy from before the press until after Tavren has been told to
// quit: the dictation's History entry waits for the field's answer. The quit waits for it,
// within its limit, with the event loop running: once the program goes on, its field answers,
// and History keeps the dictation; the paste is read before the quit ends.
TEST_F(FieldReadingTest, AQuitWhileHistoryWaitsKeepsAPlainDictation) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    GtkClient entry(GtkClient::Kind::field);
    ASSERT_TRUE(waitForFocusedField(entry));

    StoppedProcess busy(entry.pid());
    ASSERT_TRUE(busy.ok());
    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    injector.tap(kXRightCtrl);
    ASSERT_TRUE(tavren.waitForLog("paste shortcut posted", kTranscriptionLimit)) << log();
    EXPECT_TRUE(m_home.historyLines().empty()) << "kept before the field answered";

    busy.resumeAfter(std::chrono::seconds(1));
    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(tavren.log().contains("coordinator quit waits entries=1")) << log();

    const auto history = m_home.historyLines();
    ASSERT_EQ(history.size(), 1u) << log();
    const auto kept = decodeHistoryLine(history[0]);
    ASSERT_TRUE(kept) << history[0];
    EXPECT_FALSE(kept->finalText.empty());
    // The paste waited for too: the program read the dictation before Tavren was gone.
    EXPECT_TRUE(
        pumpUntil([&] { return entry.text().contains(QString::fromStdString(kept->finalText)); },
                  std::chrono::seconds(10)))
        << entry.text().toStdString() << "\n"
        << log();
}

// This process has not listened for focus events before the program focused its entry (the
// program started before Tavren): the program is asked to search for its focused element, and
// finds the entry after its 2,000 labels at once; the paste's reading then only checks it, and
// the text is spaced from the word there.
TEST_F(DesktopTest, AProgramFocusedBeforeItsEventsWereHeardSearchesForItsFocus) {
    GtkClient entry(GtkClient::Kind::many);
    const auto window = waitForFocusedField(entry);
    ASSERT_TRUE(window);
    ASSERT_TRUE(entry.send("end", "word"));
    ASSERT_TRUE(pumpUntil([&] { return entry.text() == "word"; }));

    LogRing::shared().clear();
    AtspiSelectedTextSource accessibility(mainQueue);
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue, &accessibility);
    const AppInfo target = targetFor(entry.pid(), *window, "GTK");
    // As at a run's start, with a limit a loaded machine keeps: the program makes the
    // accessible objects of its 2,000 labels as it searches them the first time.
    std::optional<FocusedElementReading> atStart;
    accessibility.readFocusedElement(entry.pid(), 10, 5.0,
                                     [&](FocusedElementReading reading) { atStart = reading; });
    ASSERT_TRUE(pumpUntil([&] { return atStart.has_value(); }));
    ASSERT_TRUE(atStart->context.ok()) << atStart->context.error().localizedDescription;
    EXPECT_EQ(atStart->context->before, "word");
    EXPECT_FALSE(atStart->element.empty());
    EXPECT_TRUE(loggedAnywhere("accessibility field read by=collection answered=true"));
    LogRing::shared().clear();

    std::optional<FieldReadout> atPaste;
    inserter.insert("dictated", target, false, {}, true,
                    [&](FieldReadout readout) { atPaste = readout; });
    EXPECT_TRUE(pumpUntil([&] { return entry.text() == "word dictated"; }))
        << entry.text().toStdString();
    ASSERT_TRUE(atPaste);
    EXPECT_EQ(atPaste->reading, FieldReading::plain);
    EXPECT_EQ(atPaste->element, atStart->element);
    // What the search found is only checked the next time.
    EXPECT_TRUE(loggedAnywhere("accessibility field read by=known answered=true"));
}

} // namespace

// The clipboard of the test fixture needs the GUI application.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
