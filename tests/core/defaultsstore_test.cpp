#include "core/defaultsstore.h"

#include "core/paths.h"
#include "support/logcapture.h"
#include "support/ordinaryfileaccess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavren;
namespace fs = std::filesystem;

namespace {

fs::path tempRoot(QTemporaryDir& dir) {
    return fs::path(dir.path().toStdString());
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

} // namespace

TEST(DefaultsStore, EveryTypeSurvivesAReloadWithItsExactType) {
    QTemporaryDir dir;
    const auto file = tempRoot(dir) / "config" / "defaults.json";
    const WallTime date = WallTime(std::chrono::milliseconds(1'765'000'000'123));
    const std::string binary("\x00\xff\x10 bytes", 8);
    {
        JsonFileDefaultsStore store(file);
        ASSERT_TRUE(store.setValue("b", true).ok());
        ASSERT_TRUE(store.setValue("i", std::int64_t{9'007'199'254'740'993}).ok());
        ASSERT_TRUE(store.setValue("whole.double", 1.0).ok());
        ASSERT_TRUE(store.setValue("d", 0.12).ok());
        ASSERT_TRUE(store.setValue("s", std::string("Grüße \"quoted\"")).ok());
        ASSERT_TRUE(store.setValue("bytes", Bytes{binary}).ok());
        ASSERT_TRUE(store.setValue("date", date).ok());
        ASSERT_TRUE(store.setValue("negative", std::int64_t{-5}).ok());
    }
    JsonFileDefaultsStore reloaded(file);
    EXPECT_EQ(reloaded.boolValue("b"), true);
    EXPECT_EQ(reloaded.intValue("i"), 9'007'199'254'740'993) << "no rounding through double";
    EXPECT_EQ(reloaded.doubleValue("whole.double"), 1.0);
    EXPECT_FALSE(reloaded.intValue("whole.double")) << "a double never reads as an integer";
    EXPECT_FALSE(reloaded.doubleValue("i")) << "an integer never reads as a double";
    EXPECT_EQ(reloaded.doubleValue("d"), 0.12);
    EXPECT_EQ(reloaded.stringValue("s"), "Grüße \"quoted\"");
    EXPECT_EQ(reloaded.bytesValue("bytes"), Bytes{binary});
    EXPECT_EQ(reloaded.dateValue("date"), date);
    EXPECT_EQ(reloaded.intValue("negative"), -5);
    EXPECT_FALSE(reloaded.value("absent"));
}

TEST(DefaultsStore, WritesAtomicallyWithPrivateModes) {
    QTemporaryDir dir;
    const auto folder = tempRoot(dir) / "Tavren";
    const auto file = folder / "defaults.json";
    JsonFileDefaultsStore store(file);
    ASSERT_TRUE(store.setValue("k", std::string("v")).ok());
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    ASSERT_TRUE(store.removeValue("k").ok());
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder))
        ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
    EXPECT_FALSE(JsonFileDefaultsStore(file).contains("k"));
}

TEST(DefaultsStore, CorruptFileIsMovedAsideNotOverwritten) {
    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"truncated", "{\"tavren.settings.v1\": {\"$bytes\": \"e30=\""},
        {"not an object", "[1, 2, 3]"},
        {"binary garbage", std::string("\x00\x01\x02garbage", 10)},
        {"nested deeper than ours",
         "{\"k\":" + std::string(JsonFileDefaultsStore::kMaximumNestingDepth, '[') +
             std::string(JsonFileDefaultsStore::kMaximumNestingDepth, ']') + "}"},
        {"nested 200,000 levels", std::string(200'000, '[') + std::string(200'000, ']')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto file = tempRoot(dir) / "defaults.json";
        writeText(file, c.content);
        JsonFileDefaultsStore store(file);
        ASSERT_TRUE(store.quarantinedFile().has_value());
        EXPECT_EQ(store.readProblem(), (DefaultsReadProblem{DefaultsReadProblem::Kind::movedAside,
                                                            *store.quarantinedFile()}));
        EXPECT_FALSE(store.refusesWrites());
        EXPECT_FALSE(store.contains("tavren.settings.v1"));
        ASSERT_TRUE(store.setValue("fresh", true).ok());
        auto kept = readWholeFile(*store.quarantinedFile());
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(*kept, c.content) << "the user's bytes are kept as they were";
        EXPECT_NE(store.quarantinedFile()->filename().string().find("defaults.json.corrupt-"),
                  std::string::npos);
    }
}

TEST(DefaultsStore, NestingUpToTheLimitIsReadAndWrittenCompact) {
    QTemporaryDir dir;
    const auto file = tempRoot(dir) / "defaults.json";
    const std::string nested = std::string(JsonFileDefaultsStore::kMaximumNestingDepth - 1, '[') +
                               std::string(JsonFileDefaultsStore::kMaximumNestingDepth - 1, ']');
    // Brackets inside strings are text, not nesting.
    const std::string brackets(500, '[');
    writeText(file, "{\"deep\": " + nested + ", \"s\": \"" + brackets + "\"}");
    JsonFileDefaultsStore store(file);
    EXPECT_FALSE(store.quarantinedFile());
    EXPECT_EQ(store.stringValue("s"), brackets);
    ASSERT_TRUE(store.setValue("k", true).ok());
    EXPECT_EQ(*readWholeFile(file),
              "{\"deep\":" + nested + ",\"k\":true,\"s\":\"" + brackets + "\"}\n");
}

TEST(DefaultsStore, UnreadableFileIsKeptAndNothingWrittenThisRun) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> block;
        std::function<void(const fs::path&)> unblock;
    };
    const std::string stored = R"({"a":true,"gone":1})";
    const Case cases[] = {
        {"mode 000", [](const fs::path& f) { ::chmod(f.c_str(), 0); },
         [](const fs::path& f) { ::chmod(f.c_str(), 0600); }},
        {"a FIFO at the name",
         [](const fs::path& f) {
             fs::rename(f, f.string() + ".saved");
             ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
         },
         [](const fs::path& f) {
             fs::remove(f);
             fs::rename(f.string() + ".saved", f);
         }},
        {"a folder at the name",
         [](const fs::path& f) {
             fs::rename(f, f.string() + ".saved");
             fs::create_directory(f);
         },
         [](const fs::path& f) {
             fs::remove(f);
             fs::rename(f.string() + ".saved", f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto file = tempRoot(dir) / "defaults.json";
        writeText(file, stored);
        test::OrdinaryFileAccess access(tempRoot(dir));
        c.block(file);

        JsonFileDefaultsStore store(file);
        EXPECT_TRUE(store.isUnreadable());
        EXPECT_TRUE(store.refusesWrites());
        EXPECT_EQ(store.readProblem(),
                  (DefaultsReadProblem{DefaultsReadProblem::Kind::unreadable, file}));
        EXPECT_FALSE(store.quarantinedFile());
        EXPECT_FALSE(test::loggedMessages("Defaults", "defaults file unreadable, kept").empty());
        const auto refused = store.setValue("b", true);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, "unreadableKept");
        EXPECT_EQ(store.boolValue("b"), true) << "the change lives on in memory";
        EXPECT_FALSE(store.removeValue("gone").ok());

        // Once the file reads again this run still holds defaults: a write now would replace
        // the user's values with them (the settings are one value), so none is made.
        c.unblock(file);
        EXPECT_FALSE(store.setValue("c", true).ok());
        EXPECT_TRUE(store.refusesWrites());
        EXPECT_EQ(store.writeProblem(), std::nullopt) << "held back, not failed";
        EXPECT_EQ(*readWholeFile(file), stored) << "nothing was written this run";

        const JsonFileDefaultsStore nextStart(file);
        EXPECT_FALSE(nextStart.refusesWrites());
        EXPECT_EQ(nextStart.boolValue("a"), true);
        EXPECT_EQ(nextStart.intValue("gone"), 1);
    }
}

TEST(DefaultsStore, WritesThroughSymbolicLinks) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& root)> link; // makes the link, returns the target
    };
    const Case cases[] = {
        {"absolute link",
         [](const fs::path& root) {
             fs::create_directories(root / "dotfiles");
             writeText(root / "dotfiles" / "defaults.json", R"({"a":1})");
             fs::create_symlink(root / "dotfiles" / "defaults.json",
                                root / "config" / "defaults.json");
             return root / "dotfiles" / "defaults.json";
         }},
        {"relative link through a second link",
         [](const fs::path& root) {
             fs::create_directories(root / "dotfiles");
             writeText(root / "dotfiles" / "real.json", R"({"a":1})");
             fs::create_symlink("real.json", root / "dotfiles" / "middle.json");
             fs::create_symlink("../dotfiles/middle.json", root / "config" / "defaults.json");
             return root / "dotfiles" / "real.json";
         }},
        {"link to a file still to be made",
         [](const fs::path& root) {
             fs::create_directories(root / "dotfiles");
             fs::create_symlink(root / "dotfiles" / "defaults.json",
                                root / "config" / "defaults.json");
             return root / "dotfiles" / "defaults.json";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto root = tempRoot(dir);
        fs::create_directories(root / "config");
        const auto link = root / "config" / "defaults.json";
        const auto target = c.link(root);
        {
            JsonFileDefaultsStore store(link);
            ASSERT_TRUE(store.setValue("b", true).ok());
        }
        EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
        EXPECT_TRUE(JsonFileDefaultsStore(target).boolValue("b").value_or(false));
        EXPECT_EQ(modeOf(target), 0600u);
        int leftovers = 0;
        for (const auto& folder : {root / "config", target.parent_path()})
            for (const auto& e : fs::directory_iterator(folder))
                leftovers += e.path().filename().string().starts_with(".") ? 1 : 0;
        EXPECT_EQ(leftovers, 0) << "no temporary file is left behind";
    }
}

TEST(DefaultsStore, UnknownShapesAreKeptButNotDecoded) {
    QTemporaryDir dir;
    const auto file = tempRoot(dir) / "defaults.json";
    writeText(file, R"({"weird": [1, 2], "flag": "yes", "big": 18446744073709551615})");
    {
        JsonFileDefaultsStore store(file);
        EXPECT_FALSE(store.quarantinedFile());
        EXPECT_TRUE(store.contains("weird"));
        EXPECT_FALSE(store.value("weird"));
        EXPECT_FALSE(store.boolValue("flag")) << "a string is not a Boolean";
        EXPECT_EQ(store.stringValue("flag"), "yes");
        EXPECT_FALSE(store.intValue("big")) << "beyond int64 is not silently wrapped";
        ASSERT_TRUE(store.setValue("other", std::int64_t{1}).ok());
    }
    JsonFileDefaultsStore reloaded(file);
    EXPECT_TRUE(reloaded.contains("weird")) << "rewriting keeps entries it does not understand";
    EXPECT_TRUE(reloaded.contains("big"));
}

TEST(DefaultsStore, FailedWriteIsReportedAndKeepsTheValueInMemory) {
    QTemporaryDir dir;
    const auto blocker = tempRoot(dir) / "not-a-folder";
    writeText(blocker, "file in the way");
    JsonFileDefaultsStore store(blocker / "defaults.json");
    const auto status = store.setValue("k", true);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(store.boolValue("k"), true);
}

// A failed write is kept as the store's write problem, with the system's reason, for the user
// to be told; the first write that succeeds clears it and saves the earlier changes with it.
// (Tests run as root, whose writes a mode does not stop: a file in the folder's place, a full
// file system and a read-only folder under an ordinary user's access stand for the faults.)
TEST(DefaultsStore, AFailedWriteIsAProblemUntilAWriteSucceeds) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> block;
        std::function<void(const fs::path& folder)> unblock;
        const char* reason;
    };
    const Case cases[] = {
        {"a file in the folder's place",
         [](const fs::path& folder) {
             fs::rename(folder, folder.string() + ".saved");
             writeText(folder, "in the way");
         },
         [](const fs::path& folder) {
             fs::remove(folder);
             fs::rename(folder.string() + ".saved", folder);
         },
         "Not a directory"},
        {"a read-only folder", [](const fs::path& folder) { ::chmod(folder.c_str(), 0500); },
         [](const fs::path& folder) { ::chmod(folder.c_str(), 0700); }, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto folder = tempRoot(dir) / "Tavren";
        const auto file = folder / "defaults.json";
        writeText(file, R"({"a":true})");
        test::OrdinaryFileAccess access(tempRoot(dir));
        JsonFileDefaultsStore store(file);
        int changes = 0;
        store.setWriteProblemObserver([&] { ++changes; });
        EXPECT_EQ(store.writeProblem(), std::nullopt);

        c.block(folder);
        EXPECT_FALSE(store.setValue("b", true).ok());
        EXPECT_EQ(store.writeProblem(), (DefaultsWriteProblem{file, c.reason}));
        EXPECT_FALSE(store.removeValue("a").ok());
        EXPECT_EQ(changes, 1) << "told once, not at every failed write";

        c.unblock(folder);
        ASSERT_TRUE(store.setValue("c", true).ok());
        EXPECT_EQ(store.writeProblem(), std::nullopt);
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(*readWholeFile(file), "{\"b\":true,\"c\":true}\n")
            << "the failed changes are saved with the first that succeeds";
    }
}

TEST(MemoryDefaultsStore, SimulatesAFailingWriteAsTheFileStoreHasIt) {
    MemoryDefaultsStore store;
    int changes = 0;
    store.setWriteProblemObserver([&] { ++changes; });
    store.simulateWriteFailure("No space left on device");
    const auto failed = store.setValue("k", true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, "writeFailed");
    EXPECT_EQ(store.boolValue("k"), true);
    EXPECT_EQ(store.writeProblem(),
              (DefaultsWriteProblem{"defaults.json", "No space left on device"}));
    store.simulateWriteFailure(std::nullopt);
    EXPECT_TRUE(store.removeValue("k").ok());
    EXPECT_EQ(store.writeProblem(), std::nullopt);
    EXPECT_EQ(changes, 2);
}

// A settings folder the user made read-only stays so: the write fails and is logged, the file is
// untouched and the value lives on in memory.
TEST(DefaultsStore, AReadOnlyFolderStaysReadOnlyAndLosesNothing) {
    QTemporaryDir dir;
    const auto folder = tempRoot(dir) / "Tavren";
    const auto file = folder / "defaults.json";
    writeText(file, R"({"a":true})");
    ::chmod(file.c_str(), 0600);
    test::OrdinaryFileAccess access(tempRoot(dir));
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    {
        JsonFileDefaultsStore store(file);
        const auto status = store.setValue("b", true);
        EXPECT_FALSE(status.ok());
        EXPECT_EQ(store.boolValue("b"), true);
        EXPECT_EQ(store.boolValue("a"), true);
        EXPECT_FALSE(test::loggedMessages("Defaults", "defaults write failed").empty());
    }
    EXPECT_EQ(modeOf(folder), 0555u);
    EXPECT_EQ(*readWholeFile(file), R"({"a":true})");
    ::chmod(folder.c_str(), 0700);
}

TEST(MemoryDefaultsStore, BehavesLikeTheFileStore) {
    MemoryDefaultsStore store;
    EXPECT_FALSE(store.contains("k"));
    ASSERT_TRUE(store.setValue("k", std::int64_t{3}).ok());
    EXPECT_EQ(store.intValue("k"), 3);
    EXPECT_FALSE(store.boolValue("k"));
    ASSERT_TRUE(store.removeValue("k").ok());
    EXPECT_FALSE(store.contains("k"));
}

TEST(Iso8601, FormatsUtcAndParsesCommonForms) {
    const WallTime t = WallTime(std::chrono::seconds(1'700'000'000));
    EXPECT_EQ(formatIso8601(t, false), "2023-11-14T22:13:20Z");
    EXPECT_EQ(formatIso8601(t), "2023-11-14T22:13:20.000Z");
    EXPECT_EQ(parseIso8601("2023-11-14T22:13:20Z"), t);
    EXPECT_EQ(parseIso8601("2023-11-14T23:13:20+01:00"), t);
    EXPECT_FALSE(parseIso8601("yesterday"));
}
