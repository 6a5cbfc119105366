// The Keyboard controls page of the running tavren executable: a shortcut recorded in the capture
// dialog with real keys (XTest) lands in the defaults file and drives dictation, the old one no
// longer does, keys pressed while the dialog is open start nothing, a translate action is picked
// in the language picker, and a dictation lands in the page's own try field. Widgets are found
// and pressed through AT-SPI. Run inside scripts/desktop-session.sh; waits are bounded.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/storedsettings.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include "core/appsettings.h"
#include "core/dictationhistoryentry.h"
#include "core/l10n.h"

#include <QGuiApplication>
#include <QThread>

#include <fstream>

// Xlib defines macros that clash with Qt names: after every Qt header.
#include "integration/support/runningapptest.h"

#include <X11/keysym.h>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr std::chrono::seconds kUiLimit{15};
// Longer than automatic mode's wait for a second tap and its shortest hold together.
constexpr unsigned long kHoldMs = 1200;
constexpr unsigned kXLeftShift = 50;

class KeyboardPageTest : public RunningAppTest {
protected:
    KeyboardPageTest() : RunningAppTest(AppLanguage::english) {}

    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(changeStoredSettings(
            m_home, [](AppSettings& settings) { settings.language = AppLanguage::english; }));
        ASSERT_TRUE(m_speech.say());
    }

    // Holds the keys long enough to dictate, with speech played meanwhile.
    bool holdAndSpeak(TavrenProcess& tavren, std::initializer_list<unsigned> keys) {
        for (unsigned key : keys)
            injector.key(key, true);
        const bool recording =
            pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit);
        if (recording) {
            EXPECT_TRUE(m_speech.play());
        }
        QThread::msleep(kHoldMs);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            injector.key(*it, false);
        return recording;
    }

    // Holds the keys and reports whether a recording started meanwhile.
    bool holdStartsRecording(TavrenProcess& tavren, std::initializer_list<unsigned> keys) {
        for (unsigned key : keys)
            injector.key(key, true);
        const bool recording = pumpUntil([&] { return recordsFrom(tavren.pid()); },
                                         std::chrono::milliseconds(kHoldMs + 600));
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            injector.key(*it, false);
        return recording;
    }

    // Shows the Keyboard Controls page with a click on its section, as the user would.
    bool openKeyboardControls(TavrenProcess& tavren) {
        Accessible section = waitForNamed(tavren.pid(), {ATSPI_ROLE_PUSH_BUTTON},
                                          text("section.keyboardControls"), kUiLimit);
        if (!section)
            return false;
        pointer.click(section.screenRect().center());
        return true;
    }

    // Opens a row's pull-down (by its accessible name) and chooses an entry with the keyboard:
    // pop-up menus are not in the accessible tree, and Up from a fresh menu selects the last
    // entry.
    bool chooseFromMenu(TavrenProcess& tavren, const std::string& menu, int upPresses) {
        Accessible button = waitForNamed(tavren.pid(), {ATSPI_ROLE_PUSH_BUTTON}, menu, kUiLimit);
        if (!button)
            return false;
        const qsizetype before = visibleWindowsOf(tavren.pid()).size();
        if (!button.act() ||
            !pumpUntil([&] { return visibleWindowsOf(tavren.pid()).size() > before; }, kUiLimit))
            return false;
        for (int i = 0; i < upPresses; ++i)
            pointer.key(XK_Up);
        pointer.key(XK_Return);
        return true;
    }

    Speech m_speech;
    Pointer pointer;
};

TEST_F(KeyboardPageTest, RecordedChordIsStoredAndDictatesAndTheOldOneNoLongerDoes) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    ASSERT_TRUE(openKeyboardControls(tavren)) << log();

    // The first row's activation menu ends with "record a shortcut".
    ASSERT_TRUE(chooseFromMenu(tavren, text("shortcut.activationShortcut"), 1))
        << "running " << tavren.isRunning() << "\n"
        << describeTree(tavren.pid()) << log();
    Accessible save =
        waitForNamed(tavren.pid(), {ATSPI_ROLE_PUSH_BUTTON}, text("button.confirm"), kUiLimit);
    ASSERT_TRUE(save) << "the capture dialog did not open\n" << log();
    EXPECT_FALSE(save.has(ATSPI_STATE_ENABLED) && save.has(ATSPI_STATE_SENSITIVE));

    // While the dialog is open the old shortcut starts nothing.
    EXPECT_FALSE(holdStartsRecording(tavren, {kXRightCtrl})) << log();

    injector.key(kXLeftAlt, true);
    injector.key(kXLeftShift, true);
    injector.key(kXLeftShift, false);
    injector.key(kXLeftAlt, false);
    ASSERT_TRUE(pumpUntil([&] { return save.has(ATSPI_STATE_SENSITIVE); }, kUiLimit)) << log();
    ASSERT_TRUE(save.act());
    const KeyboardShortcut altShift(0, kModifierAlt | kModifierShift, true, "");
    ASSERT_TRUE(pumpUntil(
        [&] { return storedSettings(m_home).shortcutConfigurations.at(0).shortcut == altShift; },
        kUiLimit))
        << log();
    EXPECT_EQ(storedSettings(m_home).shortcutConfigurations.size(), 3u);

    // The new chord dictates into another client; Right Ctrl held alone no longer starts.
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));
    EXPECT_FALSE(holdStartsRecording(tavren, {kXRightCtrl})) << log();
    ASSERT_TRUE(holdAndSpeak(tavren, {kXLeftAlt, kXLeftShift})) << log();
    ASSERT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kTranscriptionLimit)) << log();
    ASSERT_TRUE(pumpUntil([&] { return !recordsFrom(tavren.pid()); }, kRecordingLimit));

    EXPECT_TRUE(quitsCleanly(tavren));
}

