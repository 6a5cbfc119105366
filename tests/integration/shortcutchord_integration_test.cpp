// Key chords on a shortcut's key in the running tavren executable with the default shortcuts:
// Right Ctrl+A typed into a text field, a Right Ctrl hold that turns into Right Ctrl+A, and two
// AltGr characters on a German layout. None of them records, shows the HUD, pastes or keeps
// anything; the field gets only what the chord itself does. A clean press of the same key
// afterwards still starts its dictation, and since its start comes after any start the chords
// could have armed, it also shows that they armed none. Run inside scripts/desktop-session.sh;
// waits are bounded and wait for outside effects only.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/storedsettings.h"
#include "integration/support/tavrenprocess.h"

#include <QGuiApplication>

#include <vector>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr unsigned kXA = 38;
constexpr unsigned kXQ = 24;
constexpr unsigned kXRightAlt = 108;
constexpr unsigned kXF9 = 75;

// Where the `n`th (from 1) occurrence of `text` starts in `log`, or -1.
qsizetype nth(const QByteArray& log, const QByteArray& text, int n) {
    qsizetype at = -1;
    for (int i = 0; i < n; ++i) {
        at = log.indexOf(text, at + 1);
        if (at < 0)
            return -1;
    }
    return at;
}

// A keyboard layout for the whole X server while the object lives.
class KeyboardLayout {
public:
    explicit KeyboardLayout(const char* layout) {
        m_ok = runTool("setxkbmap", {"-layout", layout}).ok;
    }
    ~KeyboardLayout() { runTool("setxkbmap", {"-layout", "us"}); }
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

class ShortcutChordTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(readyToDictate(m_home));
    }

    // Starts tavren and then the field, which takes the focus, holding `text` selected.
    void startWithField(const QString& text) {
        // A backend address (where nothing listens), so that a double tap's style action starts
        // as it would in a build with a service; a build without one refuses it at once.
        m_tavren = std::make_unique<TavrenProcess>(
            m_home, TavrenStartOptions{{}, {}, {{"TAVREN_BACKEND_URL", "http://127.0.0.1:9"}}});
        ASSERT_TRUE(listensWithWindowUp(*m_tavren)) << log();
        m_windowsAtRest = visibleWindowsOf(pid()).size();
        // The main window comes up after the monitor; the field must come later to keep the focus.
        m_field = std::make_unique<TextField>();
        ASSERT_TRUE(waitForFocusedField(*m_field));
        // Carried out before any key is typed: a late "select" would replace what they typed.
        ASSERT_TRUE(m_field->send("select", text));
        ASSERT_EQ(m_field->text(), text);
    }

    // The first dictation start comes only after the `n`th press of `key` (the clean press),
    // and it is the only one.
    void expectOnlyTheCleanPressStarted(const char* key, int n, const char* action) {
        const QByteArray text = m_tavren->log();
        const qsizetype cleanPress = nth(text, QByteArray("shortcut press shortcut=") + key, n);
        const qsizetype started = text.indexOf("dictation start trace=");
        ASSERT_GE(cleanPress, 0) << log();
        ASSERT_GE(started, 0) << log();
        EXPECT_GT(started, cleanPress) << "a chord started a run\n" << log();
        EXPECT_EQ(text.count("dictation start trace="), 1) << log();
        const QByteArray line = text.mid(started, text.indexOf('\n', started) - started);
        EXPECT_TRUE(line.contains(QByteArray(" action=") + action)) << line.toStdString();
        const qsizetype shown = text.indexOf("updateHUD show");
        EXPECT_TRUE(shown < 0 || shown > started) << "the HUD showed for a chord\n" << log();
    }

    void quit() {
        injector.tap(kXEscape);
        EXPECT_TRUE(quitsCleanly(*m_tavren));
        EXPECT_TRUE(m_home.recordings().empty());
    }

    std::int64_t pid() const { return m_tavren->pid(); }
    std::string log() const { return m_tavren ? m_tavren->log().toStdString() : std::string(); }

    TavrenHome m_home;
    std::unique_ptr<TavrenProcess> m_tavren;
    std::unique_ptr<TextField> m_field;
    qsizetype m_windowsAtRest = 0;
};

