// The text inserter and the selected-text reader on a real X server: exact Unicode pasted into a
// Qt text field (with Alt held) and into a stock xterm on every keyboard layout, the clipboard
// given back, selections read through AT-SPI from Qt and GTK applications (read after read, at
// finger speed), the copy fallback and the target's own primary selection, never a Ctrl+C into an
// unknown window nor another program's selection; spaces around the text where the words would
// run together (also in a terminal, never in a password entry); a late clipboard owner's
// clipboard kept; and the permission snapshot with and without X.
// Run inside scripts/desktop-session.sh; waits are bounded, for outside effects only.
#include "integration/support/desktoptestsupport.h"

#include "core/appsettings.h"
#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/linuxkeymap.h"
#include "core/mainthreadstallmonitor.h"
#include "core/serialexecutor.h"
#include "engine/desktop/permissioncenter.h"
#include "engine/desktop/selectedtextreader.h"
#include "engine/desktop/textinserter.h"
#include "engine/desktop/windowprograms.h"
#include "engine/dictationadapters.h"
#include "engine/dictationcoordinator.h"
#include "engine/fakedictationcollaborators.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "platform/fake/fakeselectedtextsource.h"
#include "platform/pulse/pulseaudiobackend.h"
#include "platform/x11/x11permissionprobe.h"
#include "support/logcapture.h"
#include "ui/tray/ownkeyboardholders.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

std::string fileText(const QString& path) {
    std::ifstream in(path.toStdString());
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A program that owns the clipboard with "the busy program's copy" and answers every request
// only after `answerAfterMs`.
bool startBusyClipboardOwner(QProcess& owner, int answerAfterMs) {
    owner.start(TAVREN_TEST_SILENT_OWNER, {"--answer-after", QString::number(answerAfterMs),
                                           "the busy program's copy", "CLIPBOARD"});
    return owner.waitForStarted() && pumpUntil([&] { return owner.canReadLine(); }) &&
           QString::fromLatin1(owner.readLine()).startsWith("ready ");
}

// What the reader finds in the focused window; nothing when it finds none or never answers.
std::optional<SelectedTextInput> readSelection(SelectedTextReader& reader) {
    bool done = false;
    std::optional<SelectedTextInput> result;
    reader.readFocusedSelection(std::nullopt, [&](std::optional<SelectedTextInput> r) {
        done = true;
        result = std::move(r);
    });
    pumpUntil([&] { return done; });
    return result;
}

TEST_F(DesktopTest, PastesExactUnicodeWhileAltIsHeldAndRestoresTheClipboard) {
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    field.send("clip", "previous clipboard");
    ASSERT_TRUE(pumpUntil([&] { return field.clipped(); }));

    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut(9, 0x100000, false, "⌘V"),
                    KeyboardShortcut(58, 0x80000, true, "Left Option")});
    ASSERT_TRUE(monitor.start());

    injector.key(kXLeftAlt, true);
    ASSERT_TRUE(pumpUntil([&] { return delegate.log.size() == 1; }));

    const QString text = QString::fromUtf8("Grüße, 世界 — e\u0301 👍🏽 \"ok\"");
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    inserter.insert(text.toStdString(), targetFor(field.pid(), *window, "field"), true);
    EXPECT_TRUE(pumpUntil([&] { return field.text() == text; })) << field.text().toStdString();

    injector.key(kXLeftAlt, false);
    EXPECT_TRUE(pumpUntil([&] { return delegate.log.size() >= 2; }));
    // The paste chord, and the Alt it lifted and put back, are not the user's.
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"press Left Option", "release Left Option"}));

    EXPECT_TRUE(pumpUntil([] {
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        return mime && mime->text() == "previous clipboard" && mime->hasImage();
    })) << "the earlier clipboard, text and image, comes back";
    monitor.stop();
}

// Another client copies between the paste and the restore: the restore gives way, and the
// user's newest copy is what the clipboard holds.
TEST_F(DesktopTest, ACopyByAnotherClientBeforeTheRestoreIsKept) {
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    ASSERT_TRUE(clipboard.setString("the user's older copy"));

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    inserter.insert("dictated words", targetFor(field.pid(), *window, "field"), true);
    ASSERT_TRUE(pumpUntil([&] { return field.text() == "dictated words"; }));
    SelectionOwner copiedMeanwhile("clipboard", "copied in another program");
    ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == "copied in another program"; }));
    ASSERT_TRUE(pumpUntil([] {
        return loggedAnywhere("clipboard restore skipped reason=changedSinceInsertion") ||
               loggedAnywhere("clipboard restored");
    }));
    EXPECT_EQ(clipboard.string(), "copied in another program");
}

