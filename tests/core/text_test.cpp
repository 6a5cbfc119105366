#include "core/error.h"
#include "core/paths.h"
#include "core/text.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using namespace tavren;
namespace fs = std::filesystem;

TEST(Text, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::int64_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xCC\x81", 1},                        // e + combining acute
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1}, // flag DE
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1}, // family
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         5},
        {"\r\n", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(characterCount(c.text), c.count) << c.text;
}

TEST(Text, UuidsAreWrittenUpperCaseAndReadInAnyCase) {
    const auto id = makeUuid();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(normalizedUuid(id), id);
    for (char c : id)
        EXPECT_FALSE(c >= 'a' && c <= 'z');
    EXPECT_EQ(normalizedUuid("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(normalizedUuid("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"),
              "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(normalizedUuid("00000000-0000-0000-0000-000000000000"),
              "00000000-0000-0000-0000-000000000000");
    EXPECT_FALSE(normalizedUuid("not-a-uuid"));
    EXPECT_FALSE(normalizedUuid(""));
}

TEST(Text, ConcatFormatsLikeTheLogLines) {
    EXPECT_EQ(concat("a=", 3, " b=", true, " c=", 0.5, " d=", std::string("x")),
              "a=3 b=true c=0.500000 d=x");
}

TEST(Error, AnalyticsReasonIsTheTrimmedDescriptionElseTheType) {
    EXPECT_EQ(Error::make("DictationError", "x", "  No microphone.\n").analyticsReason(),
              "No microphone.");
    EXPECT_EQ(Error::make("DictationError", "x", " \n\t").analyticsReason(), "DictationError");
    EXPECT_TRUE(Error::cancellation().isCancellation());
}

TEST(Paths, FollowTheXdgVariablesAndKeepFoldersPrivate) {
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    EXPECT_EQ(Paths::dataDir(), root / "data" / "Tavren");
    EXPECT_EQ(Paths::configDir(), root / "config" / "Tavren");
    ::setenv("XDG_DATA_HOME", "relative/path", 1); // ignored, as the XDG rules say
    EXPECT_NE(Paths::dataDir(), fs::path("relative/path/Tavren"));

    const auto folder = root / "a" / "private";
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(Paths::ensurePrivateDir(folder).ok());
    struct stat st {};
    ::stat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const auto temp = Paths::privateTempDir();
    ASSERT_FALSE(temp.empty());
    ::stat(temp.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::setenv("TAVREN_RESOURCE_DIR", "/opt/resources", 1);
    EXPECT_EQ(Paths::resourcesDir(), fs::path("/opt/resources"));
    ::unsetenv("TAVREN_RESOURCE_DIR");
}

TEST(Paths, AtomicWriteReplacesWholeOrNothing) {
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "f.txt";
    ASSERT_TRUE(writeFileAtomically(file, "first").ok());
    ASSERT_TRUE(writeFileAtomically(file, "second").ok());
    EXPECT_EQ(*readWholeFile(file), "second");
    const auto failed =
        writeFileAtomically(fs::path(dir.path().toStdString()) / "missing" / "f", "x");
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(readWholeFile(fs::path(dir.path().toStdString()) / "nope").ok());
}
