// The history model: pages from a real store on a temporary file, saving through the model, and
// copying a text.
#include "app/history/historyfixture.h"
#include "core/defaultsstore.h"
#include "core/dictationhistorystore.h"
#include "core/l10ntable.h"
#include "core/text.h"
#include "platform/fake/fakeclipboard.h"
#include "support/analyticsproperty.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <fstream>

#include <sys/resource.h>

namespace tavren::test {
namespace {

DictationHistoryEntry entry(int n) {
    DictationHistoryEntry e;
    e.id = makeUuid();
    e.createdAt = WallTime(std::chrono::seconds(1'700'000'000 + n));
    e.targetAppName = "Editor";
    e.originalText = "text " + std::to_string(n);
    e.finalText = e.originalText;
    return e;
}

class HistoryModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        fixture.startedModel(&store, &clipboard);
        fixture.analytics.clear();
    }

    HistoryModel& history() { return fixture.history(); }

    // Writes entries 0..count-1 to the file, oldest first, and returns them newest first.
    std::vector<DictationHistoryEntry> writeHistory(int count) {
        std::vector<DictationHistoryEntry> newestFirst;
        for (int n = 0; n < count; ++n) {
            DictationHistoryEntry e = entry(n);
            EXPECT_TRUE(store.appendAndWait(e).ok());
            newestFirst.insert(newestFirst.begin(), e);
        }
        return newestFirst;
    }

    void appendRawLine(const std::string& line) {
        std::ofstream(store.file(), std::ios::app) << line << "\n";
    }

    // The store answers from its own thread; its results wait in the manual main queue.
    void settle(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            fixture.mainQueue.runPending();
            if (done())
                return;
            fixture.mainQueue.waitUntilDue(std::chrono::milliseconds(500));
        }
        FAIL() << "the store did not answer";
    }

    void load(bool reset) {
        history().loadHistory(reset);
        settle([this] { return !history().historyIsLoading(); });
    }

    std::vector<std::string> shownIds() {
        std::vector<std::string> ids;
        for (const auto& e : history().historyEntries())
            ids.push_back(e.id);
        return ids;
    }

    static std::vector<std::string> idsOf(const std::vector<DictationHistoryEntry>& entries) {
        std::vector<std::string> ids;
        for (const auto& e : entries)
            ids.push_back(e.id);
        return ids;
    }

