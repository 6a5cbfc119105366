// The main window's sidebar of the running tavren executable, driven as assistive technology
// drives it: each entry is found through AT-SPI by its accessible name and pressed through its
// AT-SPI action; the page it names must show with every control named, and the application must
// still answer.
// Run inside scripts/desktop-session.sh with its window manager; waits are bounded.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include "engine/enginetestsupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr std::chrono::seconds kUiLimit{15};

// Every showing object below `root` with the number of children it had then, as a screen reader
// that caches what it read last holds them.
struct SeenObject {
    Accessible object;
    int childCount = 0;
};
void collectShowing(const Accessible& root, std::vector<SeenObject>& seen, int depth = 0) {
    const int count = root.childCount();
    for (int i = 0; i < count && depth < 40; ++i) {
        Accessible child = root.child(i);
        if (!child || !child.has(ATSPI_STATE_SHOWING))
            continue;
        collectShowing(child, seen, depth + 1);
        const int childCount = child.childCount();
        seen.push_back({std::move(child), childCount});
    }
}

// The roles a user operates: each needs a name whether or not it takes the focus.
bool isOperated(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_PAGE_TAB:
        return true;
    default:
        return false;
    }
}

// What a screen reader cannot name: every showing object below `root` that takes the focus or
// is operated by the user and has an empty name, as the path of roles down to it.
void collectUnnamed(const Accessible& root, const std::string& path,
                    std::vector<std::string>& unnamed, int depth = 0) {
    const int count = root.childCount();
    for (int i = 0; i < count && depth < 40; ++i) {
        Accessible child = root.child(i);
        if (!child || !child.has(ATSPI_STATE_SHOWING))
            continue;
        gchar* role = atspi_accessible_get_role_name(child.get(), nullptr);
        const std::string here = path + " > " + (role ? role : "?") + "[" + std::to_string(i) + "]";
        g_free(role);
        const bool needsName = child.has(ATSPI_STATE_FOCUSABLE) || isOperated(child.role()) ||
                               child.has(ATSPI_STATE_EDITABLE);
        if (needsName && QString::fromStdString(child.name()).trimmed().isEmpty())
            unnamed.push_back(here + " '" + child.description() + "'");
        collectUnnamed(child, here, unnamed, depth + 1);
    }
}

std::string unnamedControls(std::int64_t pid) {
    std::vector<std::string> unnamed;
    if (Accessible app = application(pid))
        collectUnnamed(app, "application", unnamed);
    std::string out;
    for (const std::string& path : unnamed)
        out += "\n  " + path;
    return out;
}

class SidebarTest : public RunningAppTest {
protected:
    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_home.installModel(DictationModelKind::whisperTiny, whisperTestModel()));
        ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny, ""));
    }
};

TEST_F(SidebarTest, PressingEachEntryShowsItsPageAndKeepsTheApplicationRunning) {
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().right(4000).toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    ASSERT_TRUE(waitForControl(tavren.pid(), ATSPI_ROLE_LABEL, text("general.title"))) << log();
    EXPECT_EQ(unnamedControls(tavren.pid()), "") << "General";

    // Away from the first page and back to it, each entry pressed twice in a row once.
    struct Visit {
        std::string_view entry;
        std::string_view pageTitle;
    };
    const Visit visits[] = {
        {"section.keyboardControls", "keyboard.title"},
        {"section.keyboardControls", "keyboard.title"},
        {"section.dictationModels", "dictationModels.title"},
        {"section.history", "history.title"},
        {"section.contact", "contact.title"},
        {"section.generalSettings", "general.title"},
        {"section.history", "history.title"},
    };
    for (const Visit& visit : visits) {
        SCOPED_TRACE(std::string(visit.entry));
        Accessible entry = waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON, text(visit.entry));
        ASSERT_TRUE(entry) << log();
        std::vector<SeenObject> seen;
        collectShowing(application(tavren.pid()), seen);
        ASSERT_TRUE(entry.act()) << log();
        EXPECT_TRUE(waitForControl(tavren.pid(), ATSPI_ROLE_LABEL, text(visit.pageTitle))) << log();
        // Every control of the page shown has a name a screen reader can say.
        EXPECT_EQ(unnamedControls(tavren.pid()), "");
        // The page left is hidden now; reading its objects by the child counts seen before
        // gets at most nothing.
        for (const SeenObject& object : seen) {
            for (int i = 0; i < object.childCount; ++i)
                object.object.child(i);
        }
        ASSERT_TRUE(tavren.isRunning()) << log();
        // Still answering: the entry pressed is found again by a new query.
        ASSERT_TRUE(waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON, text(visit.entry)))
            << log();
    }

    EXPECT_TRUE(quitsCleanly(tavren));
}