// A program that owns the selections and never answers costs each read a moment, not the
// toolkit's five seconds of a frozen main loop (no HUD, no Escape); its selection reads as empty.
// The bound is half the toolkit's wait, which a busy machine's moment stays well below.
TEST_F(DesktopTest, ASelectionOwnerThatNeverAnswersCostsAMoment) {
    QProcess owner;
    owner.start(TAVREN_TEST_SILENT_OWNER, {"PRIMARY", "CLIPBOARD"});
    ASSERT_TRUE(owner.waitForStarted());
    ASSERT_TRUE(pumpUntil([&] { return owner.canReadLine(); }));
    const QString ready = QString::fromLatin1(owner.readLine()).trimmed();
    ASSERT_TRUE(ready.startsWith("ready ")) << ready.toStdString();
    const WindowId ownerWindow = ready.section(' ', 1).toULongLong();

    FakeSelectedTextSource unavailable(mainQueue);
    const AppInfo target = targetFor(owner.processId(), ownerWindow, "hung");
    SelectedTextReader reader(unavailable, clipboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    struct Read {
        const char* name;
        std::function<bool()> empty;
    };
    const Read reads[] = {
        {"primary text", [&] { return !clipboard.primarySelectionString(); }},
        {"primary items", [&] { return clipboard.primarySelectionItems().empty(); }},
        {"clipboard text", [&] { return !clipboard.string(); }},
        {"clipboard items", [&] { return clipboard.items().empty(); }},
        {"selected text of the owner", [&] { return !readSelection(reader); }},
    };
    for (const Read& read : reads) {
        SCOPED_TRACE(read.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(read.empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    }
    owner.kill();
    owner.waitForFinished(3000);
}

// A stock xterm, started with no resources of ours, binds nothing to Ctrl+Shift+V: the text
// arrives through the primary selection and Shift+Insert, and the user's clipboard and primary
// selection are both given back afterwards.
TEST_F(DesktopTest, PastesIntoAStockXtermAndGivesBothSelectionsBack) {
    QTemporaryDir dir;
    const QString output = dir.filePath("typed.txt");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    xterm.setProcessEnvironment(env);
    xterm.start("xterm", {"-e", "sh", "-c", "stty -icanon -echo; exec cat > '" + output + "'"});
    ASSERT_TRUE(xterm.waitForStarted());
    auto window = waitForFocus(xterm.processId());
    ASSERT_TRUE(window);
    ASSERT_TRUE(clipboard.setString("the user's clipboard"));
    PrimaryOwner selected("the user's selection");
    ASSERT_TRUE(
        pumpUntil([&] { return clipboard.primarySelectionString() == "the user's selection"; }));

    LogRing::shared().clear();
    const std::string text = "echo ünïcødé ✓";
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    inserter.insert(text, targetFor(xterm.processId(), *window, "XTerm"), true);
    auto typed = [&] {
        std::ifstream in(output.toStdString());
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    };
    EXPECT_TRUE(pumpUntil([&] { return typed() == text; })) << typed();
    ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("clipboard restored"); }));
    // Shift+Insert: xterm asks for the primary selection, and the restore follows that read.
    EXPECT_TRUE(loggedAnywhere("paste read chars=14 selection=primary"));
    EXPECT_EQ(clipboard.string(), "the user's clipboard");
    EXPECT_EQ(clipboard.primarySelectionString(), "the user's selection");
    xterm.kill();
    xterm.waitForFinished(3000);
}

// Two insertions one after the other into a GTK and a Qt field: the second is kept from
// running into the first by a space, decided from the text before the caret read through
// AT-SPI; the first, at the start of the empty field, gets none.
TEST_F(DesktopTest, ConsecutiveInsertionsAreNotGluedTogether) {
    struct Client {
        const char* name;
        std::function<std::int64_t()> start;
        std::function<QString()> text;
    };
    std::unique_ptr<TextField> qtField;
    std::unique_ptr<GtkClient> gtkField;
    const Client clients[] = {
        {"GTK",
         [&]() -> std::int64_t {
             gtkField = std::make_unique<GtkClient>(GtkClient::Kind::field);
             if (!gtkField->waitReady() || !waitForFocus(gtkField->pid()) ||
                 !gtkField->waitFocused())
                 return 0;
             return gtkField->pid();
         },
         [&] { return gtkField->text(); }},
        {"Qt",
         [&]() -> std::int64_t {
             qtField = std::make_unique<TextField>();
             if (!waitForFocusedField(*qtField))
                 return 0;
             return qtField->pid();
         },
         [&] { return qtField->text(); }},
    };
    AtspiSelectedTextSource accessibility(mainQueue);
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        const std::int64_t pid = client.start();
        ASSERT_NE(pid, 0);
        const auto window = waitForFocus(pid);
        ASSERT_TRUE(window);
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue, &accessibility);
        const AppInfo target = targetFor(pid, *window, client.name);
        inserter.insert("Dakagi.", target, false, {}, true);
        ASSERT_TRUE(pumpUntil([&] { return client.text() == "Dakagi."; }))
            << client.text().toStdString();
        inserter.insert("Bisefu.", target, false, {}, true);
        EXPECT_TRUE(pumpUntil([&] { return client.text() == "Dakagi. Bisefu."; }))
            << client.text().toStdString();
    }
}

// Two insertions into a stock xterm, which offers no accessible text: the end of the first,
// with no key pressed since, stands for the text before the second, so the two are words apart.
// With the clipboard's restore off, the user's selection that xterm's paste took comes back.
TEST_F(DesktopTest, TwoInsertionsIntoAStockXtermAreWordsApartAndItsSelectionComesBack) {
    QTemporaryDir dir;
    const QString output = dir.filePath("typed.txt");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    xterm.setProcessEnvironment(env);
    xterm.start("xterm", {"-e", "sh", "-c", "stty -icanon -echo; exec cat > '" + output + "'"});
    ASSERT_TRUE(xterm.waitForStarted());
    auto window = waitForFocus(xterm.processId());
    ASSERT_TRUE(window);
    PrimaryOwner selected("the user's selection");
    ASSERT_TRUE(
        pumpUntil([&] { return clipboard.primarySelectionString() == "the user's selection"; }));

    // The monitor counts the user's presses; the inserter's own chords are not among them.
    GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
    RecordingDelegate delegate;
    monitor.setDelegate(&delegate);
    monitor.update({KeyboardShortcut::rightCtrl()});
    ASSERT_TRUE(monitor.start());
    AtspiSelectedTextSource accessibility(mainQueue);
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue, &accessibility,
                          &monitor.userInput());
    LogRing::shared().clear();
    const AppInfo target = targetFor(xterm.processId(), *window, "XTerm");
    inserter.insert("Dakagi.", target, false, {}, true);
    ASSERT_TRUE(pumpUntil([&] { return fileText(output) == "Dakagi."; })) << fileText(output);
    inserter.insert("Bisefu.", target, false, {}, true);
    EXPECT_TRUE(pumpUntil([&] { return fileText(output) == "Dakagi. Bisefu."; }))
        << fileText(output);
    ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("primary selection restored"); }));
    EXPECT_EQ(clipboard.primarySelectionString(), "the user's selection");
    monitor.stop();
    xterm.kill();
    xterm.waitForFinished(3000);
}

