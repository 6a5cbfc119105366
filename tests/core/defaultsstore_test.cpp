#include "core/defaultsstore.h"

#include "core/paths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto file = tempRoot(dir) / "defaults.json";
        writeText(file, c.content);
        JsonFileDefaultsStore store(file);
        ASSERT_TRUE(store.quarantinedFile().has_value());
        EXPECT_FALSE(store.contains("tavren.settings.v1"));
        ASSERT_TRUE(store.setValue("fresh", true).ok());
        auto kept = readWholeFile(*store.quarantinedFile());
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(*kept, c.content) << "the user's bytes are kept as they were";
        EXPECT_NE(store.quarantinedFile()->filename().string().find("defaults.json.corrupt-"),
                  std::string::npos);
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
