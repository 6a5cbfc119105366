// The text inserter and the selected-text reader on a real X server: exact Unicode pasted into a
// Qt text field (with Alt held) and into xterm, the clipboard given back, selections read through
// AT-SPI, the copy fallback and the primary selection; and the permission snapshot with and
// without X. Run inside scripts/desktop-session.sh; waits are bounded, for outside effects only.
#include "desktoptestsupport.h"

#include "core/diagnosticlog.h"
#include "engine/permissioncenter.h"
#include "engine/selectedtextreader.h"
#include "engine/textinserter.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "platform/fake/fakeselectedtextsource.h"
#include "platform/pulse/pulseaudiobackend.h"
#include "platform/x11/x11permissionprobe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

using namespace tavren;
using namespace tavren::test;

namespace {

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
    ASSERT_TRUE(field.waitReady());
    auto window = waitForFocus(field.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(field.waitFocused());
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

TEST_F(DesktopTest, PastesIntoXtermWithTheTerminalChord) {
    QTemporaryDir dir;
    const QString output = dir.filePath("typed.txt");
    QProcess xterm;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    xterm.setProcessEnvironment(env);
    // Terminals that paste with Ctrl+Shift+V bind it by default; xterm needs to be told.
    xterm.start("xterm", {"-u8", "-xrm",
                          "XTerm*VT100.translations: #override Ctrl Shift <Key>V: "
                          "insert-selection(CLIPBOARD)",
                          "-e", "sh", "-c", "stty -icanon -echo; exec cat > '" + output + "'"});
    ASSERT_TRUE(xterm.waitForStarted());
    auto window = waitForFocus(xterm.processId());
    ASSERT_TRUE(window);

    const std::string text = "echo ünïcødé ✓";
    TextInserter inserter(clipboard, synthesizer, &windows, mainQueue);
    inserter.insert(text, targetFor(xterm.processId(), *window, "XTerm"), false);
    auto typed = [&] {
        std::ifstream in(output.toStdString());
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    };
    EXPECT_TRUE(pumpUntil([&] { return typed() == text; })) << typed();
    xterm.kill();
    xterm.waitForFinished(3000);
}

TEST_F(DesktopTest, ReadsAQtSelectionThroughAtspi) {
    TextField field;
    ASSERT_TRUE(field.waitReady());
    auto window = waitForFocus(field.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(field.waitFocused());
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

TEST_F(DesktopTest, CopiesASelectionWhenAccessibilityHasNoneAndRestoresTheClipboard) {
    TextField field;
    ASSERT_TRUE(field.waitReady());
    auto window = waitForFocus(field.pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(field.waitFocused());
    ASSERT_TRUE(clipboard.setString("user's own clipboard"));
    const QString selected = "copied by Ctrl+C";
    field.send("select", selected);
    ASSERT_TRUE(pumpUntil([&] { return field.text() == selected; }));

    FakeSelectedTextSource noAccessibility(mainQueue); // answers "unavailable"
    const AppInfo target = targetFor(field.pid(), *window, "field");
    SelectedTextReader reader(noAccessibility, clipboard, synthesizer, &windows, mainQueue,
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
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