// Right Ctrl+A at typing speed, twice within the double-tap window, then a plain tap: only the
// tap starts a dictation, as a first tap (automatic dictate, not the double tap's translation).
TEST_F(ShortcutChordTest, RightCtrlPlusAAtTypingSpeedStartsNothing) {
    startWithField("keep these words");
    std::vector<InputMove> moves;
    for (int i = 0; i < 2; ++i) {
        moves.insert(moves.end(),
                     {keyMove(kXRightCtrl, true, i == 0 ? 0 : 80), keyMove(kXA, true, 30),
                      keyMove(kXA, false, 60), keyMove(kXRightCtrl, false, 30)});
    }
    moves.insert(moves.end(), {keyMove(kXRightCtrl, true, 80), keyMove(kXRightCtrl, false, 50)});
    injector.play(moves);

    ASSERT_TRUE(m_tavren->waitForLog("coordinator recorder started", kRecordingLimit)) << log();
    expectOnlyTheCleanPressStarted("Right Ctrl", 3, "dictate");
    EXPECT_EQ(m_field->text(), QStringLiteral("keep these words"));
    quit();
}

// Right Ctrl+click (to multi-select, to open a link) at clicking speed: the click 60 ms after the
// press makes it a chord, so it starts nothing; the same press without the click starts a
// dictation.
TEST_F(ShortcutChordTest, RightCtrlPlusClickStartsNothing) {
    startWithField("keep these words");
    const auto field = waitForFocus(m_field->pid());
    ASSERT_TRUE(field);
    const auto [x, y] = injector.origin(*field);
    injector.moveTo(x + 20, y + 20);
    injector.play({keyMove(kXRightCtrl, true), buttonMove(1, true, 60), buttonMove(1, false, 30),
                   keyMove(kXRightCtrl, false, 30)});
    ASSERT_TRUE(m_tavren->waitForLog("shortcut chord shortcut=Right Ctrl")) << log();
    EXPECT_FALSE(recordsFrom(pid())) << log();
    injector.play({keyMove(kXRightCtrl, true, 80), keyMove(kXRightCtrl, false, 120)});

    ASSERT_TRUE(m_tavren->waitForLog("coordinator recorder started", kRecordingLimit)) << log();
    EXPECT_TRUE(pumpUntil([&] { return recordsFrom(pid()); })) << log();
    expectOnlyTheCleanPressStarted("Right Ctrl", 2, "dictate");
    quit();
}

// Right Ctrl held until its dictation records, then A: the run is taken back at once, with no
// transcription, no paste and no history entry, and the HUD goes.
TEST_F(ShortcutChordTest, AHoldThatBecomesRightCtrlPlusALeavesNothing) {
    startWithField("keep these words");
    injector.key(kXRightCtrl, true);
    ASSERT_TRUE(m_tavren->waitForLog("coordinator recorder started", kRecordingLimit)) << log();
    injector.play({keyMove(kXA, true), keyMove(kXA, false, 40), keyMove(kXRightCtrl, false, 30)});

    EXPECT_TRUE(pumpUntil([&] { return !recordsFrom(pid()); })) << log();
    EXPECT_TRUE(m_tavren->waitForLog("dictation cancel flow requested")) << log();
    EXPECT_TRUE(m_tavren->log().contains("source=chord")) << log();
    EXPECT_TRUE(pumpUntil([&] { return visibleWindowsOf(pid()).size() == m_windowsAtRest; }))
        << "the HUD stayed\n"
        << log();
    EXPECT_FALSE(m_tavren->log().contains("stopAndCommit -> transcribing")) << log();
    EXPECT_EQ(m_field->text(), QStringLiteral("keep these words"));
    EXPECT_EQ(m_home.historyLines().size(), 0u);
    quit();
}

