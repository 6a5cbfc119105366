// The paste's clipboard against programs as they read it on a user's desktop: a program that
// reads over a second X connection, a GTK 3 entry stopped between its requests, a clipboard
// manager that refills an emptied clipboard, a password dictated with CopyQ running, and the
// clipboard handed to a clipboard manager when Tavren quits. Run inside
// scripts/desktop-session.sh; waits are bounded, for outside effects only, and hold on a busy
// two-core machine.
#include "integration/support/audiotestsupport.h"
#include "integration/support/clipboardclient.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"

#include "core/appsettings.h"
#include "core/diagnosticlog.h"
#include "engine/desktop/textinserter.h"
#include "engine/dictationadapters.h"
#include "engine/dictationcoordinator.h"
#include "engine/fakedictationcollaborators.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "support/logcapture.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::test;

namespace {

// Counts Qt's warning that it could not take a selection.
class SelectionOwnerWarnings {
public:
    SelectionOwnerWarnings() {
        s_count = 0;
        m_previous = qInstallMessageHandler(&handle);
        s_previous = m_previous;
    }
    ~SelectionOwnerWarnings() { qInstallMessageHandler(m_previous); }
    SelectionOwnerWarnings(const SelectionOwnerWarnings&) = delete;
    SelectionOwnerWarnings& operator=(const SelectionOwnerWarnings&) = delete;
    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.contains("Cannot set X11 selection owner"))
            ++s_count;
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
    QtMessageHandler m_previous;
};

// Stops a program the moment its first request for the clipboard reaches us (before Qt answers
// it), and lets it go on `stoppedFor` later: a program busy between its requests. Notes the
// targets it asked for.
class StopAtFirstRequest final : public QAbstractNativeEventFilter {
public:
    StopAtFirstRequest(pid_t pid, std::uint64_t client, std::chrono::milliseconds stoppedFor)
        : m_pid(pid), m_client(client), m_stoppedFor(stoppedFor) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_connection = x11->connection();
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_mask = setup->resource_id_mask;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~StopAtFirstRequest() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        ::kill(m_pid, SIGCONT);
    }
    StopAtFirstRequest(const StopAtFirstRequest&) = delete;
    StopAtFirstRequest& operator=(const StopAtFirstRequest&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        if ((request->requestor & ~static_cast<std::uint64_t>(m_mask)) != m_client)
            return false;
        targets.push_back(atomName(request->target));
        if (targets.size() == 1) {
            ::kill(m_pid, SIGSTOP);
            QTimer::singleShot(m_stoppedFor, [pid = m_pid] { ::kill(pid, SIGCONT); });
        }
        return false;
    }

    std::vector<std::string> targets;

private:
    std::string atomName(xcb_atom_t atom) const {
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atom), nullptr);
        if (!reply)
            return "?";
        std::string name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
        return name;
    }

    pid_t m_pid;
    std::uint64_t m_client;
    std::chrono::milliseconds m_stoppedFor;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_mask = 0;
};

class ClipboardPasteTest : public DesktopTest {
protected:
    // Another client's clipboard, the user's, as the last thing they copied.
    void userCopies(std::optional<SelectionOwner>& owner, const QString& text) {
        owner.emplace("clipboard", text);
        ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == text.toStdString(); }));
    }
};

// A program that reads the clipboard over a second X connection (Wine, VirtualBox) gets the
// text: the paste ends as read, not as one the target did not take, and the user's clipboard
// comes back afterwards.
TEST_F(ClipboardPasteTest, AReadOverASecondConnectionIsARead) {
    ClipboardClient reader({"second-connection"});
    const auto ready = reader.waitLine("ready ");
    ASSERT_TRUE(ready && ready->size() == 2);
    const std::int64_t pid = (*ready)[0].toLongLong();
    const auto window = waitForFocus(pid);
    ASSERT_TRUE(window) << "the reader never took the focus";
    std::optional<SelectionOwner> old;
    userCopies(old, "the user's old clipboard");

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    std::optional<std::optional<TextInserter::PasteFailure>> outcome;
    inserter.insert("dictated words", targetFor(pid, *window, "reader"), true,
                    [&](std::optional<TextInserter::PasteFailure> why) { outcome = why; });
    ASSERT_TRUE(reader.waitLine("pasted "));
    EXPECT_TRUE(reader.saw("pasted " + percentEncoded("dictated words")));
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, std::nullopt) << "a read over another connection is a read";
    ASSERT_TRUE(
        pumpUntil([] { return loggedAnywhere("clipboard restored"); }, std::chrono::seconds(15)));
    EXPECT_EQ(clipboard.string(), "the user's old clipboard");
}

