#include "core/l10ntable.h"
#include "core/paths.h"
#include "platform/xdg/xdgautostart.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace tavren {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0755)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

class XdgAutostartTest : public ::testing::Test {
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
        const auto quoted = XdgAutostart::execArgument(path);
        ASSERT_TRUE(quoted) << path;
        EXPECT_EQ(*quoted, expected) << path;
    }
}

TEST(XdgExecQuotingTest, QuotedProgramsReadBackAsThePath) {
    for (const std::string path : {"/usr/bin/tavren", "/opt/My Apps/tavren", "/home/o'neil/x",
                                   "/tmp/a\"b$c`d\\e", "/tmp/50% off", "/tmp/100%"}) {
        // The file stores the value; reading undoes the value's backslash rule first.
        std::string value = *XdgAutostart::execArgument(path);
        std::string unescaped;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\')
                ++i;
            unescaped.push_back(value[i]);
        }
        EXPECT_EQ(XdgAutostart::execProgram(unescaped + " --flag"), path);
    }
}

TEST(XdgExecQuotingTest, PathsAnEntryCannotHoldAreRefused) {
    EXPECT_FALSE(XdgAutostart::execArgument("/tmp/line\nbreak"));
    EXPECT_FALSE(XdgAutostart::execArgument("/tmp/tab\there"));
    EXPECT_FALSE(XdgAutostart::execArgument(std::string("/tmp/\xff\xfe")));
}

TEST_F(XdgAutostartTest, RegisteringWritesAnEntryThatStartsTheExecutable) {
    const fs::path executable = root() / "My Apps" / "tavren";
    writeFile(executable, "#!/bin/sh\n");
    XdgAutostart item(entry(), executable);
    EXPECT_EQ(item.status(), AutostartStatus::notRegistered);

    ASSERT_TRUE(item.registerEntry().ok());

    const std::string text = *readWholeFile(entry());
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=Tavren\n"
                    "Comment=Dictation with a keyboard shortcut\nExec=\"" +
                        executable.string() +
                        "\"\nIcon=app.tavren.Tavren\nTerminal=false\n"
                        "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(item.status(), AutostartStatus::enabled);

    ASSERT_TRUE(item.unregisterEntry().ok());
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_EQ(item.status(), AutostartStatus::notRegistered);
    EXPECT_TRUE(item.unregisterEntry().ok()); // nothing to remove
}

TEST_F(XdgAutostartTest, StatusReadsWhatTheSessionWouldDo) {
    const fs::path executable = root() / "bin" / "tavren";
    writeFile(executable, "#!/bin/sh\n");
    const std::string head = "[Desktop Entry]\nType=Application\nName=Tavren\n";
    struct Case {
        const char* name;
        std::string text;
        AutostartStatus status;
    };
    const std::vector<Case> cases = {
        {"ours", head + "Exec=" + executable.string() + "\n", AutostartStatus::enabled},
        {"bare command on PATH", head + "Exec=tavren\n", AutostartStatus::enabled},
        {"hidden", head + "Exec=" + executable.string() + "\nHidden=true\n",
         AutostartStatus::disabledByUser},
        {"switched off",
         head + "Exec=" + executable.string() + "\nX-GNOME-Autostart-enabled=false\n",
         AutostartStatus::disabledByUser},
        {"switched off, program moved",
         head + "Exec=" + (root() / "gone").string() + "\nHidden=true\n",
         AutostartStatus::disabledByUser},
        {"program moved", head + "Exec=" + (root() / "gone").string() + "\n",
         AutostartStatus::notFound},
        {"no program", head, AutostartStatus::unknown},
        {"unclosed quote", head + "Exec=\"/usr/bin/tavren\n", AutostartStatus::unknown},
        {"Exec of another group", "[Desktop Action x]\nExec=/bin/true\n", AutostartStatus::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(entry(), c.text, fs::perms(0644));
        EXPECT_EQ(XdgAutostart(entry(), executable).status(), c.status);
    }
}

// After an install the entry still starts the build folder's copy; the start that runs the
// installed copy must see that the entry is not its own.
TEST_F(XdgAutostartTest, TellsAnEntryOfAnotherCopyFromItsOwn) {
    const fs::path installed = root() / "prefix" / "bin" / "tavren";
    const fs::path built = root() / "clone" / "build" / "bin" / "tavren";
    writeFile(installed, "#!/bin/sh\n");
    writeFile(built, "#!/bin/sh\n");
    fs::create_directories(root() / "links");
    fs::create_symlink(installed, root() / "links" / "tavren");
    const std::string head = "[Desktop Entry]\nType=Application\nName=Tavren\n";
    struct Case {
        const char* name;
        std::optional<std::string> text; // none: no entry
        bool startsThisProgram;
    };
    const std::vector<Case> cases = {
        {"no entry", std::nullopt, true},
        {"its own", head + "Exec=" + installed.string() + "\n", true},
        {"its own through a link", head + "Exec=" + (root() / "links" / "tavren").string() + "\n",
         true},
        {"its own, spelt with dots",
         head + "Exec=" + (root() / "prefix" / "bin" / ".." / "bin" / "tavren").string() + "\n",
         true},
        {"the build folder's copy", head + "Exec=" + built.string() + "\n", false},
        {"a copy that is gone", head + "Exec=" + (root() / "gone").string() + "\n", false},
        {"a bare command on PATH", head + "Exec=tavren\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(entry());
        if (c.text)
            writeFile(entry(), *c.text, fs::perms(0644));
        XdgAutostart item(entry(), installed);
        EXPECT_EQ(item.startsThisProgram(), c.startsThisProgram);
        if (!c.startsThisProgram) {
            ASSERT_TRUE(item.registerEntry().ok());
            EXPECT_TRUE(item.startsThisProgram()) << "registering makes it this copy's";
        }
    }
}
TEST_F(XdgAutostartTest, AFailedWriteLeavesNothingAndSaysWhy) {
    // A file where the config folder should be: no folder can be made below it.
    const fs::path blocker = root() / "blocker";
    writeFile(blocker, "", fs::perms(0644));
    XdgAutostart item(blocker / "autostart" / "tavren.desktop", "/usr/bin/tavren");

    const Status status = item.registerEntry();

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, "writeFailed");
    EXPECT_TRUE(status.error().localizedDescription.starts_with(
        "The autostart entry could not be written"));
    EXPECT_EQ(item.status(), AutostartStatus::notRegistered);
}

TEST_F(XdgAutostartTest, AnExecutablePathAnEntryCannotHoldIsRefused) {
    XdgAutostart item(entry(), root() / "bad\nname");
    const Status status = item.registerEntry();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, "unsupportedPath");
    EXPECT_FALSE(fs::exists(entry()));
}

} // namespace
} // namespace tavren
