#include "core/paths.h"

#include "core/text.h"
#include "support/logcapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavren;
namespace fs = std::filesystem;

namespace {

fs::path tempRoot(QTemporaryDir& dir) {
    return fs::path(dir.path().toStdString());
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(Paths, OnlyRegularFilesAreReadOrReplaced) {
    QTemporaryDir dir;
    const auto fifo = tempRoot(dir) / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto folder = tempRoot(dir) / "folder";
    fs::create_directory(folder);
    for (const auto& path : {fifo, folder}) {
        SCOPED_TRACE(path.filename().string());
        auto read = readWholeFile(path); // returns at once instead of waiting for a writer
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, "notRegularFile");
        EXPECT_FALSE(writeFileAtomically(path, "x").ok());
    }
    EXPECT_TRUE(fs::is_fifo(fifo)) << "a refused write leaves the FIFO alone";
    fs::create_symlink("fifo", tempRoot(dir) / "link");
    EXPECT_FALSE(writeFileAtomically(tempRoot(dir) / "link", "x").ok());
    fs::create_symlink("loop", tempRoot(dir) / "loop");
    EXPECT_FALSE(writeFileAtomically(tempRoot(dir) / "loop", "x").ok());
}

TEST(Paths, RuntimeFolderIsOursAndPrivateOrRefused) {
    struct Case {
        const char* name;
        bool withRuntimeDir;
        std::function<void(const fs::path& tavrenInRuntime)> prepare;
        bool usesRuntimeDir;
        const char* loggedReason; // empty: nothing refused
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"fresh runtime folder", true, [](const fs::path&) {}, true, ""},
        {"existing private folder", true,
         [](const fs::path& d) {
             fs::create_directory(d);
             ::chmod(d.c_str(), 0700);
         },
         true, ""},
        {"readable by others", true,
         [](const fs::path& d) {
             fs::create_directory(d);
             ::chmod(d.c_str(), 0755);
         },
         false, "notPrivate"},
        {"writable by others", true,
         [](const fs::path& d) {
             fs::create_directory(d);
             ::chmod(d.c_str(), 0777);
         },
         false, "notPrivate"},
        {"a link to a private folder", true,
         [](const fs::path& d) {
             fs::create_directory(d.string() + "-real");
             ::chmod((d.string() + "-real").c_str(), 0700);
             fs::create_directory_symlink(d.string() + "-real", d);
         },
         false, "notAFolder"},
        {"a file at the name", true, [](const fs::path& d) { std::ofstream(d) << "x"; }, false,
         "notAFolder"},
        {"another user's folder", true,
         [](const fs::path& d) {
             fs::create_directory(d);
             ::chmod(d.c_str(), 0700);
             ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
         },
         false, "notOurs", true},
        {"no runtime folder", false, [](const fs::path&) {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root can hand a folder to another user
        QTemporaryDir runtime;
        QTemporaryDir temp;
        ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", c.withRuntimeDir
                                                    ? std::optional(runtime.path().toStdString())
                                                    : std::nullopt);
        ScopedEnv tempEnv("TMPDIR", temp.path().toStdString());
        const auto inRuntime = tempRoot(runtime) / "Tavren";
        c.prepare(inRuntime);

        const auto expected = c.usesRuntimeDir
                                  ? inRuntime
                                  : tempRoot(temp) / ("Tavren-" + std::to_string(::geteuid()));
        const auto chosen = Paths::runtimeDir();
        EXPECT_EQ(chosen, expected);
        EXPECT_EQ(Paths::runtimeDir(), chosen) << "the same folder at every call";
        EXPECT_EQ(Paths::privateTempDir(), chosen);
        struct stat st {};
        ASSERT_EQ(::lstat(chosen.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        if (*c.loggedReason) {
            EXPECT_TRUE(test::loggedAnywhere(concat(
                "private folder refused folder=", inRuntime.string(), " reason=", c.loggedReason)));
        }
    }
}

TEST(Paths, NoUsableRuntimeFolderFallsBackToOneOfThisProcess) {
    QTemporaryDir temp;
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", std::nullopt);
    ScopedEnv tempEnv("TMPDIR", temp.path().toStdString());
    const auto stable = tempRoot(temp) / ("Tavren-" + std::to_string(::geteuid()));
    fs::create_directory(stable);
    ::chmod(stable.c_str(), 0777);
    EXPECT_TRUE(Paths::runtimeDir().empty());
    const auto fallback = Paths::privateTempDir();
    ASSERT_FALSE(fallback.empty());
    EXPECT_NE(fallback, stable);
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A runtime folder variable that names something that cannot even be examined is no runtime
// folder: the per-user temporary folder is used, and nothing throws.
TEST(Paths, UnexaminableRuntimeFolderFallsBackToTheTemporaryFolder) {
    struct Case {
        const char* name;
        std::function<std::string(const fs::path& scratch)> runtimeDir;
    };
    const Case cases[] = {
        {"a link that leads to itself",
         [](const fs::path& scratch) {
             fs::create_symlink("loop", scratch / "loop");
             return (scratch / "loop").string();
         }},
        {"a name longer than the system takes",
         [](const fs::path& scratch) { return (scratch / std::string(5000, 'x')).string(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        QTemporaryDir temp;
        ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", c.runtimeDir(tempRoot(scratch)));
        ScopedEnv tempEnv("TMPDIR", temp.path().toStdString());
        const auto expected = tempRoot(temp) / ("Tavren-" + std::to_string(::geteuid()));
        fs::path chosen;
        EXPECT_NO_THROW(chosen = Paths::runtimeDir());
        EXPECT_EQ(chosen, expected);
        EXPECT_NO_THROW(chosen = Paths::privateTempDir());
        EXPECT_EQ(chosen, expected);
    }
}

// An existing folder of ours loses only what others may do in it; what the user allowed
// themselves stays, so a folder made read-only is not made writable again.
TEST(Paths, AnExistingFolderKeepsItsOwnerBits) {
    struct Case {
        unsigned mode;
        unsigned expected;
    };
    const Case cases[] = {
        {0755, 0700}, {0750, 0700}, {0777, 0700}, {0700, 0700},
        {0555, 0500}, {0500, 0500}, {0511, 0500}, {0300, 0300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode);
        QTemporaryDir root;
        const auto folder = tempRoot(root) / "Tavren";
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        EXPECT_TRUE(Paths::ensurePrivateDir(folder).ok());
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.expected);
        ::chmod(folder.c_str(), 0700);
    }
}