// A GTK entry with the caret before a word gets a space after the text; a GTK password entry,
// whose masked text would read as a word, gets the text exactly as dictated.
TEST_F(DesktopTest, SpacesAroundTheTextInAGtkEntryButNoneInAPasswordEntry) {
    struct Case {
        const char* name;
        GtkClient::Kind kind;
        const char* caret; // the client's command: the caret at the "start" or the "end"
        const char* existing;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"caret before a word", GtkClient::Kind::field, "start", "gime", "Dakagi", "Dakagi gime"},
        {"password entry", GtkClient::Kind::password, "end", "abc", "Def", "abcDef"},
    };
    AtspiSelectedTextSource accessibility(mainQueue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GtkClient client(c.kind);
        ASSERT_TRUE(client.waitReady());
        const auto window = waitForFocus(client.pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(client.waitFocused());
        ASSERT_TRUE(client.send(c.caret, c.existing));
        ASSERT_TRUE(pumpUntil([&] { return client.text() == c.existing; }));
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue, &accessibility);
        inserter.insert(c.text, targetFor(client.pid(), *window, c.name), false, {}, true);
        EXPECT_TRUE(pumpUntil([&] { return client.text() == c.expected; }))
            << client.text().toStdString();
    }
}

// A program that owns the clipboard and answers only after half a second (a busy browser) is
// waited for before the paste: its clipboard comes back afterwards instead of being cleared.
TEST_F(DesktopTest, AClipboardOwnerThatAnswersLateKeepsItsClipboardAfterAPaste) {
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    QProcess owner;
    ASSERT_TRUE(startBusyClipboardOwner(owner, 500));

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    inserter.insert("dictated words", targetFor(field.pid(), *window, "field"), true);
    ASSERT_TRUE(pumpUntil([&] { return field.text() == "dictated words"; }))
        << field.text().toStdString();
    ASSERT_TRUE(pumpUntil([] {
        return loggedAnywhere("clipboard restored") || loggedAnywhere("clipboard restore skipped");
    }));
    EXPECT_EQ(clipboard.string(), "the busy program's copy");
    owner.kill();
    owner.waitForFinished(3000);
}

// A busy program that owns the clipboard and answers every request only after 1.2 s (its
// targets, then each format): the save made while the user speaks is ready by the paste, which
// then comes about as soon as with a quiet owner; the main loop never waits on the owner (the
// stall monitor logs nothing); and the program's clipboard comes back afterwards.
TEST_F(DesktopTest, ABusyClipboardOwnerNeitherDelaysThePasteNorStallsTheMainThread) {
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    QProcess owner;
    ASSERT_TRUE(startBusyClipboardOwner(owner, 1200));

    SerialExecutor background("test.stall-monitor");
    MainThreadStallMonitor stalls(background, mainQueue, SystemClock::shared());
    stalls.start();
    // The longest the main loop went without a turn, beside the monitor's own record.
    using Steady = std::chrono::steady_clock;
    auto lastTurn = Steady::now();
    Steady::duration longestGap{};
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, Steady::now() - lastTurn);
        lastTurn = Steady::now();
    });
    turns.start(10);

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    inserter.prepare();                                               // the recording starts
    pumpUntil([] { return false; }, std::chrono::milliseconds(3500)); // the user speaks
    const auto released = Steady::now();
    inserter.insert("dictated words", targetFor(field.pid(), *window, "field"), true);
    ASSERT_TRUE(pumpUntil([&] { return field.text() == "dictated words"; }))
        << field.text().toStdString();
    const auto pasteTook = Steady::now() - released;
    ASSERT_TRUE(pumpUntil([] {
        return loggedAnywhere("clipboard restored") || loggedAnywhere("clipboard restore skipped");
    }));
    EXPECT_EQ(clipboard.string(), "the busy program's copy");
    // Quiet: 0.16 s; the old synchronous save: at least two answers of 1.2 s each. A main loop
    // that waited for the owner would go 1.2 s without a turn. The bounds leave room for a busy
    // machine; bench/clipboard_bench.cpp measures the paste against a quiet owner's.
    EXPECT_LT(pasteTook, std::chrono::milliseconds(1800));
    EXPECT_LT(longestGap, std::chrono::milliseconds(1000));
    stalls.stop();
    EXPECT_FALSE(loggedAnywhere("main thread stall detected"));
    owner.kill();
    owner.waitForFinished(3000);
}