    EnglishTable english;
    QTemporaryDir dir;
    HistoryFixture fixture;
    MemoryDefaultsStore storeDefaults;
    DictationHistoryStore store{
        std::filesystem::path(dir.path().toStdString()) / "DictationHistory.jsonl", storeDefaults};
    FakeClipboard clipboard;
};

TEST_F(HistoryModelTest, PagesOfTwentyFiveUntilTheHistoryEnds) {
    const auto all = writeHistory(30);
    load(true);
    EXPECT_EQ(shownIds(), idsOf({all.begin(), all.begin() + 25}));
    EXPECT_TRUE(history().historyCanLoadMore());
    const AnalyticsEvent first = fixture.analytics.named("history_page_loaded").at(0);
    EXPECT_EQ(property(first, "loaded_count"), AnalyticsValue(std::int64_t(25)));
    EXPECT_EQ(property(first, "can_load_more"), AnalyticsValue(true));

    // Only the last row asks for more.
    history().loadMoreHistoryIfNeeded(history().historyEntries()[10], "scroll");
    EXPECT_TRUE(fixture.analytics.named("history_load_more_requested").empty());
    EXPECT_FALSE(history().historyIsLoading());

    history().loadMoreHistoryIfNeeded(history().historyEntries().back(), "scroll");
    settle([this] { return !history().historyIsLoading(); });
    EXPECT_EQ(shownIds(), idsOf(all));
    EXPECT_FALSE(history().historyCanLoadMore());
    const AnalyticsEvent more = fixture.analytics.named("history_load_more_requested").at(0);
    EXPECT_EQ(property(more, "source"), AnalyticsValue(std::string("scroll")));
    EXPECT_EQ(property(more, "loaded_count"), AnalyticsValue(std::int64_t(25)));
    const AnalyticsEvent second = fixture.analytics.named("history_page_loaded").at(1);
    EXPECT_EQ(property(second, "offset"), AnalyticsValue(std::int64_t(25)));
    EXPECT_EQ(property(second, "total_loaded_count"), AnalyticsValue(std::int64_t(30)));
}

TEST_F(HistoryModelTest, ARequestWhileALoadRunsIsDropped) {
    writeHistory(3);
    history().loadHistory(true);
    history().loadHistory(true);
    settle([this] { return !history().historyIsLoading(); });
    fixture.mainQueue.runPending();
    EXPECT_EQ(fixture.analytics.named("history_page_loaded").size(), 1u);
    EXPECT_EQ(history().historyEntries().size(), 3u);
}

// An unreadable line is skipped but counted: the page shows one entry fewer, nothing is shown
// twice and the older entries stay reachable.
TEST_F(HistoryModelTest, AnUnreadableLineHidesNothingBehindIt) {
    std::vector<DictationHistoryEntry> all = writeHistory(27);
    // Line 3 from the end is damaged.
    std::vector<DictationHistoryEntry> older(all.begin() + 2, all.end());
    std::vector<DictationHistoryEntry> newer(all.begin(), all.begin() + 2);
    std::filesystem::remove(store.file());
    for (auto it = older.rbegin(); it != older.rend(); ++it)
        ASSERT_TRUE(store.appendAndWait(*it).ok());
    appendRawLine("{\"id\": 12");
    for (auto it = newer.rbegin(); it != newer.rend(); ++it)
        ASSERT_TRUE(store.appendAndWait(*it).ok());

    load(true);
    EXPECT_EQ(history().historyEntries().size(), 24u);
    EXPECT_TRUE(history().historyCanLoadMore());
    history().loadMoreHistoryIfNeeded(history().historyEntries().back(), "button");
    settle([this] { return !history().historyIsLoading(); });
    EXPECT_EQ(shownIds(), idsOf(all));
    EXPECT_FALSE(history().historyCanLoadMore());
}

// The daily prune rewrites the file without the undecodable lines the list had counted: the next
// page must still bring every readable entry, whether the prune ran on its own or after a save.
TEST_F(HistoryModelTest, APruneOfCountedUnreadableLinesSkipsNoEntry) {
    for (const bool throughSave : {false, true}) {
        SCOPED_TRACE(throughSave ? "prune after a save" : "daily prune");
        std::filesystem::remove(store.file());
        // Pruned just now: the next prune is due a day later.
        ASSERT_TRUE(
            storeDefaults.setValue(DictationHistoryStore::kLastCleanupKey, fixture.clock.now())
                .ok());
        std::vector<DictationHistoryEntry> all; // newest first
        for (int n = 0; n < 30; ++n) {
            const DictationHistoryEntry e = entry(n);
            ASSERT_TRUE(store.appendAndWait(e).ok());
            all.insert(all.begin(), e);
            if (n >= 20)
                appendRawLine("{\"id\": " + std::to_string(n)); // undecodable
        }
        load(true);
        ASSERT_EQ(history().historyEntries().size(), 15u); // 25 lines, 10 unreadable

        const WallTime before = fixture.clock.now();
        const WallTime dayLater = before + std::chrono::hours(48);
        if (throughSave) {
            fixture.clock.setNow(dayLater);
            const DictationHistoryEntry fresh = entry(99);
            history().saveHistoryEntry(fresh);
            settle([&] { return history().historyEntries().front().id == fresh.id; });
            all.insert(all.begin(), fresh);
            fixture.clock.setNow(before);
        } else {
            ASSERT_TRUE(store.pruneIfNeededAndWait(dayLater).ok());
        }
        // The unreadable lines are gone from the file.
        ASSERT_EQ(store.loadPageAndWait(0, 100)->linesConsumed, int(all.size()));

        history().loadMoreHistoryIfNeeded(history().historyEntries().back(), "button");
        settle([this] { return !history().historyIsLoading(); });
        while (history().historyCanLoadMore()) {
            history().loadMoreHistoryIfNeeded(history().historyEntries().back(), "button");
            settle([this] { return !history().historyIsLoading(); });
        }
        EXPECT_EQ(shownIds(), idsOf(all));
    }
}

TEST_F(HistoryModelTest, ASavedEntryGoesOnTopAndThePagingStaysAligned) {
    const auto all = writeHistory(30);
    load(true);
    const DictationHistoryEntry fresh = entry(99);
    history().saveHistoryEntry(fresh);
    settle([&] {
        return !history().historyEntries().empty() &&
               history().historyEntries().front().id == fresh.id;
    });
    EXPECT_EQ(history().historyEntries().size(), 26u);

    history().loadMoreHistoryIfNeeded(history().historyEntries().back(), "scroll");
    settle([this] { return !history().historyIsLoading(); });
    std::vector<std::string> expected = {fresh.id};
    for (const auto& id : idsOf(all))
        expected.push_back(id);
    EXPECT_EQ(shownIds(), expected);
    // The file holds the entry too.
    EXPECT_EQ(store.loadPageAndWait(0, 1)->entries.at(0), fresh);
}

TEST_F(HistoryModelTest, ASaveDuringALoadIsShownOnce) {
    writeHistory(5);
    const DictationHistoryEntry fresh = entry(99);
    history().saveHistoryEntry(fresh);
    history().loadHistory(true); // read after the append: the page holds the entry already
    settle([&] {
        return !history().historyIsLoading() && !history().historyEntries().empty() &&
               history().historyEntries().front().id == fresh.id;
    });
    fixture.mainQueue.runPending();
    EXPECT_EQ(history().historyEntries().size(), 6u);
}

TEST_F(HistoryModelTest, BeyondTwoHundredFiftyTheOldestLoadedEntryMakesRoom) {
    const auto all = writeHistory(260);
    load(true);
    for (int page = 0; page < 9; ++page) {
        history().loadMoreHistoryIfNeeded(history().historyEntries().back(), "scroll");
        settle([this] { return !history().historyIsLoading(); });
    }
    ASSERT_EQ(history().historyEntries().size(), 250u);

    const DictationHistoryEntry fresh = entry(999);
    history().saveHistoryEntry(fresh);
    settle([&] { return history().historyEntries().front().id == fresh.id; });
    EXPECT_EQ(history().historyEntries().size(), 250u);
    EXPECT_EQ(history().historyEntries().back().id, all[248].id);
    EXPECT_TRUE(history().historyCanLoadMore());

    // Loading on reaches the end without showing any entry twice.
    while (history().historyCanLoadMore()) {
        history().loadMoreHistoryIfNeeded(history().historyEntries().back(), "scroll");
        settle([this] { return !history().historyIsLoading(); });
    }
    std::vector<std::string> expected = {fresh.id};
    for (const auto& id : idsOf(all))
        expected.push_back(id);
    EXPECT_EQ(shownIds(), expected);
}

TEST_F(HistoryModelTest, FailuresShowTheirMessageAndKeepTheList) {
    writeHistory(2);
    load(true);
    // A folder where the file should be: it can be neither read nor appended to.
    std::filesystem::remove(store.file());
    std::filesystem::create_directory(store.file());

    history().loadHistory(false);
    settle([this] { return !history().historyIsLoading(); });
    ASSERT_TRUE(history().historyErrorMessage().has_value());
    EXPECT_EQ(history().historyEntries().size(), 2u);
    EXPECT_EQ(fixture.analytics.named("history_page_load_failed").size(), 1u);

    history().saveHistoryEntry(entry(5));
    settle([this] {
        return history().historyErrorMessage() &&
               history().historyErrorMessage()->rfind(
                   L10n::formattedString("history.errorSave", {""}), 0) == 0;
    });
    EXPECT_EQ(history().historyEntries().size(), 2u);
}

// A History file that cannot be written (a read-only data folder) is said whenever the list is
// shown, also by a page opened after the failure whose load succeeds, until a save succeeds.
TEST_F(HistoryModelTest, AFailedSaveIsSaidUntilASaveSucceeds) {
    const std::string saveFailed = L10n::formattedString("history.errorSave", {""});
    const auto saying = [&] {
        const auto& message = history().historyErrorMessage();
        return message && message->rfind(saveFailed, 0) == 0;
    };
    // A folder where the file should be: nothing can be appended to it.
    const auto blockWrites = [&] { std::filesystem::create_directory(store.file()); };
    const auto allowWrites = [&] {
        if (std::filesystem::is_directory(store.file()))
            std::filesystem::remove(store.file());
    };
    enum class Act { save, load };
    struct Step {
        const char* what;
        bool writable;
        Act act;
        bool says;
        std::size_t shown;
    };
    const Step steps[] = {
        {"a dictation is not saved", false, Act::save, true, 0},
        {"the page is opened later and the folder reads", true, Act::load, true, 0},
        {"opened again", true, Act::load, true, 0},
        {"another dictation is not saved", false, Act::save, true, 0},
        {"a dictation is saved", true, Act::save, false, 1},
        {"the page is opened again", true, Act::load, false, 1},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.writable)
            allowWrites();
        else
            blockWrites();
        if (step.act == Act::save) {
            history().saveHistoryEntry(entry(n++));
            // Queued behind the save on the store's thread: once it returns, the save's answer
            // waits in the main queue.
            static_cast<void>(store.loadPageAndWait(0, 1));
            fixture.mainQueue.runPending();
        } else {
            load(true);
        }
        EXPECT_EQ(saying(), step.says);
        EXPECT_EQ(history().historyCannotBeSaved(), step.says);
        EXPECT_EQ(history().historyEntries().size(), step.shown);
    }
}

