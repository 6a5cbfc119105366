// The History page on the application model over a real store in a temporary folder: order,
// paging from the last card, copying, a new dictation on top, plain text and badges.
#include "app/appmodelharness.h"
#include "core/dictationhistorystore.h"
#include "core/l10ntable.h"
#include "core/text.h"
#include "platform/fake/fakeclipboard.h"
#include "ui/history/historypage.h"
#include "ui/kit/settingskit.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

namespace tavren::test {
namespace {

using Part = HistoryCopyTarget::Part;

DictationHistoryEntry entry(int n, std::string text = {}) {
    DictationHistoryEntry e;
    e.id = makeUuid();
    e.createdAt = WallTime(std::chrono::seconds(1'700'000'000 + n));
    e.targetAppName = "Editor";
    e.originalText = text.empty() ? "text " + std::to_string(n) : std::move(text);
    e.finalText = e.originalText;
    e.dictationModel = DictationModelKind::whisperTiny;
    return e;
}

class HistoryPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        AppModelServices services = harness.services();
        services.historyStore = &store;
        services.clipboard = &clipboard;
        harness.model = std::make_unique<AppModel>(services);
        model().start();
        harness.mainQueue.runPending();
    }

    AppModel& model() { return *harness.model; }

    // Writes the entries oldest first and returns them newest first.
    std::vector<DictationHistoryEntry> write(std::vector<DictationHistoryEntry> oldestFirst) {
        for (const auto& e : oldestFirst)
            EXPECT_TRUE(store.appendAndWait(e).ok());
        return {oldestFirst.rbegin(), oldestFirst.rend()};
    }

    HistoryPage& open() {
        page = std::make_unique<HistoryPage>(
            model().history(), &model().settings(),
            HistoryPageEnvironment{&harness.defaults, &harness.mainQueue});
        page->resize(900, 700);
        page->show();
        settle();
        return *page;
    }

    // The store answers from its own thread; its results wait in the manual main queue.
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            QCoreApplication::processEvents();
            harness.mainQueue.runPending();
            if (!model().history().historyIsLoading())
                return;
            harness.mainQueue.waitUntilDue(std::chrono::milliseconds(500));
        }
        FAIL() << "the store did not answer";
    }

    std::vector<std::string> shownIds() const {
        std::vector<std::string> ids;
        for (HistoryEntryCard* card : page->cards())
            ids.push_back(card->entryId());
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
    AppModelHarness harness;
    MemoryDefaultsStore storeDefaults;
    DictationHistoryStore store{
        std::filesystem::path(dir.path().toStdString()) / "DictationHistory.jsonl", storeDefaults};
    FakeClipboard clipboard;
    std::unique_ptr<HistoryPage> page;
};

TEST_F(HistoryPageTest, AnEmptyHistoryShowsTheEmptyCardAndNoFooter) {
    open();
    EXPECT_TRUE(page->cards().empty());
    EXPECT_TRUE(page->emptyState()->isVisible());
    EXPECT_FALSE(page->loadingRow()->isVisible());
    EXPECT_FALSE(page->loadMoreButton()->isVisible());
    EXPECT_FALSE(page->errorLabel()->isVisible());
}

// Dictations that could not be saved (a read-only data folder) are said on a page opened after
// the failure, instead of "No dictations yet", until a save succeeds.
TEST_F(HistoryPageTest, APageOpenedAfterAFailedSaveSaysSo) {
    // The store answers from its own thread; its results wait in the manual main queue.
    const auto pumpUntil = [this](const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            harness.mainQueue.waitUntilDue(std::chrono::milliseconds(100));
            harness.mainQueue.runPending();
            QCoreApplication::processEvents();
        }
        return done();
    };
    const std::filesystem::path file = store.file();
    std::filesystem::create_directory(file); // nothing can be appended to it
    model().history().saveHistoryEntry(entry(1));
    ASSERT_TRUE(pumpUntil([this] { return model().history().historyCannotBeSaved(); }));
    std::filesystem::remove(file); // the folder reads again: the page's load succeeds

