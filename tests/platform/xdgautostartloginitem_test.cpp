#include "core/l10ntable.h"
#include "core/paths.h"
#include "platform/xdg/xdgautostartloginitem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavren {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0755)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

class XdgAutostartLoginItemTest : public ::testing::Test {
protected:
    fs::path root() const { return dir.path().toStdString(); }
    fs::path entry() const { return root() / "config" / "autostart" / "tavren.desktop"; }

    EnglishTable english;
    QTemporaryDir dir;
};

TEST(XdgExecQuotingTest, ArgumentsAreQuotedAsDesktopEntriesRequire) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/tavren", "/usr/bin/tavren"},
        {"/opt/My Apps/tavren", "\"/opt/My Apps/tavren\""},
        {"/home/o'neil/bin/tavren", "\"/home/o'neil/bin/tavren\""},
        {"/tmp/a\"b", "\"/tmp/a\\\\\"b\""},
        {"/tmp/$HOME/`x`", "\"/tmp/\\\\$HOME/\\\\`x\\\\`\""},
        {"/tmp/back\\slash", "\"/tmp/back\\\\\\\\slash\""},
        {"/tmp/100%", "/tmp/100%%"},
        {"/tmp/50% off", "\"/tmp/50%% off\""},
        {"/tmp/été", "/tmp/été"},
    };
    for (const auto& [path, expected] : cases) {
        const auto quoted = XdgAutostartLoginItem::execArgument(path);
        ASSERT_TRUE(quoted) << path;
        EXPECT_EQ(*quoted, expected) << path;
    }
}

TEST(XdgExecQuotingTest, QuotedProgramsReadBackAsThePath) {
    for (const std::string path : {"/usr/bin/tavren", "/opt/My Apps/tavren", "/home/o'neil/x",
                                   "/tmp/a\"b$c`d\\e", "/tmp/50% off", "/tmp/100%"}) {
        // The file stores the value; reading undoes the value's backslash rule first.
        std::string value = *XdgAutostartLoginItem::execArgument(path);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\')
                ++i;
            unescaped.push_back(value[i]);
        }
        EXPECT_EQ(XdgAutostartLoginItem::execProgram(unescaped + " --flag"), path);
    }
}

TEST(XdgExecQuotingTest, PathsAnEntryCannotHoldAreRefused) {
    EXPECT_FALSE(XdgAutostartLoginItem::execArgument("/tmp/line\nbreak"));
    EXPECT_FALSE(XdgAutostartLoginItem::execArgument("/tmp/tab\there"));
    EXPECT_FALSE(XdgAutostartLoginItem::execArgument(std::string("/tmp/\xff\xfe")));
}

TEST_F(XdgAutostartLoginItemTest, RegisteringWritesAnEntryThatStartsTheExecutable) {
    const fs::path executable = root() / "My Apps" / "tavren";
    writeFile(executable, "#!/bin/sh\n");
    XdgAutostartLoginItem item(entry(), executable);
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

    ASSERT_TRUE(item.registerItem().ok());

    const std::string text = *readWholeFile(entry());
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Tavren\n"
                    "Comment=Dictation with a keyboard shortcut\nExec=\"" +
                        executable.string() +
                        "\"\nIcon=app.tavren.Tavren\nTerminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);

    ASSERT_TRUE(item.unregisterItem().ok());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_TRUE(item.unregisterItem().ok()); // nothing to remove
}

TEST_F(XdgAutostartLoginItemTest, StatusReadsWhatTheSessionWouldDo) {
    const fs::path executable = root() / "bin" / "tavren";
    writeFile(executable, "#!/bin/sh\n");
    const std::string head = "[Desktop Entry]\nType=Application\nName=Tavren\n";
    struct Case {
        const char* name;
        std::string text;
        LoginItemStatus status;
    };
    const std::vector<Case> cases = {
        {"ours", head + "Exec=" + executable.string() + "\n", LoginItemStatus::enabled},
        {"bare command on PATH", head + "Exec=tavren\n", LoginItemStatus::enabled},
        {"hidden", head + "Exec=" + executable.string() + "\nHidden=true\n",
         LoginItemStatus::disabledByUser},
        {"switched off",
         head + "Exec=" + executable.string() + "\nX-GNOME-Autostart-enabled=false\n",
         LoginItemStatus::disabledByUser},
        {"switched off, program moved",
         head + "Exec=" + (root() / "gone").string() + "\nHidden=true\n",
         LoginItemStatus::disabledByUser},
        {"program moved", head + "Exec=" + (root() / "gone").string() + "\n",
         LoginItemStatus::notFound},
        {"no program", head, LoginItemStatus::unknown},
        {"unclosed quote", head + "Exec=\"/usr/bin/tavren\n", LoginItemStatus::unknown},
        {"Exec of another group", "[Desktop Action x]\nExec=/bin/true\n", LoginItemStatus::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(entry(), c.text, fs::perms(0644));
        EXPECT_EQ(XdgAutostartLoginItem(entry(), executable).status(), c.status);
    }
}

TEST_F(XdgAutostartLoginItemTest, AFailedWriteLeavesNothingAndSaysWhy) {
    // A file where the config folder should be: no folder can be made below it.
    const fs::path blocker = root() / "blocker";
    writeFile(blocker, "", fs::perms(0644));
    XdgAutostartLoginItem item(blocker / "autostart" / "tavren.desktop", "/usr/bin/tavren");

    const Status status = item.registerItem();

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, "writeFailed");
    EXPECT_TRUE(status.error().localizedDescription.starts_with(
        "The autostart entry could not be written"));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

TEST_F(XdgAutostartLoginItemTest, AnExecutablePathAnEntryCannotHoldIsRefused) {
    XdgAutostartLoginItem item(entry(), root() / "bad\nname");
    const Status status = item.registerItem();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, "unsupportedPath");
    EXPECT_FALSE(fs::exists(entry()));
}

} // namespace
} // namespace tavren