// A save that fails is told to the user once per cause, not at every dictation the same cause
// loses: a cause is the failure's sentence (a folder where the file should be, a file grown to
// its size limit). Another cause is told at once; one told before is told again once a save has
// succeeded in between, and that save says the cause is gone.
TEST_F(HistoryModelTest, AFailedSaveIsToldOncePerCause) {
    std::vector<std::string> told;
    int recovered = 0;
    QObject::connect(&history(), &HistoryModel::saveFailedAnew,
                     [&told](const std::string& reason) { told.push_back(reason); });
    QObject::connect(&history(), &HistoryModel::saveRecovered, [&recovered] { ++recovered; });
    writeHistory(1);
    const std::string notAFile = L10n::localizedString("history.error.notAFile");
    const std::string notWritten = L10n::localizedString("history.error.write");
    enum class Cause { none, folder, sizeLimit };
    struct Step {
        const char* what;
        Cause cause;
        std::vector<std::string> toldNow;
        bool recovers = false;
    };
    const Step steps[] = {
        {"a folder where the file should be", Cause::folder, {notAFile}},
        {"the next dictation, same folder", Cause::folder, {}},
        {"the file at its size limit", Cause::sizeLimit, {notWritten}},
        {"again at its size limit", Cause::sizeLimit, {}},
        {"a save succeeds", Cause::none, {}, true},
        {"another save succeeds", Cause::none, {}},
        {"at its size limit once more", Cause::sizeLimit, {notWritten}},
        {"a folder once more", Cause::folder, {notAFile}},
    };
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    const std::string aside = store.file().string() + ".aside";
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        told.clear();
        recovered = 0;
        if (std::filesystem::is_directory(store.file()))
            std::filesystem::remove(store.file());
        if (std::filesystem::exists(aside))
            std::filesystem::rename(aside, store.file());
        if (step.cause == Cause::folder) {
            std::filesystem::rename(store.file(), aside);
            std::filesystem::create_directory(store.file());
        }
        struct rlimit limit = saved;
        if (step.cause == Cause::sizeLimit)
            limit.rlim_cur = std::filesystem::file_size(store.file());
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        history().saveHistoryEntry(entry(100 + n++));
        // Queued behind the save on the store's thread: once it returns, the save's answer
        // waits in the main queue.
        static_cast<void>(store.loadPageAndWait(0, 1));
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
        fixture.mainQueue.runPending();
        EXPECT_EQ(told, step.toldNow);
        EXPECT_EQ(recovered, step.recovers ? 1 : 0);
        EXPECT_EQ(history().historyCannotBeSaved(), step.cause != Cause::none);
    }
    std::signal(SIGXFSZ, previousHandler);
}

