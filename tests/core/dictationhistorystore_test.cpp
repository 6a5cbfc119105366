#include "core/dictationhistorystore.h"

#include "core/defaultsstore.h"
#include "core/manualscheduler.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace tavren;
using namespace std::chrono_literals;

namespace {

const WallTime kNow = WallTime(std::chrono::seconds(1'800'000'000));

DictationHistoryEntry makeEntry(int n, WallTime createdAt = kNow) {
    DictationHistoryEntry entry;
    entry.id = makeUuid();
    entry.createdAt = createdAt;
    entry.action = n % 3 == 0 ? ShortcutAction::translate(TranslationLanguage("de"))
                              : ShortcutAction::dictate();
    entry.targetAppName = "App " + std::to_string(n);
    entry.originalText = "text " + std::to_string(n) + "\nwith a line feed";
    entry.finalText = entry.originalText;
    if (n % 2 == 0) {
        entry.targetDesktopId = "org.example.App";
        entry.dictationModel = DictationModelKind::parakeetV3;
    }
    return entry;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

class HistoryStoreTest : public ::testing::Test {
protected:
    fs::path file() const {
        return fs::path(m_dir.path().toStdString()) / "data" / "Tavren" / "DictationHistory.jsonl";
    }
    std::unique_ptr<DictationHistoryStore> store(std::size_t blockSize = 65536,
                                                 DictationHistoryStore::FileReplacer replace = {}) {
        return std::make_unique<DictationHistoryStore>(file(), m_defaults, blockSize,
                                                       std::move(replace));
    }
    void writeRaw(const std::string& content) {
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << content;
    }
    std::vector<DictationHistoryEntry> all(DictationHistoryStore& s) {
        auto page = s.loadPageAndWait(0, 100000);
        EXPECT_TRUE(page.ok());
        return page.ok() ? page->entries : std::vector<DictationHistoryEntry>{};
    }

    QTemporaryDir m_dir;
    MemoryDefaultsStore m_defaults;
};

// ---- the entry's JSON form --------------------------------------------------------------------

TEST(DictationHistoryEntryJson, RoundTripLeavesAbsentOptionalsOut) {
    auto entry = makeEntry(1);
    entry.textActionRoute = TextActionRoute::directFallback;
    const auto line = encodeHistoryLine(entry);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line.find("null"), std::string::npos);
    EXPECT_EQ(line.find("targetBundleIdentifier"), std::string::npos);
    EXPECT_NE(line.find("\"createdAt\":\"2027-01-15T08:00:00Z\""), std::string::npos);
    EXPECT_NE(line.find("\"textActionRoute\":\"directFallback\""), std::string::npos);
    EXPECT_EQ(decodeHistoryLine(line), entry);

    entry.inputSource = TextInputSource::selectedText;
    EXPECT_NE(encodeHistoryLine(entry).find("\"inputSource\":\"selected_text\""),
              std::string::npos);
    EXPECT_EQ(decodeHistoryLine(encodeHistoryLine(entry)), entry);
}

TEST(DictationHistoryEntryJson, DecodingIsStrictPerValue) {
    const std::string base =
        R"("id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","action":{"kind":"dictate"},)"
        R"("targetAppName":"Editor","originalText":"a","finalText":"b")";
    struct Case {
        const char* label;
        std::string extra;
        bool decodes;
    };
    const Case cases[] = {
        {"minimal", R"(,"createdAt":"2026-12-14T09:35:42Z")", true},
        {"numeric offset", R"(,"createdAt":"2026-12-14T10:35:42+01:00")", true},
        {"null optionals",
         R"(,"createdAt":"2026-12-14T09:35:42Z","dictationModel":null,)"
         R"("targetBundleIdentifier":null,"inputSource":null)",
         true},
        {"fractional seconds", R"(,"createdAt":"2026-12-14T09:35:42.5Z")", false},
        {"date without zone", R"(,"createdAt":"2026-12-14T09:35:42")", false},
        {"impossible date", R"(,"createdAt":"2026-02-30T09:35:42Z")", false},
        {"date as a number", R"(,"createdAt":787000000)", false},
        {"no date", "", false},
        {"unknown input source",
         R"(,"createdAt":"2026-12-14T09:35:42Z","inputSource":"selectedText")", false},
        {"unknown model", R"(,"createdAt":"2026-12-14T09:35:42Z","dictationModel":"large")", false},
        {"unknown route", R"(,"createdAt":"2026-12-14T09:35:42Z","textActionRoute":"x")", false},
        {"identifier of the wrong type",
         R"(,"createdAt":"2026-12-14T09:35:42Z","targetBundleIdentifier":5)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto entry = decodeHistoryLine("{" + base + c.extra + "}");
        ASSERT_EQ(entry.has_value(), c.decodes);
        if (entry) {
            EXPECT_EQ(entry->id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
            EXPECT_EQ(entry->createdAt, parseHistoryDate("2026-12-14T09:35:42Z"));
            EXPECT_EQ(entry->inputSource, TextInputSource::dictation);
            EXPECT_FALSE(entry->dictationModel.has_value());
        }
    }
    EXPECT_FALSE(decodeHistoryLine(
        R"({"id":"not-a-uuid","createdAt":"2026-12-14T09:35:42Z",)"
        R"("action":{},"targetAppName":"a","originalText":"a","finalText":"b"})"));
    EXPECT_FALSE(decodeHistoryLine("[1,2]"));
    EXPECT_FALSE(decodeHistoryLine("{\"id\":"));
}

// ---- reading pages ----------------------------------------------------------------------------

// The reference: split the whole file, newest first, skip empty pieces.
DictationHistoryPage naivePage(const std::string& content, int offset, int limit) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= content.size()) {
        auto end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        if (end > start)
            lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    std::reverse(lines.begin(), lines.end());
    DictationHistoryPage page;
    if (limit <= 0)
        return page;
    offset = std::max(0, offset);
    std::set<std::string> ids;
    for (int i = offset; i < offset + limit && i < int(lines.size()); ++i) {
        ++page.linesConsumed;
        if (auto entry = decodeHistoryLine(lines[i]); entry && ids.insert(entry->id).second)
            page.entries.push_back(*entry);
    }
    page.hasMore = offset + limit < int(lines.size());
    return page;
}

// An entry saved as the application quits (a dictation whose field answered while the quit
// waited) is written before the store goes, not dropped with its queue.
TEST_F(HistoryStoreTest, ASaveAskedForBeforeTheStoreGoesIsWritten) {
    ManualClock clock;
    ManualScheduler results(clock);
    std::vector<std::string> saved;
    {
        auto last = store();
        for (int n = 0; n < 20; ++n) {
            const auto entry = makeEntry(n);
            saved.insert(saved.begin(), entry.id);
            last->save(entry, kNow, results, [](Status) {});
        }
    }
    std::vector<std::string> written;
    for (const auto& entry : all(*store()))
        written.push_back(entry.id);
    EXPECT_EQ(written, saved);
}

TEST_F(HistoryStoreTest, PagedReadsMatchANaiveReaderOverGeneratedFiles) {
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round) {
        // Entries mixed with blank lines, corrupt lines, long lines and duplicates; sometimes
        // torn at the end.
        std::string content;
        std::string lastLine;
        const int count = 1 + int(random() % 40);
        for (int i = 0; i < count; ++i) {
            switch (random() % 8) {
            case 0:
                content += "\n";
                break;
            case 1:
                content += "{\"id\": broken\n";
                break;
            case 2:
                content += "   \n";
                break;
            case 3:
                content += lastLine.empty() ? "\n" : lastLine + "\n";
                break; // same id again
            default: {
                auto entry = makeEntry(i);
                if (random() % 5 == 0)
                    entry.finalText = std::string(200 + random() % 500, 'x');
                lastLine = encodeHistoryLine(entry);
                content += lastLine + "\n";
            }
            }
        }
        if (round % 3 == 0)
            content += encodeHistoryLine(makeEntry(99)); // no final line feed
        else if (round % 3 == 1)
            content += R"({"id":"torn)";
        writeRaw(content);
        for (std::size_t blockSize : {3u, 61u, 65536u}) {
            auto s = store(blockSize);
            for (int offset = -1; offset <= count + 2; offset += 1 + int(random() % 3)) {
                for (int limit : {0, 1, 3, 25}) {
                    SCOPED_TRACE(concat("round=", round, " block=", blockSize, " offset=", offset,
                                        " limit=", limit));
                    const auto page = s->loadPageAndWait(offset, limit);
                    ASSERT_TRUE(page.ok());
                    EXPECT_EQ(*page, naivePage(content, offset, limit));
                }
            }
        }
    }
}

TEST_F(HistoryStoreTest, ReadingEdgeCases) {
    auto s = store();
    // No file yet: an empty history, not an error.
    auto page = s->loadPageAndWait(0, 25);
    ASSERT_TRUE(page.ok());
    EXPECT_TRUE(page->entries.empty());
    EXPECT_FALSE(page->hasMore);

    writeRaw("\n\n\n");
    EXPECT_TRUE(s->loadPageAndWait(0, 25)->entries.empty());

    // A line of 200,000 bytes spans several blocks and still decodes.
    auto big = makeEntry(1);
    big.finalText = std::string(200'000, 'z');
    writeRaw(encodeHistoryLine(makeEntry(0)) + "\n" + encodeHistoryLine(big) + "\n");
    page = s->loadPageAndWait(0, 1);
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(page->entries.size(), 1u);
    EXPECT_EQ(page->entries[0], big);
    EXPECT_TRUE(page->hasMore);

    // Ten lines: the first page holds them all newest first, the next is empty.
    std::string content;
    std::vector<DictationHistoryEntry> entries;
    for (int i = 0; i < 10; ++i) {
        entries.push_back(makeEntry(i));
        content += encodeHistoryLine(entries.back()) + "\n";
    }
    writeRaw(content);
    page = s->loadPageAndWait(0, 25);
    ASSERT_EQ(page->entries.size(), 10u);
    EXPECT_EQ(page->entries.front(), entries.back());
    EXPECT_FALSE(page->hasMore);
    EXPECT_TRUE(s->loadPageAndWait(10, 25)->entries.empty());
}

TEST_F(HistoryStoreTest, AnUnreadableLineNeitherHidesOlderEntriesNorRepeatsOnTheNextPage) {
    std::vector<DictationHistoryEntry> entries;
    std::string content;
    for (int i = 0; i < 30; ++i) {
        entries.push_back(makeEntry(i));
        content += (i == 20 ? std::string("corrupt") : encodeHistoryLine(entries.back())) + "\n";
    }
    writeRaw(content);
    auto s = store();
    const auto first = s->loadPageAndWait(0, 25);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->entries.size(), 24u);
    EXPECT_EQ(first->linesConsumed, 25);
    EXPECT_TRUE(first->hasMore) << "a short page must not look like the end";
    const auto second = s->loadPageAndWait(first->linesConsumed, 25);
    ASSERT_EQ(second->entries.size(), 5u);
    EXPECT_EQ(second->entries.front(), entries[4]);
    EXPECT_FALSE(second->hasMore);
}

// ---- appending --------------------------------------------------------------------------------

TEST_F(HistoryStoreTest, AppendCreatesAPrivateFileAndKeepsATornLastLineApart) {
    auto s = store();
    const auto first = makeEntry(1);
    ASSERT_TRUE(s->appendAndWait(first).ok());
    EXPECT_EQ(fs::status(file().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A crash left the last entry without its line feed: the next append must not glue onto it.
    auto content = readFile(file());
    content.pop_back();
    writeRaw(content);
    const auto second = makeEntry(2);
    ASSERT_TRUE(s->appendAndWait(second).ok());
    EXPECT_EQ(all(*s), (std::vector<DictationHistoryEntry>{second, first}));
}

TEST_F(HistoryStoreTest, AppendFailsWhenTheFolderCannotBeMade) {
    fs::create_directories(file().parent_path().parent_path());
    std::ofstream(file().parent_path()) << "a file where the folder should be";
    auto s = store();
    const auto status = s->appendAndWait(makeEntry(1));
    ASSERT_FALSE(status.ok());
    EXPECT_FALSE(status.error().localizedDescription.empty());
}

TEST_F(HistoryStoreTest, AFifoAtTheNameIsRefusedNotWaitedOn) {
    fs::create_directories(file().parent_path());
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    auto s = store();
    EXPECT_FALSE(s->loadPageAndWait(0, 10).ok());
    EXPECT_FALSE(s->appendAndWait(makeEntry(1)).ok());
    EXPECT_FALSE(s->pruneIfNeededAndWait(kNow).ok());
    EXPECT_TRUE(fs::is_fifo(file()));
}

TEST_F(HistoryStoreTest, AHistoryFileBehindALinkStaysLinkedAfterAPrune) {
    const auto target = fs::path(m_dir.path().toStdString()) / "synced" / "history.jsonl";
    fs::create_directories(target.parent_path());
    fs::create_directories(file().parent_path());
    fs::create_symlink(target, file());
    auto s = store();
    const auto old = makeEntry(1, kNow - 40 * 86'400s);
    const auto recent = makeEntry(2);
    ASSERT_TRUE(s->appendAndWait(old).ok());
    ASSERT_TRUE(s->appendAndWait(recent).ok());
    ASSERT_TRUE(s->pruneIfNeededAndWait(kNow).ok());
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(target), encodeHistoryLine(recent) + "\n");
}

TEST_F(HistoryStoreTest, AsynchronousFormsDeliverOnTheResultQueue) {
    ManualClock clock;
    ManualScheduler results(clock);
    auto s = store();
    std::optional<Status> appended;
    std::optional<Result<DictationHistoryPage>> loaded;
    s->append(makeEntry(1), results, [&](Status status) { appended = status; });
    s->loadPage(0, 5, results,
                [&](Result<DictationHistoryPage> page) { loaded = std::move(page); });
    ASSERT_TRUE(s->loadPageAndWait(0, 1).ok()); // the executor has run both by now
    EXPECT_FALSE(appended.has_value());
    results.runPending();
    ASSERT_TRUE(appended.has_value() && appended->ok());
    ASSERT_TRUE(loaded.has_value() && loaded->ok());
    EXPECT_EQ(loaded->value().entries.size(), 1u);
}

TEST_F(HistoryStoreTest, ConcurrentAppendsAndReadsNeverSeeATornLine) {
    auto s = store(97);
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 60;
    std::atomic<bool> writing{true};
    std::atomic<int> tornPages{0};
    std::thread reader([&] {
        while (writing) {
            const auto page = s->loadPageAndWait(0, 25);
            if (!page.ok() || int(page->entries.size()) != page->linesConsumed)
                ++tornPages;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i)
                EXPECT_TRUE(s->appendAndWait(makeEntry(w * 1000 + i)).ok());
        });
    }
    for (auto& t : writers)
        t.join();
    writing = false;
    reader.join();
    EXPECT_EQ(tornPages, 0);
    const auto entries = all(*s);
    EXPECT_EQ(entries.size(), std::size_t(kWriters * kPerWriter));
}

// ---- pruning ----------------------------------------------------------------------------------

TEST_F(HistoryStoreTest, PruneKeepsThirtyDaysAndTheLastTwoThousand) {
    auto s = store();
    const auto cutoff = kNow - 2'592'000s;
    const auto onTheEdge = makeEntry(1, cutoff);
    ASSERT_TRUE(s->appendAndWait(makeEntry(0, cutoff - 1s)).ok());
    ASSERT_TRUE(s->appendAndWait(onTheEdge).ok());
    ASSERT_TRUE(s->pruneIfNeededAndWait(kNow).ok());
    EXPECT_EQ(all(*s), std::vector<DictationHistoryEntry>{onTheEdge});

    std::string content;
    std::vector<DictationHistoryEntry> entries;
    for (int i = 0; i < 2500; ++i) {
        entries.push_back(makeEntry(i, kNow - std::chrono::seconds(i % 7)));
        content += encodeHistoryLine(entries.back()) + "\n";
    }
    writeRaw(content);
    ASSERT_TRUE(s->pruneIfNeededAndWait(kNow + 86'400s).ok());
    const auto text = readFile(file());
    std::string expected;
    for (int i = 500; i < 2500; ++i)
        expected += encodeHistoryLine(entries[i]) + "\n";
    EXPECT_EQ(text, expected) << "the last 2,000 lines, oldest first";

    // Everything too old: the file is emptied, and the next append writes its first line.
    writeRaw(encodeHistoryLine(makeEntry(1, kNow - 40 * 86'400s)) + "\n");
    ASSERT_TRUE(s->pruneIfNeededAndWait(kNow + 2 * 86'400s).ok());
    EXPECT_EQ(readFile(file()), "");
    const auto fresh = makeEntry(2);
    ASSERT_TRUE(s->appendAndWait(fresh).ok());
    EXPECT_EQ(readFile(file()), encodeHistoryLine(fresh) + "\n");
}

TEST_F(HistoryStoreTest, PrunesAtMostOnceADayAndNotNeverAfterAClockJump) {
    const auto old = encodeHistoryLine(makeEntry(1, kNow - 60 * 86'400s)) + "\n";
    struct Case {
        const char* label;
        std::optional<WallTime> lastCleanup;
        bool prunes;
    };
    const Case cases[] = {
        {"never pruned", std::nullopt, true},
        {"pruned an hour ago", kNow - 3600s, false},
        {"pruned exactly a day ago", kNow - 86'400s, true},
        {"a last prune in the future (clock set back)", kNow + 400 * 86'400s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.lastCleanup)
            ASSERT_TRUE(
                m_defaults.setValue(DictationHistoryStore::kLastCleanupKey, *c.lastCleanup).ok());
        else
            ASSERT_TRUE(m_defaults.removeValue(DictationHistoryStore::kLastCleanupKey).ok());
        writeRaw(old);
        auto s = store();
        ASSERT_TRUE(s->pruneIfNeededAndWait(kNow).ok());
        EXPECT_EQ(readFile(file()).empty(), c.prunes);
        EXPECT_EQ(m_defaults.dateValue(DictationHistoryStore::kLastCleanupKey),
                  c.prunes ? std::optional<WallTime>(kNow) : c.lastCleanup);
    }
    // A second call within the day changes nothing.
    writeRaw(old);
    ASSERT_TRUE(store()->pruneIfNeededAndWait(kNow + 3600s).ok());
    EXPECT_EQ(readFile(file()), old);
}

TEST_F(HistoryStoreTest, AFailedPruneKeepsTheFileAndTheDateButNotTheSave) {
    const auto failing = [](const fs::path&, std::string_view) -> Status {
        return Error::make("FileError", "writeFailed", "disk full");
    };
    auto s = store(65536, failing);
    const auto old = encodeHistoryLine(makeEntry(1, kNow - 60 * 86'400s)) + "\n";
    writeRaw(old);
    const auto pruned = s->pruneIfNeededAndWait(kNow);
    ASSERT_FALSE(pruned.ok());
    EXPECT_EQ(readFile(file()), old);
    EXPECT_FALSE(m_defaults.contains(DictationHistoryStore::kLastCleanupKey));

    // Saving an entry succeeds although the prune that follows it fails.
    const auto entry = makeEntry(2);
    EXPECT_TRUE(s->saveAndWait(entry, kNow).ok());
    EXPECT_EQ(all(*s).front(), entry);
    EXPECT_FALSE(m_defaults.contains(DictationHistoryStore::kLastCleanupKey));
}

} // namespace
