#include "core/desktopentry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace fs = std::filesystem;
using namespace tavren;

namespace {

struct ParseCase {
    const char* label;
    const char* text;
    bool valid;
    const char* name;
    const char* icon;
    const char* exec;
};

TEST(DesktopEntryParse, Table) {
    const ParseCase cases[] = {
        {"basic",
         "[Desktop Entry]\nType=Application\nName=Text Editor\nIcon=gedit\nExec=gedit %U\n", true,
         "Text Editor", "gedit", "gedit %U"},
        {"comments, blanks, CRLF and spaces around =",
         "# comment\r\n\r\n[Desktop Entry]\r\nType = Application\r\nName = Spaced\r\n", true,
         "Spaced", "", ""},
        {"string escapes", "[Desktop Entry]\nType=Application\nName=A\\sB\\\\C\nExec=a\\\\$x\n",
         true, "A B\\C", "", "a\\$x"},
        {"other groups do not leak in",
         "[Desktop Entry]\nType=Application\nName=Main\n[Desktop Action new]\nName=Other\n"
         "Exec=other\n",
         true, "Main", "", ""},
        {"a repeated main group is not merged",
         "[Desktop Entry]\nType=Application\nName=First\n[Desktop Entry]\nName=Second\n", true,
         "First", "", ""},
        {"no Type", "[Desktop Entry]\nName=X\n", false, "", "", ""},
        {"a link, not an application", "[Desktop Entry]\nType=Link\nName=X\nURL=x\n", false, "", "",
         ""},
        {"no Name", "[Desktop Entry]\nType=Application\n", false, "", "", ""},
        {"keys before any group", "Type=Application\nName=X\n", false, "", "", ""},
        {"binary garbage", "\x01\x02\xff[\n=\n", false, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto entry = DesktopEntry::parse(c.text, "id");
        ASSERT_EQ(entry.has_value(), c.valid);
        if (!entry)
            continue;
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->icon, c.icon);
        EXPECT_EQ(entry->exec, c.exec);
    }
}

TEST(DesktopEntryParse, HiddenEntryOnlyMasks) {
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nHidden=true\n", "masked");
    ASSERT_TRUE(entry.has_value());
    EXPECT_TRUE(entry->hidden);
}

TEST(DesktopEntry, LocalizedNameFollowsTheLocaleMatchingOrder) {
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=Files\n"
                                           "Name[de]=Dateien\nName[pt]=Arquivos PT\n"
                                           "Name[pt_BR]=Arquivos BR\nName[sr@latin]=Datoteke\n"
                                           "Name[fr]=\n",
                                           "files");
    ASSERT_TRUE(entry.has_value());
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "Dateien"},
        {"pt_BR.UTF-8", "Arquivos BR"},
        {"pt_PT", "Arquivos PT"},
        {"sr_RS.UTF-8@latin", "Datoteke"},
        {"fr_FR", "Files"}, // an empty translation is none
        {"C", "Files"},
        {"", "Files"},
    };
    for (const auto& [locale, expected] : cases)
        EXPECT_EQ(entry->localizedName(locale), expected) << locale;
}

TEST(DesktopEntry, ExecProgram) {
    const std::pair<const char*, const char*> cases[] = {
        {"gedit %U", "gedit"},
        {"\"/opt/My App/bin/app\" --new %F", "/opt/My App/bin/app"},
        {"env GDK_BACKEND=x11 LANG=C /usr/bin/tool -x", "/usr/bin/tool"},
        {"\"quoted \\\"inner\\\" name\"", "quoted \"inner\" name"},
        {"\"unterminated", ""},
        {"", ""},
        {"env A=1", ""},
    };
    for (const auto& [exec, program] : cases) {
        DesktopEntry entry;
        entry.exec = exec;
        EXPECT_EQ(entry.execProgram(), program) << exec;
    }
}

class DesktopEntryIndexTest : public ::testing::Test {
protected:
    void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    static std::string app(const std::string& name, const std::string& extra = {}) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra;
    }
    fs::path user() const { return fs::path(m_dir.path().toStdString()) / "user/applications"; }
    fs::path system() const { return fs::path(m_dir.path().toStdString()) / "sys/applications"; }
    DesktopEntryIndex index() const { return DesktopEntryIndex({user(), system()}); }

    QTemporaryDir m_dir;
};