// Words dictated into a GTK password entry are pasted but leave no History entry; the same
// words dictated into a plain GTK entry are kept.
TEST_F(DesktopTest, WordsDictatedIntoAPasswordEntryAreNotKeptInHistory) {
    struct Case {
        const char* name;
        GtkClient::Kind kind;
        int entries;
    };
    const Case cases[] = {
        {"password entry", GtkClient::Kind::password, 0},
        {"plain entry", GtkClient::Kind::field, 1},
    };
    AtspiSelectedTextSource accessibility(mainQueue);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRing::shared().clear();
        GtkClient client(c.kind);
        ASSERT_TRUE(client.waitReady());
        const auto window = waitForFocus(client.pid());
        ASSERT_TRUE(window);
        ASSERT_TRUE(client.waitFocused());

        test::CallLog log;
        std::vector<std::filesystem::path> recordings;
        DictationCollaborators parts;
        parts.recorder =
            std::make_unique<test::FakeRecorder>(log, dir.path().toStdString(), recordings);
        auto transcriber = std::make_unique<test::FakeTranscriber>(log);
        auto* speech = transcriber.get();
        parts.transcriber = std::move(transcriber);
        parts.textActions = std::make_unique<test::FakeTextActions>(log);
        parts.inserter = std::make_unique<TextInserterAdapter>(std::make_unique<TextInserter>(
            clipboard, synthesizer, &windows, mainQueue, &accessibility));
        parts.effects = std::make_unique<test::FakeEffects>(log);
        auto targets = std::make_unique<test::FakeTargetLookup>();
        targets->target = targetFor(client.pid(), *window, c.name);
        parts.targetLookup = std::move(targets);
        AppSettings settings;
        settings.addSpacingAroundDictatedText = false;
        DictationCoordinator coordinator([&] { return settings; }, std::move(parts), mainQueue,
                                         SystemClock::shared());
        int entries = 0;
        DictationPhase phase = DictationPhase::idle();
        coordinator.onHistoryEntry = [&](const DictationHistoryEntry&,
                                         const DictationPerformanceMetrics&) { ++entries; };
        coordinator.onPhaseChange = [&](const DictationPhase& p) { phase = p; };

        coordinator.start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        coordinator.stopAndCommit();
        ASSERT_TRUE(pumpUntil([&] { return !speech->requests.empty(); }));
        speech->requests.back().answer(std::string("hunter two"));
        EXPECT_TRUE(pumpUntil([&] { return client.text() == "hunter two"; }))
            << client.text().toStdString();
        ASSERT_TRUE(pumpUntil([&] { return phase == DictationPhase::idle(); }));
        // History is decided once the element the paste went into has been read, which on a
        // loaded machine may come after the run is at rest.
        ASSERT_TRUE(
            pumpUntil([&] { return entries > 0 || loggedAnywhere("history entry dropped"); }));
        EXPECT_EQ(entries, c.entries);
    }
}

// The tray menu open at the paste (opened to stop a run that the silence stop has just ended)
// holds a keyboard grab that would swallow the paste chord: the inserter closes it, and the text
// reaches the field.
TEST_F(DesktopTest, AnOpenMenuOfOursIsClosedAndTheTextStillArrives) {
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    QMenu menu;
    menu.addAction("Stop Dictation");
    menu.popup(QPoint(20, 20));
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activePopupWidget() == &menu; }));
    ASSERT_TRUE(pumpUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }));
    ASSERT_TRUE(ownWindowHoldsKeyboard());

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    inserter.setOwnWindows({ownWindowHoldsKeyboard, closeOwnMenus});
    std::optional<TextInserter::PasteFailure> failure;
    inserter.insert("past the menu", targetFor(field.pid(), *window, "field"), false,
                    [&](std::optional<TextInserter::PasteFailure> why) { failure = why; });
    EXPECT_TRUE(pumpUntil([&] { return field.text() == "past the menu"; }))
        << field.text().toStdString();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(failure);
}

// A Qt or GTK text field of its own process, up and with the keyboard focus.
struct FocusedField {
    std::unique_ptr<TextField> qt;
    std::unique_ptr<GtkClient> gtk;
    std::optional<WindowId> window;
    QString text() const { return qt ? qt->text() : gtk->text(); }
    std::int64_t pid() const { return qt ? qt->pid() : gtk->pid(); }
};

// Another client holding the X server (XGrabServer on a connection of its own) from now for
// `seconds`, on a thread of its own: every other client waits meanwhile, ours too.
class ServerHolder {
public:
    explicit ServerHolder(double seconds) : m_display(XOpenDisplay(nullptr)) {
        if (!m_display)
            return;
        XGrabServer(m_display);
        XSync(m_display, False);
        m_thread = std::thread([this, seconds] {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            XUngrabServer(m_display);
            XSync(m_display, False);
        });
    }
    ~ServerHolder() {
        if (m_thread.joinable())
            m_thread.join();
        if (m_display)
            XCloseDisplay(m_display);
    }
    ServerHolder(const ServerHolder&) = delete;
    ServerHolder& operator=(const ServerHolder&) = delete;

private:
    Display* m_display;
    std::thread m_thread;
};

class FieldTest : public DesktopTest {
protected:
    FocusedField openField(bool gtk) {
        FocusedField field;
        if (gtk) {
            field.gtk = std::make_unique<GtkClient>(GtkClient::Kind::field);
            if (field.gtk->waitReady())
                field.window = waitForFocus(field.gtk->pid());
            if (field.window && !field.gtk->waitFocused())
                field.window.reset();
        } else {
            field.qt = std::make_unique<TextField>();
            field.window = waitForFocusedField(*field.qt);
        }
        return field;
    }
};