// A GTK 3 entry stopped at its first request for the clipboard after the chord (a busy program)
// and going on a second later still gets the dictation, not the user's old clipboard, and the
// run ends as done; the user's clipboard comes back once the entry has read the text.
TEST_F(ClipboardPasteTest, AGtkEntryStoppedBetweenItsRequestsGetsTheDictation) {
    GtkClient field(GtkClient::Kind::field);
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window);
    std::optional<SelectionOwner> old;
    userCopies(old, "the user's old clipboard");

    LogRing::shared().clear();
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    StopAtFirstRequest stop(static_cast<pid_t>(field.pid()), *clipboard.clientOfWindow(*window),
                            std::chrono::milliseconds(1000));
    std::optional<std::optional<TextInserter::PasteFailure>> outcome;
    inserter.insert("dictated words", targetFor(field.pid(), *window, "GTK"), true,
                    [&](std::optional<TextInserter::PasteFailure> why) { outcome = why; });
    ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }, std::chrono::seconds(15)));
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_TRUE(pumpUntil([&] { return field.text() == "dictated words"; }))
        << field.text().toStdString();
    ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("clipboard restored"); }));
    EXPECT_EQ(clipboard.string(), "the user's old clipboard");
    pumpUntil([] { return false; }, std::chrono::milliseconds(300)); // a late request
    EXPECT_EQ(field.text(), "dictated words") << field.text().toStdString();
    std::string asked;
    for (const auto& target : stop.targets)
        asked += target + " ";
    std::printf("GTK 3 asked for: %s\n", asked.c_str());
}

// A clipboard manager that refills an emptied clipboard 25 ms later with what it kept: the
// text goes on the clipboard without emptying it first and with a current time, so the paste
// carries the dictation, Qt never fails to take the selection, and the user's clipboard comes
// back afterwards.
TEST_F(ClipboardPasteTest, AManagerThatRefillsAnEmptiedClipboardGetsNothingToRefill) {
    ClipboardClient manager({"refill"});
    ASSERT_TRUE(manager.waitLine("ready"));
    TextField field;
    const auto window = waitForFocusedField(field);
    ASSERT_TRUE(window);
    std::optional<SelectionOwner> old;
    userCopies(old, "the user's old clipboard");
    ASSERT_TRUE(manager.waitLine("kept " + percentEncoded("the user's old clipboard")));

    SelectionOwnerWarnings warnings;
    for (const QString text : {"first words", "second words"}) {
        SCOPED_TRACE(text.toStdString());
        LogRing::shared().clear();
        TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
        std::optional<std::optional<TextInserter::PasteFailure>> outcome;
        ASSERT_TRUE(field.send("select", ""));
        inserter.insert(text.toStdString(), targetFor(field.pid(), *window, "field"), true,
                        [&](std::optional<TextInserter::PasteFailure> why) { outcome = why; });
        ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, std::nullopt);
        EXPECT_TRUE(pumpUntil([&] { return field.text() == text; })) << field.text().toStdString();
        ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("clipboard restore"); }));
        EXPECT_TRUE(pumpUntil([&] { return clipboard.string() == "the user's old clipboard"; }))
            << clipboard.string().value_or("(nothing)");
        EXPECT_FALSE(loggedAnywhere("pasteboard set string failed"));
    }
    EXPECT_FALSE(manager.saw("refilled"));
    EXPECT_EQ(warnings.count(), 0);
}