TEST_F(DesktopEntryIndexTest, EarlierFoldersWinAndHiddenEntriesMask) {
    write(system() / "editor.desktop", app("System Editor"));
    write(user() / "editor.desktop", app("User Editor"));
    write(system() / "removed.desktop", app("Removed"));
    write(user() / "removed.desktop", "[Desktop Entry]\nHidden=true\n");
    write(system() / "kde4/kate.desktop", app("Kate"));
    write(system() / "notes.txt", app("Not a desktop file"));
    auto idx = index();
    const auto entries = idx.entries();
    std::vector<std::string> ids;
    for (const auto& e : entries)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"editor", "kde4-kate"}));
    EXPECT_EQ(idx.entry("editor")->name, "User Editor");
    EXPECT_FALSE(idx.entry("removed").has_value());
}

TEST_F(DesktopEntryIndexTest, MatchPrefersTheStrongestEvidence) {
    write(system() / "by-exec.desktop", app("By Exec", "Exec=/usr/bin/widget --x\n"));
    write(system() / "org.example.Widget.desktop", app("By Id", "Exec=other\n"));
    write(system() / "zz-wmclass.desktop", app("By WM Class", "StartupWMClass=WidgetMain\n"));
    write(system() / "hidden-first.desktop",
          app("Hidden Twin", "NoDisplay=true\nStartupWMClass=Twin\n"));
    write(system() / "shown-second.desktop", app("Shown Twin", "StartupWMClass=Twin\n"));
    auto idx = index();
    struct Case {
        const char* wmClass;
        const char* wmInstance;
        const char* executable;
        const char* expected; // "" for no match
    };
    const Case cases[] = {
        {"WidgetMain", "widget", "/usr/bin/widget", "zz-wmclass"},
        {"widget", "widgetinstance", "/usr/bin/widget", "org.example.Widget"}, // last dotted part
        {"ORG.EXAMPLE.WIDGET", "", "", "org.example.Widget"},                  // whole id, any case
        {"Unknown", "unknown", "/usr/lib/x/widget", "by-exec"}, // executable base name
        {"", "widget", "", "org.example.Widget"},
        {"Twin", "twin", "", "shown-second"}, // shown beats NoDisplay at the same level
        {"Nothing", "nothing", "/bin/nothing", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.wmClass) + "/" + c.wmInstance + "/" + c.executable);
        const auto found = idx.match(c.wmClass, c.wmInstance, c.executable);
        EXPECT_EQ(found ? found->id : std::string(), c.expected);
    }
}

TEST_F(DesktopEntryIndexTest, SeesEntriesInstalledAfterTheFirstRead) {
    write(system() / "first.desktop", app("First"));
    auto idx = index();
    ASSERT_EQ(idx.entries().size(), 1u);
    write(system() / "second.desktop", app("Second"));
    // A new file changes the folder's time stamp; force it for file systems with coarse times.
    fs::last_write_time(system(), fs::last_write_time(system()) + std::chrono::seconds(2));
    EXPECT_EQ(idx.entries().size(), 2u);
}

TEST(DesktopEntryIndexDirs, FollowTheBaseDirectorySpecification) {
    const char* oldHome = std::getenv("XDG_DATA_HOME");
    const char* oldDirs = std::getenv("XDG_DATA_DIRS");
    const std::string savedHome = oldHome ? oldHome : "";
    const std::string savedDirs = oldDirs ? oldDirs : "";
    setenv("XDG_DATA_HOME", "/home/u/data", 1);
    setenv("XDG_DATA_DIRS", "/a:relative/b::/c", 1);
    EXPECT_EQ(
        DesktopEntryIndex::defaultApplicationDirs(),
        (std::vector<fs::path>{"/home/u/data/applications", "/a/applications", "/c/applications"}));
    oldHome ? setenv("XDG_DATA_HOME", savedHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    oldDirs ? setenv("XDG_DATA_DIRS", savedDirs.c_str(), 1) : unsetenv("XDG_DATA_DIRS");
}

} // namespace