// The user has copied something (a password, say) and dictates into a Qt or a GTK field; the
// chord goes out late because another client holds the X server from "paste scheduled" on, or
// because our main thread stands still there: the field gets the dictation every time, never
// the user's old clipboard, which comes back afterwards.
TEST_F(FieldTest, ALatePasteStillCarriesTheDictationNotTheOldClipboard) {
    struct Case {
        const char* name;
        double serverHeld;    // seconds another client holds the server from "paste scheduled"
        double mainThreadOff; // seconds our main thread stands still from "paste scheduled"
    };
    const Case cases[] = {
        {"server held 0.8 s", 0.8, 0},
        {"server held 1.5 s", 1.5, 0},
        {"server held 2.5 s", 2.5, 0},
        {"main thread stopped 1.5 s", 0, 1.5},
    };
    const QString dictation = "dictated words";
    for (const bool gtk : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (gtk ? " GTK" : " Qt"));
            FocusedField field = openField(gtk);
            ASSERT_TRUE(field.window) << "the field never took the focus";
            // Not the previous case's restored copy: another client's.
            ASSERT_TRUE(clipboard.setString("before the copy"));
            SelectionOwner oldCopy("clipboard", "the user's old clipboard");
            ASSERT_TRUE(
                pumpUntil([&] { return clipboard.string() == "the user's old clipboard"; }));
            LogRing::shared().clear();
            TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
            inserter.insert(dictation.toStdString(), targetFor(field.pid(), *field.window, "field"),
                            true);
            ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("paste scheduled"); }));
            std::optional<ServerHolder> holder;
            if (c.serverHeld > 0)
                holder.emplace(c.serverHeld);
            if (c.mainThreadOff > 0)
                std::this_thread::sleep_for(std::chrono::duration<double>(c.mainThreadOff));
            ASSERT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }));
            ASSERT_TRUE(pumpUntil([] {
                return loggedAnywhere("clipboard restored") ||
                       loggedAnywhere("clipboard restore skipped");
            }));
            pumpUntil([] { return false; }, std::chrono::milliseconds(300)); // a late paste
            EXPECT_EQ(field.text(), dictation) << field.text().toStdString();
            EXPECT_EQ(clipboard.string(), "the user's old clipboard");
        }
    }
}

// A normal paste into a GTK or a Qt field: the field asks for the text within moments of the
// chord, which settles the paste, and the user's old clipboard comes back after that request,
// a short grace later rather than at a fixed delay.
TEST_F(FieldTest, ANormalPasteIsReadAtOnceAndTheClipboardComesBackAfterTheRead) {
    for (const bool gtk : {false, true}) {
        SCOPED_TRACE(gtk ? "GTK" : "Qt");
        FocusedField field = openField(gtk);
        ASSERT_TRUE(field.window) << "the field never took the focus";
        ASSERT_TRUE(clipboard.setString("before the copy"));
        SelectionOwner oldCopy("clipboard", "the user's old clipboard");
        ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == "the user's old clipboard"; }));
        LogRing::shared().clear();
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
        std::optional<std::optional<TextInserter::PasteFailure>> outcome;
        const auto inserted = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration toldAfter{};
        inserter.insert("dictated words", targetFor(field.pid(), *field.window, "field"), true,
                        [&](std::optional<TextInserter::PasteFailure> why) {
                            outcome = why;
                            toldAfter = std::chrono::steady_clock::now() - inserted;
                        });
        ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, std::nullopt);
        EXPECT_TRUE(loggedAnywhere("paste read chars=14 selection=clipboard"));
        // Told at the read, not at the read's limit.
        EXPECT_LT(toldAfter, std::chrono::duration<double>(TextInserter::kReadLimit / 2))
            << "not told at the read";
        EXPECT_TRUE(pumpUntil([&] { return field.text() == "dictated words"; }))
            << field.text().toStdString();
        ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("clipboard restored"); }));
        EXPECT_EQ(clipboard.string(), "the user's old clipboard");
    }
}

// The GTK target is stopped from the moment the paste is scheduled (a program busy with other
// work when the chord comes) and goes on 2.5 s, or 5 s, later (the limit is 4 s). Its late request
// either comes within the limit: the run ends as done, the field gets the dictation, and the user's
// old clipboard comes back after it; or it does not: the run ends saying the text may not have been
// pasted, and the text waits on the clipboard, which the field reads when it goes on. It never ends
// as done with the dictation missing, nor hands the field the user's old clipboard.
TEST_F(FieldTest, AStoppedGtkTargetGetsTheDictationOrTheRunSaysItMayNotHave) {
    struct Case {
        const char* name;
        double stoppedFor; // seconds from the chord
        bool read;         // within the limit
    };
    const Case cases[] = {{"stopped 2.5 s", 2.5, true}, {"stopped 5 s", 5.0, false}};
    const QString dictation = "dictated words";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FocusedField field = openField(true);
        ASSERT_TRUE(field.window) << "the field never took the focus";
        ASSERT_TRUE(clipboard.setString("before the copy"));
        SelectionOwner oldCopy("clipboard", "the user's old clipboard");
        ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == "the user's old clipboard"; }));

        test::CallLog log;
        QTemporaryDir dir;
        std::vector<std::filesystem::path> recordings;
        DictationCollaborators parts;
        parts.recorder =
            std::make_unique<test::FakeRecorder>(log, dir.path().toStdString(), recordings);
        auto transcriber = std::make_unique<test::FakeTranscriber>(log);
        auto* speech = transcriber.get();
        parts.transcriber = std::move(transcriber);
        parts.textActions = std::make_unique<test::FakeTextActions>(log);
        parts.inserter = std::make_unique<TextInserterAdapter>(
            std::make_unique<TextInserter>(clipboard, synthesizer, &windows, mainQueue));
        parts.effects = std::make_unique<test::FakeEffects>(log);
        auto targets = std::make_unique<test::FakeTargetLookup>();
        targets->target = targetFor(field.pid(), *field.window, "GTK");
        parts.targetLookup = std::move(targets);
        AppSettings settings;
        settings.addSpacingAroundDictatedText = false;
        DictationCoordinator coordinator([&] { return settings; }, std::move(parts), mainQueue,
                                         SystemClock::shared());
        std::optional<DictationPhase> ended;
        coordinator.onPhaseChange = [&](const DictationPhase& phase) {
            if (phase.kind() == DictationPhase::Kind::idle || phase.isFailed())
                ended = phase;
        };
        coordinator.start(DictationTriggerMode::toggle, ShortcutAction::dictate());
        coordinator.stopAndCommit();
        ASSERT_TRUE(pumpUntil([&] { return !speech->requests.empty(); }));
        ended.reset();
        LogRing::shared().clear();
        speech->requests.back().answer(dictation.toStdString());

        ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("paste scheduled"); }));
        ASSERT_EQ(::kill(static_cast<pid_t>(field.pid()), SIGSTOP), 0);
        struct Resume {
            pid_t pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{static_cast<pid_t>(field.pid())};
        ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("paste shortcut posted"); }));
        const auto chord = std::chrono::steady_clock::now();
        pumpUntil([&] {
            return std::chrono::steady_clock::now() - chord >
                   std::chrono::duration<double>(c.stoppedFor);
        });
        ::kill(resume.pid, SIGCONT);

        ASSERT_TRUE(pumpUntil([&] { return ended.has_value(); }));
        // Whichever way the run ended, the field gets the dictation, never the old clipboard.
        EXPECT_TRUE(pumpUntil([&] { return field.text() == dictation; }))
            << field.text().toStdString();
        if (c.read) {
            EXPECT_EQ(ended->kind(), DictationPhase::Kind::idle) << ended->message();
            EXPECT_TRUE(pumpUntil([&] { return clipboard.string() == "the user's old clipboard"; }))
                << clipboard.string().value_or("(none)");
        } else {
            EXPECT_EQ(ended->message(), L10n::localizedString("error.pasteNotRead"));
            EXPECT_TRUE(ended->isNeutralFailure());
            EXPECT_EQ(clipboard.string(), dictation.toStdString());
        }
        pumpUntil([] { return false; }, std::chrono::milliseconds(300)); // a late paste
        EXPECT_EQ(field.text(), dictation) << field.text().toStdString();
    }
}