// The visible windows of `pid` titled `title` (a whole title, letter case ignored), read with
// xdotool. Its search matches any one of the conditions given unless told --all: without it,
// every visible window of the process would count, whatever its title.
QList<QByteArray> visibleWindowsTitled(std::int64_t pid, const std::string& title) {
    const ToolResult search =
        runTool("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid),
                            "--name", "^" + QString::fromStdString(title) + "$"});
    const QByteArray ids = search.output.trimmed();
    return ids.isEmpty() ? QList<QByteArray>() : ids.split('\n');
}

// Whether the main window of `pid` carries _NET_WM_STATE_SKIP_TASKBAR, and where it is.
struct MainWindowLook {
    bool skipsTaskbar = false;
    QByteArray geometry;
};
std::optional<MainWindowLook> mainWindowLook(std::int64_t pid) {
    const QList<QByteArray> ids = visibleWindowsTitled(pid, "Tavren");
    if (ids.size() != 1)
        return std::nullopt;
    const QString id = QString::fromLatin1(ids.front());
    MainWindowLook look;
    look.skipsTaskbar = runTool("xprop", {"-id", id, "_NET_WM_STATE"})
                            .output.contains("_NET_WM_STATE_SKIP_TASKBAR");
    look.geometry = runTool("xdotool", {"getwindowgeometry", id}).output;
    look.geometry = look.geometry.mid(look.geometry.indexOf("Position"));
    return look;
}

constexpr unsigned kXQ = 24;
constexpr unsigned kXF4 = 70;

void expectCleanQuit(TavrenProcess& tavren) {
    ASSERT_TRUE(tavren.waitForEnd(TavrenProcess::kQuitLimit)) << tavren.log().toStdString();
    EXPECT_EQ(tavren.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavren.process().exitCode(), 0);
    EXPECT_TRUE(tavren.log().contains("app terminate")) << tavren.log().toStdString();
}

TEST_F(SidebarTest, CtrlQInTheWindowQuits) {
    TavrenProcess tavren(m_home);
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << tavren.log().toStdString();
    ASSERT_TRUE(
        pumpUntil([&] { return visibleWindowsTitled(tavren.pid(), "Tavren").size() == 1; }));
    ASSERT_TRUE(waitForFocus(tavren.pid())) << "the main window never took the focus";
    injector.key(kXLeftCtrl, true);
    injector.tap(kXQ);
    injector.key(kXLeftCtrl, false);
    expectCleanQuit(tavren);
}

// No tray host runs in the session: a close hides the window and says how to quit and reopen.
TEST_F(SidebarTest, ACloseWithoutATraySaysHowToQuitAndReopen) {
    TavrenProcess tavren(m_home);
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << tavren.log().toStdString();
    ASSERT_TRUE(
        pumpUntil([&] { return visibleWindowsTitled(tavren.pid(), "Tavren").size() == 1; }));
    ASSERT_TRUE(waitForFocus(tavren.pid())) << "the main window never took the focus";
    injector.key(kXLeftAlt, true); // openbox closes the active window on Alt+F4
    injector.tap(kXF4);
    injector.key(kXLeftAlt, false);
    EXPECT_TRUE(pumpUntil([&] {
        return visibleWindowsTitled(tavren.pid(), text("closeNotice.title")).size() == 1 &&
               visibleWindowsTitled(tavren.pid(), "Tavren").isEmpty();
    })) << tavren.log().toStdString();
    ASSERT_TRUE(tavren.isRunning());
    EXPECT_TRUE(quitsCleanly(tavren));
}

// The switch changes the task bar hint and nothing else: the window is not shown again (no new
// page view) and does not move.
TEST_F(SidebarTest, ShowInTaskbarChangesOnlyTheHint) {
    TavrenProcess tavren(m_home, {{}, {}, {{"TAVREN_ANALYTICS_DEBUG", "1"}}});
    const auto log = [&tavren] { return tavren.log().right(4000).toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    Accessible toggle =
        waitForControl(tavren.pid(), ATSPI_ROLE_CHECK_BOX, text("setting.showInDock"));
    ASSERT_TRUE(toggle) << log();
    ASSERT_TRUE(pumpUntil([&] { return mainWindowLook(tavren.pid()).has_value(); }, kUiLimit));
    const MainWindowLook before = *mainWindowLook(tavren.pid());
    EXPECT_FALSE(before.skipsTaskbar);
    const auto pageViews = [&tavren] {
        return tavren.log().count("event=settings_section_viewed");
    };
    // Analytics writes on a queue of its own: the first page's view can come after the window.
    ASSERT_TRUE(pumpUntil([&] { return pageViews() > 0; }, kUiLimit)) << log();
    const auto viewsBefore = pageViews();

    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const bool skips = i % 2 == 0;
        ASSERT_TRUE(toggle.act()) << log();
        ASSERT_TRUE(pumpUntil(
            [&] {
                const auto look = mainWindowLook(tavren.pid());
                return look && look->skipsTaskbar == skips;
            },
            kUiLimit))
            << log();
    }
    const auto after = mainWindowLook(tavren.pid());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->geometry.toStdString(), before.geometry.toStdString());
    EXPECT_EQ(pageViews(), viewsBefore) << log();

    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