    open();
    EXPECT_TRUE(page->errorLabel()->isVisible());
    EXPECT_EQ(page->errorLabel()->text().toStdString().rfind(
                  L10n::formattedString("history.errorSave", {""}), 0),
              0u)
        << page->errorLabel()->text().toStdString();
    EXPECT_FALSE(page->emptyState()->isVisible());

    const DictationHistoryEntry saved = entry(2);
    model().history().saveHistoryEntry(saved);
    EXPECT_TRUE(pumpUntil([this] { return !shownIds().empty(); }));
    EXPECT_EQ(shownIds(), std::vector<std::string>{saved.id});
    EXPECT_FALSE(page->errorLabel()->isVisible());
}

TEST_F(HistoryPageTest, ScrollingToTheLastCardPagesToTheEndShowingNothingTwice) {
    // Some texts long enough that their wrapped height is far from any guess at their width.
    std::string longText;
    while (longText.size() < 3'000)
        longText += "a long dictated sentence ";
    std::vector<DictationHistoryEntry> oldestFirst;
    for (int n = 0; n < 60; ++n)
        oldestFirst.push_back(entry(n, n % 7 == 0 ? longText + std::to_string(n) : std::string()));
    const auto newestFirst = write(oldestFirst);
    open();
    const std::vector<std::string> all = idsOf(newestFirst);
    EXPECT_EQ(shownIds(), std::vector(all.begin(), all.begin() + 25));
    EXPECT_TRUE(page->loadMoreButton()->isVisible());
    EXPECT_FALSE(page->emptyState()->isVisible());

    // The top of the list asks for nothing; the bottom asks until the history ends.
    for (int round = 0; round < 5 && model().history().historyCanLoadMore(); ++round) {
        QScrollBar* bar = page->scrollView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        settle();
    }
    EXPECT_EQ(shownIds(), idsOf(newestFirst));
    EXPECT_FALSE(page->loadMoreButton()->isVisible());
    const auto ids = shownIds();
    EXPECT_EQ(std::set(ids.begin(), ids.end()).size(), ids.size());
}

// Counts the resizes of the widgets it watches.
class ResizeCounter final : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(HistoryPageTest, APageJoinsTheListWithoutResizingTheCardsAlreadyShown) {
    std::string longText;
    while (longText.size() < 20'000)
        longText += "a long dictated sentence ";
    std::vector<DictationHistoryEntry> oldestFirst;
    for (int n = 0; n < 40; ++n)
        oldestFirst.push_back(entry(n, n % 10 == 0 ? longText : std::string()));
    write(oldestFirst);
    open();
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    const std::vector<HistoryEntryCard*> shown = page->cards();
    ASSERT_EQ(shown.size(), 25u);
    // Where a card sits on the page (the list nests its cards).
    const auto placeOf = [this](const QWidget* card) {
        return QRect(card->mapTo(page.get(), QPoint(0, 0)), card->size());
    };
    std::vector<QRect> before;
    ResizeCounter resizes;
    for (HistoryEntryCard* card : shown) {
        before.push_back(placeOf(card));
        resizes.watch(card);
        resizes.watch(card->textLabel(Part::final));
    }

    page->loadMoreButton()->click();
    settle();
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    const std::vector<HistoryEntryCard*> all = page->cards();
    ASSERT_EQ(all.size(), 40u);
    EXPECT_EQ(resizes.count, 0) << "cards already shown were laid out again";
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(placeOf(all[i]), before[i]) << "card " << i;
    // The new cards sit one below the other at their full height.
    for (std::size_t i = 1; i < all.size(); ++i) {
        EXPECT_EQ(all[i]->height(), all[i]->heightForWidth(all[i]->width())) << "card " << i;
        EXPECT_GT(placeOf(all[i]).y(), placeOf(all[i - 1]).bottom()) << "card " << i;
    }
}

TEST_F(HistoryPageTest, TheButtonLoadsTheNextPage) {
    std::vector<DictationHistoryEntry> oldestFirst;
    for (int n = 0; n < 30; ++n)
        oldestFirst.push_back(entry(n));
    const auto newestFirst = write(oldestFirst);
    open();
    harness.analytics.clear();
    page->loadMoreButton()->click();
    settle();
    EXPECT_EQ(shownIds(), idsOf(newestFirst));
    const auto requests = harness.analytics.named("history_load_more_requested");
    ASSERT_FALSE(requests.empty());
}

// Cards made again (a new language, the badges' flag) after several pages: all of them, once
// each, in order and one below the other.
TEST_F(HistoryPageTest, CardsMadeAgainAfterPagesKeepTheWholeListInOrder) {
    std::vector<DictationHistoryEntry> oldestFirst;
    for (int n = 0; n < 60; ++n)
        oldestFirst.push_back(entry(n));
    const auto newestFirst = write(oldestFirst);
    open();
    page->loadMoreButton()->click();
    settle();
    page->loadMoreButton()->click();
    settle();
    ASSERT_EQ(shownIds(), idsOf(newestFirst));
    model().settings().setBoolFeatureFlag(AppFeatureFlag::historyShowInfo, true);
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(shownIds(), idsOf(newestFirst));
    const std::vector<HistoryEntryCard*> all = page->cards();
    for (std::size_t i = 1; i < all.size(); ++i) {
        ASSERT_TRUE(all[i]->isVisible()) << "card " << i;
        EXPECT_GT(all[i]->mapTo(page.get(), QPoint(0, 0)).y(),
                  all[i - 1]->mapTo(page.get(), QPoint(0, all[i - 1]->height() - 1)).y())
            << "card " << i;
    }
}

// A card measures its texts itself, off the label: the heights must be the label's own, or a
// card would cut its text or leave a gap under it.
TEST_F(HistoryPageTest, ACardsTextMeasuresAsTheLabelLaysItOut) {
    std::string cut;
    while (cut.size() < 5'000)
        cut += "A sentence that goes on and on, ";
    const std::vector<std::string> texts = {
        "One line.",
        cut,
        "First paragraph.\n\nSecond paragraph after a blank line.\n",
        "Averyveryverylongwordwithoutanyplacetobreakitatall" + std::string(80, 'x') + " end",
        "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059\u3002\u6539\u884c\u306f\u3069\u3053"
        "\u3067\u3082\u3067\u304d\u307e\u3059\u3002",
        "Emoji \U0001F600\U0001F44D\U0001F3FD and \u0645\u0631\u062d\u0628\u0627 "
        "\u0628\u0643\u0645 mixed",
        "   leading and trailing spaces   ",
    };
    std::vector<DictationHistoryEntry> oldestFirst;
    for (std::size_t i = 0; i < texts.size(); ++i)
        oldestFirst.push_back(entry(int(i), texts[i]));
    write(oldestFirst);
    open();
    ASSERT_EQ(page->cards().size(), texts.size());
    for (HistoryEntryCard* card : page->cards()) {
        QLabel* text = card->textLabel(Part::final);
        ASSERT_NE(text, nullptr);
        for (const int width : {0, 1, 37, 120, 333, 701, 2000}) {
            SCOPED_TRACE(text->text().left(20).toStdString() + " at " + std::to_string(width));
            EXPECT_EQ(text->heightForWidth(width), text->QLabel::heightForWidth(width));
        }
    }
}

TEST_F(HistoryPageTest, CopyTakesTheWholeTextWhileTheCardShowsItCutAndPlain) {
    const std::string markup = "<b>bold</b> <a href=\"https://x.example\">link</a> ";
    std::string longText = markup;
    while (longText.size() < 20'000)
        longText += "word ";
    write({entry(0, longText)});
    open();
    ASSERT_EQ(page->cards().size(), 1u);
    HistoryEntryCard* card = page->cards().front();
    QLabel* text = card->textLabel(Part::final);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(text->text().startsWith(QString::fromStdString(markup)));
    EXPECT_TRUE(text->text().endsWith(QChar(0x2026)));
    EXPECT_LE(text->text().size(), kHistoryShownCharacters + 1);
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The card is as tall as the wrapped text, not as a guess at its width.
    EXPECT_TRUE(text->hasHeightForWidth());
    EXPECT_EQ(text->height(), text->heightForWidth(text->width()));

    HistoryCopyButton* copy = card->copyButton(Part::final);
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->accessibleName().isEmpty());
    copy->click();
    EXPECT_EQ(clipboard.string(), longText);
    EXPECT_TRUE(copy->isCopied());
    harness.clock.advance(1.2);
    harness.mainQueue.runPending();
    EXPECT_FALSE(copy->isCopied());
}

TEST_F(HistoryPageTest, ANewDictationAppearsOnTopOfTheOpenPage) {
    const auto newestFirst = write({entry(0), entry(1)});
    open();
    EXPECT_EQ(shownIds(), idsOf(newestFirst));
    HistoryEntryCard* older = page->cards().back();
    const DictationHistoryEntry fresh = entry(2);
    model().history().saveHistoryEntry(fresh);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (page->cards().size() < 3 && std::chrono::steady_clock::now() < limit) {
        harness.mainQueue.runPending();
        harness.mainQueue.waitUntilDue(std::chrono::milliseconds(500));
    }
    ASSERT_EQ(page->cards().size(), 3u);
    EXPECT_EQ(page->cards().front()->entryId(), fresh.id);
    EXPECT_EQ(page->cards().back(), older); // cards already shown are kept
}

TEST_F(HistoryPageTest, TextActionsShowTwoSectionsAndBadgesFollowTheFlag) {
    DictationHistoryEntry translated = entry(1, "hallo");
    translated.action = ShortcutAction::translate(TranslationLanguage::english());
    translated.finalText = "hello";
    translated.textActionProvider = TextActionProvider::openAI;
    write({entry(0), translated});
    open();
    ASSERT_EQ(page->cards().size(), 2u);
    HistoryEntryCard* action = page->cards().front();
    EXPECT_NE(action->copyButton(Part::original), nullptr);
    EXPECT_NE(action->copyButton(Part::final), nullptr);
    EXPECT_EQ(action->textLabel(Part::original)->text(), QStringLiteral("hallo"));
    EXPECT_EQ(page->cards().back()->copyButton(Part::original), nullptr);
    EXPECT_EQ(action->badgeRow(), nullptr);

    model().settings().setBoolFeatureFlag(AppFeatureFlag::historyShowInfo, true);
    QCoreApplication::processEvents();
    ASSERT_EQ(page->cards().size(), 2u);
    ASSERT_NE(page->cards().front()->badgeRow(), nullptr);
    const auto badges = page->cards().front()->badgeRow()->findChildren<QLabel*>();
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->text(), QStringLiteral("Model: Whisper Tiny"));
    EXPECT_EQ(badges[1]->text(), QStringLiteral("AI: OpenAI"));
}

// A card's date reads like the texts around it: in the interface language's locale, whatever the
// system's locale is.
TEST(HistoryCardDateTest, TheDateIsInTheInterfaceLanguagesLocale) {
    EnglishTable tables;
    DictationHistoryEntry e = entry(0);
    e.createdAt = WallTime(std::chrono::seconds(1'797'336'000)); // 15 December 2026, 12:00 UTC
    struct Case {
        AppLanguage language;
        const char* datePrefix;
    };
    const Case cases[] = {
        {AppLanguage::german, "15.12.26"},
        {AppLanguage::french, "15/12/2026"},
        {AppLanguage::japanese, "2026/12/15"},
    };
    for (const auto& c : cases) {
        L10n::setLanguage(c.language);
        HistoryEntryCard card(e, false);
        const auto* line = card.findChild<QWidget*>(QStringLiteral("historyDateLine"));
        ASSERT_NE(line, nullptr);
        const QString text = line->accessibleName(); // the whole line as shown
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.datePrefix)))
            << rawValue(c.language) << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Dec"))) << text.toStdString();
    }
}

} // namespace
} // namespace tavren::test
