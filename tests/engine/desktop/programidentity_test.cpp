// Who reads the clipboard for whom, as /proc tells: a tree of our own stands for /proc, with the
// processes a desktop has beside a paste's target.
#include "engine/desktop/pastereadrule.h"
#include "engine/desktop/programidentity.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <unistd.h>

using namespace tavren;

namespace {

namespace fs = std::filesystem;

// A process as /proc shows it.
struct FakeProcess {
    std::string executable; // the file /proc/<pid>/exe points to
    std::string name;       // comm
    std::map<std::string, std::string> environment;
};

class ProcTree {
public:
    ProcTree() : m_root(fs::path(m_dir.path().toStdString())) {
        for (const char* folder : {"proc", "wine/one", "wine/two", "home/.wine", "bin"})
            fs::create_directories(m_root / folder);
    }
    fs::path proc() const { return m_root / "proc"; }
    std::string path(const std::string& inTree) const { return (m_root / inTree).string(); }

    void add(std::int64_t pid, const FakeProcess& process) {
        const fs::path dir = proc() / std::to_string(pid);
        fs::create_directories(dir);
        // The executable itself need not exist: /proc names it even once it is gone.
        fs::create_symlink(process.executable, dir / "exe");
        std::ofstream(dir / "comm") << process.name << '\n';
        std::ofstream environ(dir / "environ", std::ios::binary);
        for (const auto& [key, value] : process.environment)
            environ << key << '=' << value << '\0';
    }

private:
    QTemporaryDir m_dir;
    fs::path m_root;
};

constexpr std::int64_t kTarget = 100;

// A reader counts for the target only where it is Wine's desktop process of the target's own
// Wine session (the same prefix: WINEPREFIX, else ~/.wine), under either loader; another process
// running the same executable or interpreter is another program, however alike.
TEST(ProgramIdentityTest, OnlyWinesDesktopProcessOfTheSameSessionReadsForAnotherProcess) {
    ProcTree tree;
    const std::string one = tree.path("wine/one");
    const std::string two = tree.path("wine/two");
    const std::string home = tree.path("home");
    const std::string wine32 = "/usr/lib/wine/wine-preloader";
    const std::string wine64 = "/usr/lib/wine/wine64-preloader";
    struct Case {
        const char* name;
        FakeProcess target;
        FakeProcess reader;
        bool serves;
    };
    const Case cases[] = {
        {"a clipboard poller running the target's Python",
         {"/usr/bin/python3.11", "python3", {{"HOME", home}}},
         {"/usr/bin/python3.11", "python3", {{"HOME", home}}},
         false},
        {"another Java program",
         {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "java", {}},
         {"/usr/lib/jvm/java-17-openjdk-amd64/bin/java", "java", {}},
         false},
        {"another program of a system Electron",
         {"/usr/lib/electron/electron", "electron", {}},
         {"/usr/lib/electron/electron", "electron", {}},
         false},
        {"Wine's desktop process under the 64-bit loader, a 32-bit program",
         {wine32, "notepad.exe", {{"WINEPREFIX", one}}},
         {wine64, "explorer.exe", {{"WINEPREFIX", one}}},
         true},
        {"Wine's desktop process, both under one loader",
         {wine64, "notepad.exe", {{"WINEPREFIX", one}}},
         {wine64, "explorer.exe", {{"WINEPREFIX", one}}},
         true},
        {"Wine's desktop process, the default prefix from HOME",
         {wine32, "winecfg.exe", {{"HOME", home}}},
         {wine64, "explorer.exe", {{"HOME", home}}},
         true},
        {"the default prefix named once by WINEPREFIX, once by HOME",
         {wine64, "notepad.exe", {{"WINEPREFIX", tree.path("home/.wine")}}},
         {wine64, "explorer.exe", {{"HOME", home}}},
         true},
        {"Wine's desktop process of another prefix",
         {wine32, "notepad.exe", {{"WINEPREFIX", one}}},
         {wine64, "explorer.exe", {{"WINEPREFIX", two}}},
         false},
        {"another Windows program of the same prefix",
         {wine64, "notepad.exe", {{"WINEPREFIX", one}}},
         {wine64, "clipspy.exe", {{"WINEPREFIX", one}}},
         false},
        {"Wine's desktop process for a program that is no Windows program",
         {"/usr/bin/gedit", "gedit", {{"WINEPREFIX", one}}},
         {wine64, "explorer.exe", {{"WINEPREFIX", one}}},
         false},
        {"a process named explorer.exe outside Wine",
         {wine64, "notepad.exe", {{"WINEPREFIX", one}}},
         {"/usr/bin/python3.11", "explorer.exe", {{"WINEPREFIX", one}}},
         false},
        {"a prefix that does not exist",
         {wine64, "notepad.exe", {{"WINEPREFIX", tree.path("wine/gone")}}},
         {wine64, "explorer.exe", {{"WINEPREFIX", tree.path("wine/gone")}}},
         false},
    };
    std::int64_t reader = kTarget;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t target = ++reader;
        tree.add(target, c.target);
        tree.add(++reader, c.reader);
        EXPECT_EQ(servesClipboardFor(reader, target, tree.proc()), c.serves);
        // The paste's target decides with the same rule.
        PasteTarget pasteTarget([&tree](std::int64_t r, std::int64_t t) {
            return servesClipboardFor(r, t, tree.proc());
        });
        pasteTarget.addWindow(0x1400000, target);
        EXPECT_EQ(pasteTarget.readerOf(0x1600000, reader),
                  c.serves ? PasteTarget::Reader::program : PasteTarget::Reader::other);
    }
}

// The target's own process, over any connection, is the target's program; a process that cannot
// be looked at (gone) is another program, and a reader whose process is unknown is told apart by
// its client only.
TEST(ProgramIdentityTest, TheTargetsOwnProcessIsItsProgram) {
    ProcTree tree;
    tree.add(
        kTarget,
        {"/usr/lib/wine/wine64-preloader", "notepad.exe", {{"WINEPREFIX", tree.path("wine/one")}}});
    PasteTarget target(
        [&tree](std::int64_t r, std::int64_t t) { return servesClipboardFor(r, t, tree.proc()); });
    target.addWindow(0x1400000, kTarget);
    EXPECT_EQ(target.readerOf(0x1400000, kTarget), PasteTarget::Reader::client);
    EXPECT_EQ(target.readerOf(0x1800000, kTarget), PasteTarget::Reader::program);
    EXPECT_EQ(target.readerOf(0x1600000, 4242), PasteTarget::Reader::other);
    EXPECT_EQ(target.readerOf(0x1600000, std::nullopt), PasteTarget::Reader::unknown);
}

TEST(ProgramIdentityTest, ReadsThisProcessFromTheRealProc) {
    const auto self = readProcessIdentity(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->executable, "programidentity_test");
    EXPECT_EQ(self->user, ::getuid());
    EXPECT_FALSE(runsUnderWine(*self));
    EXPECT_FALSE(self->winePrefix);
    EXPECT_FALSE(readProcessIdentity(0));
}

} // namespace