// Two AltGr characters 120 ms apart on a German layout (AltGr+Q is "@"): both reach the field and
// neither is a tap of Right Alt, so no double tap starts the style action; a clean double tap
// afterwards does.
TEST_F(ShortcutChordTest, TwoAltGrCharactersOnAGermanLayoutStartNothing) {
    KeyboardLayout german("de");
    ASSERT_TRUE(german.ok());
    startWithField("");
    const std::vector<InputMove> character = {keyMove(kXRightAlt, true), keyMove(kXQ, true, 30),
                                              keyMove(kXQ, false, 40),
                                              keyMove(kXRightAlt, false, 20)};
    std::vector<InputMove> moves = character;
    moves.push_back(keyMove(kXRightAlt, true, 120));
    moves.insert(moves.end(), character.begin() + 1, character.end());
    injector.play(moves);
    ASSERT_TRUE(pumpUntil([&] { return m_field->text() == QStringLiteral("@@"); }))
        << m_field->text().toStdString();
    injector.play({keyMove(kXRightAlt, true), keyMove(kXRightAlt, false, 50),
                   keyMove(kXRightAlt, true, 80), keyMove(kXRightAlt, false, 50)});

    ASSERT_TRUE(m_tavren->waitForLog("coordinator recorder started", kRecordingLimit)) << log();
    expectOnlyTheCleanPressStarted("Right Alt", 4, "style");
    EXPECT_EQ(m_field->text(), QStringLiteral("@@"));
    quit();
}

// F9 as a toggle dictation key, its stop press held while the text is transcribed and pasted:
// the key's grab is active while it is down and would take the paste too. The paste reaches the
// field while F9 is still held.
TEST_F(ShortcutChordTest, APasteWhileTheDictationKeyIsStillHeldReachesTheField) {
    ASSERT_TRUE(changeStoredSettings(m_home, [](AppSettings& settings) {
        settings.shortcutConfigurations = {
            {"6F1C9A52-3D0B-4E7A-9F3E-2B8D5C4A1E07", KeyboardShortcut(101, 0, false, "F9"),
             DictationTriggerMode::toggle, ShortcutAction::dictate()}};
    }));
    Speech speech;
    ASSERT_TRUE(speech.say());
    startWithField("");
    ASSERT_TRUE(m_tavren->waitForLog("shortcut grabbed shortcut=F9")) << log();

    injector.tap(kXF9);
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(pid()); }, kRecordingLimit)) << log();
    ASSERT_TRUE(speech.play());
    injector.key(kXF9, true);
    ASSERT_TRUE(m_tavren->waitForLog("insertion completed", kTranscriptionLimit)) << log();
    EXPECT_TRUE(pumpUntil([&] { return !m_field->text().isEmpty(); })) << log();
    injector.key(kXF9, false);
    EXPECT_EQ(m_home.historyLines().size(), 1u);
    EXPECT_TRUE(quitsCleanly(*m_tavren));
}

// Right Alt's double tap after the layout is switched, while the app runs, to one where that key
// is AltGr (ISO_Level3_Shift, with no modifier bit of its own): the key is matched by its place,
// so both presses are clean presses of Right Alt and the double tap starts its action.
class AltGrLayoutTest : public ShortcutChordTest,
                        public ::testing::WithParamInterface<const char*> {};

TEST_P(AltGrLayoutTest, RightAltDoubleTapStartsItsAction) {
    startWithField("");
    KeyboardLayout layout(GetParam());
    ASSERT_TRUE(layout.ok());
    injector.play({keyMove(kXRightAlt, true), keyMove(kXRightAlt, false, 90),
                   keyMove(kXRightAlt, true, 110), keyMove(kXRightAlt, false, 90)});
    ASSERT_TRUE(m_tavren->waitForLog("coordinator recorder started", kRecordingLimit)) << log();
    const QByteArray text = m_tavren->log();
    EXPECT_EQ(text.count("shortcut press shortcut=Right Alt"), 2) << log();
    EXPECT_FALSE(text.contains("shortcut chord")) << log();
    const qsizetype started = text.indexOf("dictation start trace=");
    ASSERT_GE(started, 0) << log();
    EXPECT_TRUE(text.mid(started, text.indexOf('\n', started) - started).contains(" action=style"))
        << log();
    quit();
}

INSTANTIATE_TEST_SUITE_P(Layouts, AltGrLayoutTest, ::testing::Values("de", "fr"),
                         [](const auto& test) { return std::string(test.param); });

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
