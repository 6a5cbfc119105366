// The General page of the running tavren executable, driven as assistive technology drives it:
// controls are found through AT-SPI by role and accessible name, pressed through their AT-SPI
// actions or clicked and typed at with XTest, and every change is checked where it lands (the
// defaults file, the window's texts and colours, the stream the next dictation records from).
// Run inside scripts/desktop-session.sh with its window manager; waits are bounded.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/storedsettings.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include "core/appsettings.h"
#include "core/l10n.h"
#include "engine/enginetestsupport.h"

#include <QColor>
#include <QGuiApplication>
#include <QRect>
#include <QRegularExpression>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <atspi/atspi.h>

#include <functional>
#include <optional>
#include <string>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr std::chrono::seconds kUiLimit{15};
constexpr const char* kSecondMic = "tavren_general_mic";
constexpr const char* kSecondMicName = "General-Test-Mic";

// The PulseAudio index of a source, from "pactl list short sources".
std::optional<QString> sourceIndex(const QString& name) {
    const ToolResult sources = runTool("pactl", {"list", "short", "sources"});
    for (const QByteArray& line : sources.output.split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() > 1 && QString::fromUtf8(fields[1]) == name)
            return QString::fromUtf8(fields[0]);
    }
    return std::nullopt;
}

// The source a record stream of `pid` reads from; none while it records nothing.
std::optional<QString> recordingSourceOf(std::int64_t pid) {
    const ToolResult outputs = runTool("pactl", {"list", "source-outputs"});
    const QString text = QString::fromUtf8(outputs.output);
    const QString owner = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    for (const QString& block : text.split(QStringLiteral("Source Output #"))) {
        if (!block.contains(owner))
            continue;
        const QRegularExpressionMatch source =
            QRegularExpression(QStringLiteral("\\n\\s*Source: (\\d+)")).match(block);
        if (source.hasMatch())
            return source.captured(1);
    }
    return std::nullopt;
}

// Opens a picker with a click and clicks the option, both found by their accessible names.
bool choose(std::int64_t pid, Pointer& pointer, const std::string& picker,
            const std::string& option) {
    Accessible control = waitForControl(pid, ATSPI_ROLE_COMBO_BOX, picker);
    if (!control)
        return false;
    pointer.click(control.screenRect().center());
    Accessible item;
    const bool shown = pumpUntil(
        [&] {
            Accessible app = application(pid);
            item = findIn(app.get(), [&](const Accessible& object) {
                return object.role() == ATSPI_ROLE_LIST_ITEM && object.name() == option &&
                       !object.screenRect().isEmpty();
            });
            return static_cast<bool>(item);
        },
        kUiLimit);
    if (!shown)
        return false;
    pointer.click(item.screenRect().center());
    return true;
}

// Whether a shown window of `pid` carries _NET_WM_STATE_SKIP_TASKBAR.
bool skipsTaskbar(std::int64_t pid) {
    const ToolResult windows =
        runTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)});
    for (const QByteArray& window : windows.output.split('\n')) {
        if (window.trimmed().isEmpty())
            continue;
        const ToolResult state =
            runTool("xprop", {"-id", QString::fromLatin1(window.trimmed()), "_NET_WM_STATE"});
        if (state.output.contains("_NET_WM_STATE_SKIP_TASKBAR"))
            return true;
    }
    return false;
}

class GeneralPageTest : public RunningAppTest {
protected:
    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(env("TAVREN_TEST_MIC").empty()) << "run inside the desktop session";
        ASSERT_TRUE(m_home.installModel(DictationModelKind::whisperTiny, whisperTestModel()));
        // A second microphone beside the session's, fed from the same place.
        const ToolResult loaded = runTool(
            "pactl",
            {"load-module", "module-remap-source",
             QStringLiteral("master=%1").arg(QString::fromStdString(env("TAVREN_TEST_MIC"))),
             QStringLiteral("source_name=%1").arg(QLatin1String(kSecondMic)),
             QStringLiteral("source_properties=device.description=%1")
                 .arg(QLatin1String(kSecondMicName))});
        ASSERT_TRUE(loaded.ok);
        m_module = QString::fromUtf8(loaded.output).trimmed();
    }
    void TearDown() override {
        if (!m_module.isEmpty())
            runTool("pactl", {"unload-module", m_module});
        RunningAppTest::TearDown();
    }

    // Dictation starts with a tap of the default shortcut; the stream shows where it records.
    std::optional<QString> recordOnce(TavrenProcess& tavren) {
        injector.tap(kXRightCtrl);
        std::optional<QString> source;
        pumpUntil([&] { return (source = recordingSourceOf(tavren.pid())).has_value(); },
                  kRecordingLimit);
        injector.tap(kXRightCtrl);
        return source;
    }

    QString m_module;
    Pointer pointer;
};