// Another program's open menu holds the keyboard at the paste (a tray menu its StatusNotifier
// host draws), with and without a grab of ours placed (then the grab thread posts the chord): the
// chord would go into that menu, so it is not posted. The text is not reported as pasted, stays
// on the clipboard, and the caller is told why.
TEST_F(DesktopTest, AKeyboardHeldByAnotherProgramGetsNoChordAndTheTextStaysOnTheClipboard) {
    for (const bool grabOfOurs : {false, true}) {
        SCOPED_TRACE(grabOfOurs ? "with a grab of ours" : "without a grab of ours");
        TextField field;
        const auto window = waitForFocusedField(field);
        ASSERT_TRUE(window) << "the test field never took the focus";
        GlobalShortcutMonitor monitor(keySource, SystemClock::shared(), mainQueue);
        RecordingDelegate delegate;
        monitor.setDelegate(&delegate);
        if (grabOfOurs) {
            monitor.update(
                {KeyboardShortcut(40, kModifierCtrl, false, "Right Ctrl+K", {kKeyCodeRightCtrl})});
            ASSERT_TRUE(monitor.start());
            ASSERT_EQ(monitor.grabbedShortcuts().size(), 1u);
        }
        std::optional<GtkClient> menu;
        menu.emplace(GtkClient::Kind::menu);
        ASSERT_TRUE(pumpUntil([&] { return !menu->grabStatus().empty(); }));
        ASSERT_EQ(menu->grabStatus(), "success");
        LogRing::shared().clear();
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
        std::optional<TextInserter::PasteFailure> failure;
        inserter.insert("kept words", targetFor(field.pid(), *window, "field"), true,
                        [&](std::optional<TextInserter::PasteFailure> why) { failure = why; });
        EXPECT_TRUE(pumpUntil([&] { return failure.has_value(); }));
        EXPECT_EQ(failure, TextInserter::PasteFailure::keyboardHeld);
        EXPECT_FALSE(loggedAnywhere("paste shortcut posted"));
        menu.reset();
        pumpUntil([] { return false; }, std::chrono::milliseconds(1500)); // past any restore
        EXPECT_EQ(clipboard.string(), "kept words");
        EXPECT_TRUE(field.text().isEmpty()) << field.text().toStdString();
        monitor.stop();
    }
}

TEST_F(DesktopTest, ReadsAQtSelectionThroughAtspi) {
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    const QString selected = " two words ";
    field.send("select", selected);
    ASSERT_TRUE(pumpUntil([&] { return field.text() == selected; }));

    AtspiSelectedTextSource accessibility(mainQueue);
    const AppInfo target = targetFor(field.pid(), *window, "field");
    SelectedTextReader reader(accessibility, clipboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    LogRing::shared().clear();
    const auto result = readSelection(reader);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, selected.toStdString());
    bool viaAccessibility = false;
    for (const auto& record : LogRing::shared().all())
        viaAccessibility =
            viaAccessibility || record.message.find("source=accessibility") != std::string::npos;
    EXPECT_TRUE(viaAccessibility);
}

TEST_F(DesktopTest, CopiesASelectionWhoseTextAccessibilityCannotGiveAndRestoresTheClipboard) {
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window) << "the test field never took the focus";
    ASSERT_TRUE(clipboard.setString("user's own clipboard"));
    const QString selected = "copied by Ctrl+C";
    field.send("select", selected);
    ASSERT_TRUE(pumpUntil([&] { return field.text() == selected; }));

    // An application that reports a selection but cannot give its text: the one place for Ctrl+C.
    FakeSelectedTextSource rangeOnly(mainQueue);
    rangeOnly.setResult(FocusedSelection{{SelectionCandidate{{}, true}}});
    const AppInfo target = targetFor(field.pid(), *window, "field");
    SelectedTextReader reader(rangeOnly, clipboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    const auto result = readSelection(reader);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, selected.toStdString());
    EXPECT_EQ(clipboard.string(), "user's own clipboard");
}