// Words dictated into a GTK password entry with CopyQ running, started as its autostart entry
// starts it: the field gets them, the copy carries the password manager's mark, and the user's
// clipboard comes back as soon as the entry reports that it has them.
TEST_F(ClipboardPasteTest, APasswordWithACopyqRunningIsMarkedAndTakenBackAfterTheRead) {
    QProcess copyq;
    copyq.start("copyq", {"--start-server"});
    ASSERT_TRUE(copyq.waitForStarted(10000));
    struct Stop {
        QProcess& process;
        ~Stop() {
            QProcess::execute("copyq", {"exit"});
            if (!process.waitForFinished(5000))
                process.kill();
        }
    } stop{copyq};
    // Up once it answers its command line.
    ASSERT_TRUE(pumpUntil([] { return runTool("copyq", {"count"}).ok; }, std::chrono::seconds(20)));

    GtkClient entry(GtkClient::Kind::password);
    const auto window = waitForFocusedField(entry);
    ASSERT_TRUE(window);
    std::optional<SelectionOwner> old;
    userCopies(old, "the user's old clipboard");

    AtspiSelectedTextSource accessibility(mainQueue);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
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
    targets->target = targetFor(entry.pid(), *window, "password");
    parts.targetLookup = std::move(targets);
    AppSettings settings;
    DictationCoordinator coordinator([&] { return settings; }, std::move(parts), mainQueue,
                                     SystemClock::shared());
    DictationPhase phase = DictationPhase::idle();
    coordinator.onPhaseChange = [&](const DictationPhase& p) { phase = p; };

    LogRing::shared().clear();
    coordinator.start(DictationTriggerMode::toggle, ShortcutAction::dictate());
    coordinator.stopAndCommit();
    ASSERT_TRUE(pumpUntil([&] { return !speech->requests.empty(); }));
    std::optional<bool> marked;
    speech->requests.back().answer(std::string("hunter two"));
    ASSERT_TRUE(pumpUntil([&] {
        if (!marked && loggedAnywhere("paste scheduled")) {
            const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
            marked = mime && mime->data("x-kde-passwordManagerHint") == "secret";
        }
        return entry.text() == "hunter two";
    })) << entry.text().toStdString();
    ASSERT_TRUE(marked);
    EXPECT_TRUE(*marked) << "the copy carried no mark";
    ASSERT_TRUE(pumpUntil([] { return loggedAnywhere("clipboard restored"); }));
    EXPECT_EQ(clipboard.string(), "the user's old clipboard");
    // Taken back once the entry has the text: the inserter did nothing between the read and the
    // restore but note other clients' requests (CopyQ looking again) and the entry's report that
    // its text changed.
    std::vector<std::string> lines;
    for (const auto& line : test::loggedMessages("Diagnostics.TextInserter"))
        if (!line.starts_with("paste request") && !line.starts_with("paste field changed"))
            lines.push_back(line);
    const auto read = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("paste read chars=10");
    });
    ASSERT_NE(read, lines.end());
    ASSERT_NE(read + 1, lines.end());
    EXPECT_TRUE((read + 1)->starts_with("clipboard restored")) << *(read + 1);
    ASSERT_TRUE(pumpUntil([&] { return phase == DictationPhase::idle(); }));
}

// After a dictation the user's clipboard is Tavren's own again (the restore put it there).
// Quitting Tavren with a clipboard manager that speaks the clipboard manager protocol running
// hands it over, so the user's clipboard outlives Tavren.
TEST_F(ClipboardPasteTest, QuittingHandsTheUsersClipboardToAClipboardManager) {
    ClipboardClient manager({"save-targets"});
    ASSERT_TRUE(manager.waitLine("ready"));
    TavrenHome home;
    ASSERT_TRUE(readyToDictate(home));
    Speech speech;
    ASSERT_TRUE(speech.say());

    TavrenProcess tavren(home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));
    std::optional<SelectionOwner> old;
    userCopies(old, "the user's own words");

    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, std::chrono::seconds(10)))
        << log();
    ASSERT_TRUE(speech.play());
    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, std::chrono::seconds(60)))
        << log();
    ASSERT_TRUE(tavren.waitForLog("clipboard restored")) << log();
    // The program the user copied from goes: the copy lives on in Tavren alone now.
    old.reset();

    EXPECT_TRUE(quitsCleanly(tavren));
    EXPECT_TRUE(manager.waitLine("saved ")) << log();
    EXPECT_EQ(clipboard.string(), "the user's own words");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