TEST_F(GeneralPageTest, ChangesReachTheDefaultsAndTakeEffect) {
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny, ""));
    ASSERT_TRUE(changeStoredSettings(m_home, [](AppSettings& settings) {
        settings.playSoundEffects = true;
        settings.language = AppLanguage::english;
        settings.appearance = AppAppearance::light;
    }));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    const AppLanguage en = AppLanguage::english;
    const AppLanguage de = AppLanguage::german;

    // Appearance: the picker's entry for dark.
    ASSERT_TRUE(
        waitForControl(tavren.pid(), ATSPI_ROLE_COMBO_BOX, textIn(en, "setting.appearance")))
        << log();
    // The main window: the application's showing top-level object.
    const QRect window = [&] {
        Accessible app = application(tavren.pid());
        const int count = atspi_accessible_get_child_count(app.get(), nullptr);
        for (int i = 0; i < count; ++i) {
            Accessible top(atspi_accessible_get_child_at_index(app.get(), i, nullptr));
            if (top && top.has(ATSPI_STATE_SHOWING) && top.screenRect().width() > 600)
                return top.screenRect();
        }
        return QRect();
    }();
    ASSERT_FALSE(window.isEmpty());
    const QPoint background = window.bottomRight() - QPoint(12, 12);
    const int lightBefore = pointer.lightness(background);
    ASSERT_TRUE(choose(tavren.pid(), pointer, textIn(en, "setting.appearance"),
                       textIn(en, "appearance.dark")))
        << log();
    ASSERT_TRUE(pumpUntil([&] { return storedSettings(m_home).appearance == AppAppearance::dark; },
                          kUiLimit))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return pointer.lightness(background) < 90; }, kUiLimit))
        << "light " << lightBefore << " -> " << pointer.lightness(background);

    // Language: every language is listed under its own name.
    ASSERT_TRUE(choose(tavren.pid(), pointer, textIn(en, "setting.language"), title(de))) << log();
    ASSERT_TRUE(
        pumpUntil([&] { return storedSettings(m_home).language == AppLanguage::german; }, kUiLimit))
        << log();
    // The window's texts are German, the page's and the sidebar's alike.
    EXPECT_TRUE(waitForControl(tavren.pid(), ATSPI_ROLE_LABEL, textIn(de, "section.behavior")));
    EXPECT_TRUE(waitForControl(tavren.pid(), ATSPI_ROLE_COMBO_BOX, textIn(de, "setting.language")));

    // Sounds off: the switch is a check box named by its row.
    Accessible sounds =
        waitForControl(tavren.pid(), ATSPI_ROLE_CHECK_BOX, textIn(de, "setting.playSoundEffects"));
    ASSERT_TRUE(sounds);
    EXPECT_TRUE(sounds.has(ATSPI_STATE_CHECKED));
    ASSERT_TRUE(sounds.act());
    ASSERT_TRUE(pumpUntil([&] { return !storedSettings(m_home).playSoundEffects; }, kUiLimit))
        << log();

    // Off the task bar: the window says so to task bars (EWMH).
    Accessible taskbar =
        waitForControl(tavren.pid(), ATSPI_ROLE_CHECK_BOX, textIn(de, "setting.showInDock"));
    ASSERT_TRUE(taskbar);
    ASSERT_TRUE(taskbar.act());
    ASSERT_TRUE(pumpUntil([&] { return !storedSettings(m_home).showInTaskbar; }, kUiLimit))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return skipsTaskbar(tavren.pid()); }, kUiLimit));

    // The microphone: open the pull-down and choose the second microphone.
    Accessible microphone =
        waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON, textIn(de, "setting.microphone"));
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone.description(), textIn(de, "microphone.useSystemDefault"));
    // Open menus are not in the accessible tree of the application (Qt leaves pop-ups out), so
    // the item is chosen from the keyboard, as a screen reader user would: the menu lists the
    // default, then the session's microphone, then ours, last.
    const qsizetype windowsBefore = visibleWindowsOf(tavren.pid()).size();
    ASSERT_TRUE(microphone.act());
    ASSERT_TRUE(
        pumpUntil([&] { return visibleWindowsOf(tavren.pid()).size() > windowsBefore; }, kUiLimit))
        << "the menu did not open";
    pointer.key(XK_Up);
    pointer.key(XK_Return);
    ASSERT_TRUE(pumpUntil(
        [&] { return storedSettings(m_home).selectedInputDeviceUID == kSecondMic; }, kUiLimit))
        << log();
    EXPECT_TRUE(pumpUntil([&] { return microphone.description() == kSecondMicName; }, kUiLimit))
        << microphone.description();

    // The next dictation records from the chosen microphone.
    const auto chosen = sourceIndex(QString::fromLatin1(kSecondMic));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(recordOnce(tavren), chosen) << log();
    EXPECT_TRUE(tavren.waitForLog("selectedMicrophone=custom")) << log();

    EXPECT_TRUE(quitsCleanly(tavren));
}

TEST_F(GeneralPageTest, StaleMicrophoneFallsBackToTheDefaultDevice) {
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny, "tavren_unplugged_mic"));
    ASSERT_TRUE(changeStoredSettings(
        m_home, [](AppSettings& settings) { settings.language = AppLanguage::english; }));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();

    // The devices are read at start and the choice that matches none of them is let go.
    Accessible microphone = waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON,
                                           textIn(AppLanguage::english, "setting.microphone"));
    ASSERT_TRUE(microphone) << log();
    EXPECT_TRUE(tavren.waitForLog("selected input device missing; falling back to system default"))
        << log();
    EXPECT_TRUE(pumpUntil(
        [&] {
            return microphone.description() ==
                   textIn(AppLanguage::english, "microphone.useSystemDefault");
        },
        kUiLimit))
        << microphone.description();
    EXPECT_TRUE(pumpUntil(
        [&] { return !storedSettings(m_home).selectedInputDeviceUID.has_value(); }, kUiLimit));

    const auto fallback = sourceIndex(QString::fromStdString(env("TAVREN_TEST_MIC")));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(recordOnce(tavren), fallback) << log();
    EXPECT_TRUE(tavren.waitForLog("selectedMicrophone=system_default")) << log();

    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