TEST_F(KeyboardPageTest, TranslateActionIsPickedAndTheTryFieldTakesADictation) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    ASSERT_TRUE(openKeyboardControls(tavren)) << log();

    // The action menu: dictate, a divider, translate, style; translate is second from the end.
    ASSERT_TRUE(chooseFromMenu(tavren, text("shortcut.action"), 2)) << log();
    Accessible search = waitForNamed(tavren.pid(), {ATSPI_ROLE_ENTRY, ATSPI_ROLE_TEXT},
                                     text("translationPicker.searchPlaceholder"), kUiLimit);
    ASSERT_TRUE(search) << "the language picker did not open\n" << log();
    pointer.click(search.screenRect().center());
    pointer.type("german");
    Accessible german = waitForNamed(tavren.pid(), {}, "German (de)", kUiLimit);
    ASSERT_TRUE(german) << describeTree(tavren.pid()) << log();
    ASSERT_TRUE(german.act());
    ASSERT_TRUE(pumpUntil(
        [&] {
            return storedSettings(m_home).shortcutConfigurations.at(0).action ==
                   ShortcutAction::translate(TranslationLanguage("de"));
        },
        kUiLimit))
        << log();

    // Back to plain dictation, then dictate into the page's own try field.
    ASSERT_TRUE(chooseFromMenu(tavren, text("shortcut.action"), 3)) << log();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return storedSettings(m_home).shortcutConfigurations.at(0).action ==
                   ShortcutAction::dictate();
        },
        kUiLimit))
        << log();
    Accessible tryField = waitForNamed(tavren.pid(), {ATSPI_ROLE_TEXT, ATSPI_ROLE_ENTRY},
                                       text("keyboard.tryYourKeys"), kUiLimit);
    ASSERT_TRUE(tryField) << log();
    pointer.click(tryField.screenRect().center());
    ASSERT_TRUE(pumpUntil([&] { return tryField.has(ATSPI_STATE_FOCUSED); }, kUiLimit));
    ASSERT_TRUE(holdAndSpeak(tavren, {kXRightCtrl})) << log();
    EXPECT_TRUE(pumpUntil([&] { return !tryField.contents().empty(); }, kTranscriptionLimit))
        << log();

    EXPECT_TRUE(quitsCleanly(tavren));
}

// The running dictation's shortcut removed on the page while its key is held: its release would
// never be recognised and silence does not end a held recording, so the run ends at once as a
// stop and its words are kept.
TEST_F(KeyboardPageTest, RemovingTheRunningShortcutEndsTheRunWithItsWordsKept) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    ASSERT_TRUE(openKeyboardControls(tavren)) << log();
    // The first row's remove button: the defaults' Right Ctrl dictation.
    Accessible remove = waitForNamed(tavren.pid(), {ATSPI_ROLE_PUSH_BUTTON},
                                     text("shortcut.removeConfiguration"), kUiLimit);
    ASSERT_TRUE(remove) << describeTree(tavren.pid()) << log();

    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
    ASSERT_TRUE(tavren.waitForLog("next=listening", kRecordingLimit)) << log();
    ASSERT_TRUE(m_speech.play());
    ASSERT_TRUE(remove.act());
    ASSERT_TRUE(pumpUntil(
        [&] { return storedSettings(m_home).shortcutConfigurations.size() == 2u; }, kUiLimit))
        << log();
    // Ended with the key still held.
    EXPECT_TRUE(pumpUntil([&] { return !recordsFrom(tavren.pid()); }, kRecordingLimit)) << log();
    EXPECT_TRUE(tavren.waitForLog("recording stopped: its shortcut is no longer followed"))
        << log();
    injector.key(kXRightCtrl, false);
    const auto history = [&] {
        std::ifstream in(m_home.historyFile());
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            found.push_back(line);
        return found;
    };
    ASSERT_TRUE(pumpUntil([&] { return !history().empty(); }, kTranscriptionLimit)) << log();
    ASSERT_EQ(history().size(), 1u);
    const auto entry = decodeHistoryLine(history().front());
    ASSERT_TRUE(entry) << history().front();
    EXPECT_FALSE(entry->originalText.empty());

    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
