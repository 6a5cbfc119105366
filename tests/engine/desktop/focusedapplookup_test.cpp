#include "engine/desktop/focusedapplookup.h"

#include "core/desktopentry.h"
#include "core/l10n.h"
#include "platform/fake/fakewindowsystem.h"
#include "platform/x11/x11windowsystem.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace fs = std::filesystem;
using namespace tavren;

namespace {

constexpr std::int64_t kOwnPid = 4242;
constexpr std::int64_t kOtherPid = 999'999'999; // no such process: no /proc executable

class FocusedAppLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path apps = fs::path(m_dir.path().toStdString()) / "applications";
        fs::create_directories(apps);
        std::ofstream(apps / "org.example.Editor.desktop")
            << "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
               "Icon=accessories-text-editor\nStartupWMClass=ExampleEditor\n";
        m_index = std::make_shared<DesktopEntryIndex>(std::vector<fs::path>{apps});
        m_windows.addWindow({1, kOtherPid, "editor", "ExampleEditor", "notes.txt - Editor"});
        m_windows.addWindow({2, kOwnPid, "tavren", "Tavren", "Tavren"});
        m_windows.addWindow({3, kOtherPid, "gadget", "Gadget", "A gadget"});
        m_windows.addWindow({4, std::nullopt, "", "", "untitled"});
        m_savedLang = std::getenv("LANG") ? std::getenv("LANG") : "";
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "C", 1);
    }
    void TearDown() override { setenv("LANG", m_savedLang.c_str(), 1); }

    FocusedAppLookup lookup() { return FocusedAppLookup(&m_windows, m_index, kOwnPid); }

    QTemporaryDir m_dir;
    std::shared_ptr<DesktopEntryIndex> m_index;
    FakeWindowSystem m_windows;
    std::string m_savedLang;
};

TEST_F(FocusedAppLookupTest, Table) {
    const std::string own(kAppDesktopId);
    const std::string placeholder = L10n::localizedString("hud.currentApp");
    struct Case {
        const char* label;
        WindowId active;
        std::optional<std::string> excluding;
        std::string name;
        std::optional<std::string> desktopId;
        std::optional<std::string> icon;
        std::optional<std::int64_t> pid;
        WindowId window;
    };
    const Case cases[] = {
        {"another application with a .desktop entry", 1, own, "Editor", "org.example.Editor",
         "accessories-text-editor", kOtherPid, 1},
        {"our own window while excluding ourselves: our own record", 2, own, "Tavren", own, own,
         std::nullopt, 0},
        {"our own window, excluding something else", 2, std::string("x"), "Tavren", own, own,
         kOwnPid, 2},
        {"no .desktop entry: the window class names it", 3, own, "Gadget", std::nullopt,
         std::nullopt, kOtherPid, 3},
        {"nothing known about the window", 4, own, placeholder, std::nullopt, std::nullopt,
         std::nullopt, 4},
        {"the excluded id is the focused application's", 1, std::string("org.example.Editor"),
         "Tavren", own, own, std::nullopt, 0},
        {"nothing has the focus", 0, own, placeholder, std::nullopt, std::nullopt, std::nullopt, 0},
        {"the focused window vanished", 77, own, placeholder, std::nullopt, std::nullopt,
         std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_windows.setActiveWindow(c.active);
        const auto info = lookup().focusedTarget(c.excluding);
        EXPECT_EQ(info.name, c.name);
        EXPECT_EQ(info.desktopId, c.desktopId);
        EXPECT_EQ(info.icon, c.icon);
        EXPECT_EQ(info.pid, c.pid);
        EXPECT_EQ(info.window, c.window);
    }
}

TEST_F(FocusedAppLookupTest, NameFollowsTheMessagesLocale) {
    setenv("LANG", "de_DE.UTF-8", 1);
    m_windows.setActiveWindow(1);
    EXPECT_EQ(lookup().focusedTarget(std::string(kAppDesktopId)).name, "Bearbeiter");
}

TEST_F(FocusedAppLookupTest, WithoutADisplayThePlaceholder) {
    m_windows.setActiveWindow(1);
    m_windows.setAvailable(false);
    EXPECT_EQ(lookup().focusedTarget(std::nullopt), AppInfo::placeholder());
    FocusedAppLookup noWindows(nullptr, m_index, kOwnPid);
    EXPECT_EQ(noWindows.focusedTarget(std::nullopt), AppInfo::placeholder());
    // A real backend on a display that does not exist behaves the same.
    X11WindowSystem missing(":4093");
    EXPECT_FALSE(missing.isAvailable());
    EXPECT_FALSE(missing.activeWindow().has_value());
    EXPECT_FALSE(missing.activate(1).ok());
    FocusedAppLookup onMissing(&missing, m_index, kOwnPid);
    const auto info = onMissing.focusedTarget(std::nullopt);
    EXPECT_EQ(info.name, L10n::localizedString("hud.currentApp"));
    EXPECT_FALSE(info.desktopId.has_value());
}

TEST_F(FocusedAppLookupTest, StaticLookupUsesTheInstalledSharedLookup) {
    m_windows.setActiveWindow(1);
    EXPECT_EQ(AppInfo::focusedTarget(std::nullopt), AppInfo::placeholder());
    auto shared = lookup();
    FocusedAppLookup::setShared(&shared);
    EXPECT_EQ(AppInfo::focusedTarget(std::nullopt).name, "Editor");
    FocusedAppLookup::setShared(nullptr);
}

} // namespace