TEST_F(DesktopTest, ReadsAnXtermSelectionThroughThePrimarySelection) {
    QProcess xterm;
    xterm.start("xterm", {"-e", "sh", "-c", "echo primaryword; exec sleep 600"});
    ASSERT_TRUE(xterm.waitForStarted());
    auto window = waitForFocus(xterm.processId());
    ASSERT_TRUE(window);
    const auto [x, y] = injector.origin(*window);
    // Select the first line the way a user does; xterm then owns the primary selection. Tries
    // are spaced past xterm's multi-click time, or a retry would count as a fourth click.
    auto lastClick = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(pumpUntil([&] {
        if (std::chrono::steady_clock::now() - lastClick > std::chrono::milliseconds(500)) {
            injector.tripleClick(x + 20, y + 8);
            lastClick = std::chrono::steady_clock::now();
        }
        auto primary = clipboard.primarySelectionString();
        return primary && primary->find("primaryword") != std::string::npos;
    }));

    AtspiSelectedTextSource accessibility(mainQueue);
    const AppInfo target = targetFor(xterm.processId(), *window, "XTerm");
    SelectedTextReader reader(accessibility, clipboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    const auto result = readSelection(reader);
    ASSERT_TRUE(result);
    EXPECT_EQ(trimmed(result->text), "primaryword");
    EXPECT_EQ(xterm.state(), QProcess::Running) << "no Ctrl+C reached the terminal";
    xterm.kill();
    xterm.waitForFinished(3000);
}

// Two reads a double tap apart, again and again, from a Qt and from a GTK application: every
// read answers with the selection and the main loop never stops. (A GTK application's
// accessibility once made two threads dispatch one D-Bus connection, which froze both.)
TEST_F(DesktopTest, ReadsSelectionsThroughAtspiReadAfterReadWithoutAFreeze) {
    struct Client {
        const char* name;
        std::function<std::int64_t()> start;
    };
    std::unique_ptr<TextField> qtField;
    std::unique_ptr<GtkClient> gtkField;
    const QString selected = " selected words ";
    const Client clients[] = {
        {"Qt",
         [&]() -> std::int64_t {
             qtField = std::make_unique<TextField>();
             if (!waitForFocusedField(*qtField))
                 return 0;
             qtField->send("select", selected);
             return qtField->pid();
         }},
        {"GTK",
         [&]() -> std::int64_t {
             gtkField = std::make_unique<GtkClient>(GtkClient::Kind::field);
             if (!gtkField->waitReady() || !waitForFocus(gtkField->pid()) ||
                 !gtkField->waitFocused())
                 return 0;
             gtkField->send("select", selected);
             return gtkField->pid();
         }},
    };
    AtspiSelectedTextSource accessibility(mainQueue);
    for (const auto& client : clients) {
        SCOPED_TRACE(client.name);
        const std::int64_t pid = client.start();
        ASSERT_NE(pid, 0);
        auto window = waitForFocus(pid);
        ASSERT_TRUE(window);
        const AppInfo target = targetFor(pid, *window, client.name);
        SelectedTextReader reader(accessibility, clipboard, synthesizer, &windows, mainQueue,
                                  SystemClock::shared(), [&](const auto&) { return target; });
        // The first read may come before the client has applied the selection.
        ASSERT_TRUE(pumpUntil([&] {
            auto result = readSelection(reader);
            return result && result->text == selected.toStdString();
        }));

        constexpr int kTaps = 15;
        int answered = 0;
        int matching = 0;
        auto read = [&] {
            reader.readFocusedSelection(std::nullopt, [&](std::optional<SelectedTextInput> r) {
                ++answered;
                matching += r && r->text == selected.toStdString() ? 1 : 0;
            });
        };
        for (int tap = 0; tap < kTaps; ++tap) {
            read();
            pumpUntil([] { return false; }, std::chrono::milliseconds(60));
            read();
            ASSERT_TRUE(pumpUntil([&] { return answered == 2 * (tap + 1); }))
                << "tap " << tap << " got no answer";
        }
        EXPECT_EQ(matching, 2 * kTaps);
    }
}

// No Ctrl+C reaches a window of an unknown program, and another program's selection is never
// taken for the target's: only the selection the target itself owns is read.
TEST_F(DesktopTest, ReadsOnlyTheTargetsOwnSelectionAndPostsNoKeysIntoAnUnknownWindow) {
    GtkClient recorder(GtkClient::Kind::recorder, false);
    ASSERT_TRUE(recorder.waitReady());
    auto window = waitForFocus(recorder.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(recorder.waitFocused());
    auto info = windows.windowInfo(*window);
    ASSERT_TRUE(info);
    EXPECT_FALSE(isTerminalWindowClass(info->wmClassInstance, info->wmClassClass));

    AtspiSelectedTextSource accessibility(mainQueue);
    const AppInfo target = targetFor(recorder.pid(), *window, "recorder");
    SelectedTextReader reader(accessibility, clipboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    // Every key the recorder got before a marker key of ours.
    auto keysBeforeMarker = [&] {
        const std::size_t before = recorder.keys().size();
        injector.tap(kXK);
        EXPECT_TRUE(pumpUntil([&] { return recorder.keys().size() > before; }));
        auto keys = recorder.keys();
        if (!keys.empty() && keys.back() == "key - k")
            keys.pop_back();
        return keys;
    };

    {
        PrimaryOwner elsewhere("selected in another program");
        ASSERT_TRUE(pumpUntil(
            [&] { return clipboard.primarySelectionString() == "selected in another program"; }));
        EXPECT_FALSE(readSelection(reader));
        EXPECT_EQ(keysBeforeMarker(), std::vector<std::string>{});
    }

    recorder.send("own", "the recorder's own");
    ASSERT_TRUE(
        pumpUntil([&] { return clipboard.primarySelectionString() == "the recorder's own"; }));
    const auto own = readSelection(reader);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->text, "the recorder's own");
    EXPECT_EQ(keysBeforeMarker(), std::vector<std::string>{"key - k"});
}

TEST_F(DesktopTest, AnXtermDoesNotGiveAnotherProgramsSelection) {
    QProcess xterm;
    xterm.start("xterm", {"-e", "sh", "-c", "exec sleep 600"});
    ASSERT_TRUE(xterm.waitForStarted());
    auto window = waitForFocus(xterm.processId());
    ASSERT_TRUE(window);
    PrimaryOwner elsewhere("rm -rf selected elsewhere");
    ASSERT_TRUE(pumpUntil(
        [&] { return clipboard.primarySelectionString() == "rm -rf selected elsewhere"; }));

    AtspiSelectedTextSource accessibility(mainQueue);
    const AppInfo target = targetFor(xterm.processId(), *window, "XTerm");
    SelectedTextReader reader(accessibility, clipboard, synthesizer, &windows, mainQueue,
                              SystemClock::shared(), [&](const auto&) { return target; });
    EXPECT_FALSE(readSelection(reader));
    EXPECT_EQ(xterm.state(), QProcess::Running) << "no Ctrl+C reached the terminal";
    xterm.kill();
    xterm.waitForFinished(3000);
}

// The keyboard layout back to US English, whatever a test set.
struct UsLayoutAfterwards {
    ~UsLayoutAfterwards() { QProcess::execute("setxkbmap", {"-layout", "us"}); }
};

// The paste works on every layout: one with the Latin V in its current group, one without it
// at all (Russian alone), and one whose V is only in another group than the active one.
TEST_F(DesktopTest, PastesOnEveryKeyboardLayoutIntoAQtFieldAndXterm) {
    UsLayoutAfterwards restoreLayout;
    TextField field;
    ASSERT_TRUE(field.waitReady());
    const auto fieldWindow = waitForFocus(field.pid());
    ASSERT_TRUE(fieldWindow);

    QTemporaryDir dir;
    const QString output = dir.filePath("typed.txt");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    xterm.setProcessEnvironment(env);
    xterm.start("xterm", {"-e", "sh", "-c", "stty -icanon -echo; exec cat > '" + output + "'"});
    ASSERT_TRUE(xterm.waitForStarted());
    const auto xtermWindow = waitForFocus(xterm.processId());
    ASSERT_TRUE(xtermWindow);

    // The paste goes wherever the focus is: each target is brought forward and known to have
    // the focus first, however slowly the window manager switches.
    auto focus = [&](WindowId window) {
        return windows.activate(window) &&
               pumpUntil([&] { return windows.activeWindow() == window; });
    };
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    for (const char* layout : {"us", "ru", "ru,us", "fr", "de"}) {
        SCOPED_TRACE(layout);
        ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", layout}), 0);

        field.send("clear");
        ASSERT_TRUE(pumpUntil([&] { return field.text().isEmpty(); }));
        ASSERT_TRUE(focus(*fieldWindow));
        const QString text = QString::fromUtf8("раскладка %1 ✓").arg(layout);
        inserter.insert(text.toStdString(), targetFor(field.pid(), *fieldWindow, "field"), false);
        EXPECT_TRUE(pumpUntil([&] { return field.text() == text; })) << field.text().toStdString();

        const std::string line = "layout " + std::string(layout) + " ✓ ";
        const std::string before = fileText(output);
        ASSERT_TRUE(focus(*xtermWindow));
        inserter.insert(line, targetFor(xterm.processId(), *xtermWindow, "XTerm"), false);
        EXPECT_TRUE(
            pumpUntil([&] { return fileText(output).size() >= before.size() + line.size(); }));
        EXPECT_EQ(fileText(output).substr(before.size()), line);
    }
    xterm.kill();
    xterm.waitForFinished(3000);
}

// A key bound for a layout without the letter is given back once the synthesizer is done.
TEST_F(DesktopTest, ATemporaryKeyForALayoutWithoutTheLetterIsUnboundAfterwards) {
    UsLayoutAfterwards restoreLayout;
    ASSERT_EQ(QProcess::execute("setxkbmap", {"-layout", "ru"}), 0);
    ASSERT_EQ(keycodesCarrying("v"), 0);
    {
        X11KeySynthesizer own(&keySource);
        ASSERT_TRUE(own.post(KeyChord::paste));
        EXPECT_EQ(keycodesCarrying("v"), 1);
    }
    EXPECT_EQ(keycodesCarrying("v"), 0);
}

TEST(DesktopPermissions, SnapshotWithAndWithoutX) {
    QObject context;
    MainQueue mainQueue(&context);
    PulseAudioBackend audio;
    X11PermissionProbe withX(&audio);
    PermissionCenter center(withX, mainQueue, nullptr, true);
    EXPECT_EQ(center.snapshot(),
              (PermissionSnapshot{PermissionStatus::allowed, PermissionStatus::allowed,
                                  PermissionStatus::allowed}));

    X11PermissionProbe withoutX(nullptr, ":987");
    PermissionCenter noX(withoutX, mainQueue, nullptr, true);
    EXPECT_EQ(noX.snapshot(),
              (PermissionSnapshot{PermissionStatus::restricted, PermissionStatus::restricted,
                                  PermissionStatus::notDetermined}));
}

} // namespace

int main(int argc, char** argv) {
    // An application with widgets: the menu of the test above is one.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