TEST_F(HistoryModelTest, CopyingATextReportsItsLengthAndPutsItOnTheClipboard) {
    struct Case {
        std::string text;
        std::optional<std::string> action;
        const char* bucket;
    };
    const Case cases[] = {
        {std::string(51, 'a'), std::nullopt, "51_200"},
        {"hi", std::string("translate"), "1_50"},
    };
    // A clipboard manager that refills an emptied clipboard at once: the clipboard is not
    // emptied first, or the text would be refused.
    clipboard.copyFromAnotherClient({FakeClipboard::textItem("copied elsewhere")});
    clipboard.setRefillsEmptyClipboard(
        std::vector<ClipboardItem>{FakeClipboard::textItem("copied elsewhere")});
    for (const Case& c : cases) {
        fixture.analytics.clear();
        history().copyHistoryText(c.text, "manual", c.action);
        const AnalyticsEvent copied = fixture.analytics.named("history_text_copied").at(0);
        EXPECT_EQ(property(copied, "length_bucket"), AnalyticsValue(std::string(c.bucket)));
        EXPECT_EQ(property(copied, "source"), AnalyticsValue(std::string("manual")));
        EXPECT_EQ(property(copied, "action"),
                  AnalyticsValue(c.action.value_or(std::string("<absent>"))));
        EXPECT_EQ(clipboard.string(), c.text);
    }
}

} // namespace
} // namespace tavren::test
