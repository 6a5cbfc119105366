#include "core/clock.h"
#include "core/l10ntable.h"
#include "core/manualscheduler.h"
#include "ui/history/historylogic.h"

#include <gtest/gtest.h>

namespace tavren {
namespace {

using Part = HistoryCopyTarget::Part;

DictationHistoryEntry entry(std::string id, ShortcutAction action = ShortcutAction::dictate(),
                            std::string original = "hello", std::string final = "hello") {
    DictationHistoryEntry e;
    e.id = std::move(id);
    e.action = std::move(action);
    e.targetAppName = "Editor";
    e.originalText = std::move(original);
    e.finalText = std::move(final);
    return e;
}

class HistoryLogicTest : public ::testing::Test {
protected:
    EnglishTable english;
};

TEST_F(HistoryLogicTest, CardSectionsAndTitlesFollowTheActionAndTheTexts) {
    const auto translate = ShortcutAction::translate(TranslationLanguage::english());
    const auto style = ShortcutAction::style(TextStyle::cleanReadable);
    struct Case {
        const char* name;
        DictationHistoryEntry entry;
        TextInputSource source;
        std::vector<HistoryCardSection> sections;
    };
    const Case cases[] = {
        {"dictation: final text once, no sections", entry("A"), TextInputSource::dictation, {}},
        {"translation of speech",
         entry("B", translate, "hallo", "hello"),
         TextInputSource::dictation,
         {{"history.recognizedText", Part::original}, {"history.translatedText", Part::final}}},
        {"translation of a selection",
         entry("C", translate, "hallo", "hello"),
         TextInputSource::selectedText,
         {{"history.selectedText", Part::original}, {"history.translatedText", Part::final}}},
        {"restyle",
         entry("D", style, "um so yes", "Yes."),
         TextInputSource::dictation,
         {{"history.recognizedText", Part::original}, {"history.styledText", Part::final}}},
        {"restyle that only changed surrounding whitespace",
         entry("E", style, "  Yes.\n", "Yes.\t"),
         TextInputSource::dictation,
         {{"history.recognizedText", Part::original}, {"history.insertedText", Part::final}}},
        {"translation that changed nothing",
         entry("F", translate, "hello", "hello"),
         TextInputSource::selectedText,
         {{"history.selectedText", Part::original}, {"history.insertedText", Part::final}}},
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        c.entry.inputSource = c.source;
        EXPECT_EQ(historyCardHasSections(c.entry), !c.sections.empty());
        EXPECT_EQ(historyCardSections(c.entry), c.sections);
    }
}

TEST_F(HistoryLogicTest, BadgesNameTheModelAndTheProviderWithItsRoute) {
    struct Case {
        const char* name;
        std::optional<DictationModelKind> model;
        std::optional<TextActionProvider> provider;
        std::optional<TextActionRoute> route;
        std::vector<std::string> badges;
    };
    const Case cases[] = {
        {"nothing known", std::nullopt, std::nullopt, std::nullopt, {}},
        {"model only",
         DictationModelKind::parakeetV3,
         std::nullopt,
         std::nullopt,
         {"Model: Parakeet v3"}},
        {"provider without route",
         DictationModelKind::whisperTiny,
         TextActionProvider::openAI,
         std::nullopt,
         {"Model: Whisper Tiny", "AI: OpenAI"}},
        {"provider with route",
         std::nullopt,
         TextActionProvider::groq,
         TextActionRoute::directFallback,
         {"AI: Groq (direct)"}},
        {"route without provider shows nothing",
         std::nullopt,
         std::nullopt,
         TextActionRoute::backend,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DictationHistoryEntry e = entry("A");
        e.dictationModel = c.model;
        e.textActionProvider = c.provider;
        e.textActionRoute = c.route;
        EXPECT_EQ(historyBadges(e), c.badges);
    }
}

TEST_F(HistoryLogicTest, FooterAndEmptyState) {
    struct Case {
        bool hasEntries, loading, canLoadMore;
        HistoryFooter footer;
        bool empty;
    };
    const Case cases[] = {
        {false, false, false, HistoryFooter::none, true},
        {false, true, false, HistoryFooter::loading, false},
        {true, true, true, HistoryFooter::loading, false},
        {true, false, true, HistoryFooter::loadMore, false},
        {true, false, false, HistoryFooter::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hasEntries << c.loading << c.canLoadMore);
        EXPECT_EQ(historyFooter(c.loading, c.canLoadMore), c.footer);
        EXPECT_EQ(historyShowsEmptyState(c.hasEntries, c.loading), c.empty);
    }
}

TEST_F(HistoryLogicTest, OnlyTheLastCardAndTheButtonAskForTheNextPage) {
    const std::vector<DictationHistoryEntry> three{entry("A"), entry("B"), entry("C")};
    struct Case {
        std::vector<DictationHistoryEntry> entries;
        std::size_t shown;
        std::optional<HistoryPagingRequest> scroll;
        std::optional<HistoryPagingRequest> button;
    };
    const Case cases[] = {
        {three, 0, std::nullopt, HistoryPagingRequest{"C", "button"}},
        {three, 1, std::nullopt, HistoryPagingRequest{"C", "button"}},
        {three, 2, HistoryPagingRequest{"C", "scroll"}, HistoryPagingRequest{"C", "button"}},
        {three, 7, std::nullopt, HistoryPagingRequest{"C", "button"}},
        {{}, 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entries.size() << "/" << c.shown);
        EXPECT_EQ(historyPagingOnCardShown(c.entries, c.shown), c.scroll);
        EXPECT_EQ(historyPagingOnButton(c.entries), c.button);
    }
}

TEST_F(HistoryLogicTest, CopyMarkerLastsItsOwnTimeAndALaterCopyKeepsIt) {
    ManualClock clock;
    ManualScheduler queue{clock};
    int changes = 0;
    HistoryCopyMarker marker(queue, [&] { ++changes; });
    const HistoryCopyTarget first{Part::final, "A"};
    const HistoryCopyTarget second{Part::original, "B"};

    // Each step: advance the clock by `after` seconds, then copy `copy` (if any), then expect.
    struct Step {
        double after;
        std::optional<HistoryCopyTarget> copy;
        std::optional<HistoryCopyTarget> shown;
    };
    const Step steps[] = {
        {0.0, first, first},
        {0.6, second, second},             // moves at once
        {0.5, std::nullopt, second},       // 1.1 s after the first copy: its timer leaves it
        {0.55, std::nullopt, second},      // 1.05 s after the second copy
        {0.1, std::nullopt, std::nullopt}, // past 1.1 s after the second copy
        {0.0, first, first}, // copying the same text again: each copy has its own time
        {1.0, first, first},
        {1.0, std::nullopt, first}, // the first of these timers does not clear the second
        {0.2, std::nullopt, std::nullopt},
    };
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(i++);
        queue.advance(step.after);
        if (step.copy)
            marker.copied(*step.copy);
        EXPECT_EQ(marker.target(), step.shown);
    }
    EXPECT_EQ(changes, 6); // four copies and two clears
}

// The page (and its marker) can go while a copy's timer is pending: the timer then runs and
// changes nothing.
TEST_F(HistoryLogicTest, CopyMarkerTimerAfterThePageIsGoneDoesNothing) {
    ManualClock clock;
    ManualScheduler queue{clock};
    int changes = 0;
    auto marker = std::make_unique<HistoryCopyMarker>(queue, [&changes] { ++changes; });
    marker->copied({Part::final, "A"});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(queue.pendingCount(), 1u);
    marker.reset();
    EXPECT_EQ(queue.advance(2.0), 1); // the timer ran ...
    EXPECT_EQ(changes, 1);            // ... and reported no change
}

TEST_F(HistoryLogicTest, LongTextsAreCutAtACharacterBoundaryWithAnEllipsis) {
    const std::string emoji = "\xF0\x9F\x98\x80"; // one character, two UTF-16 units
    struct Case {
        const char* name;
        std::string text;
        int limit;
        QString shown;
    };
    const Case cases[] = {
        {"short text unchanged", "hello", 5, QStringLiteral("hello")},
        {"cut with ellipsis", "hello world", 5, QStringLiteral("hello…")},
        {"never splits a surrogate pair", "ab" + emoji, 3, QStringLiteral("ab…")},
        {"keeps a whole pair that fits", "ab" + emoji + "c", 4,
         QStringLiteral("ab") + QString::fromStdString(emoji) + QStringLiteral("…")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(historyShownText(c.text, c.limit), c.shown);
    }
}

TEST_F(HistoryLogicTest, DateLineUsesTheGivenLocaleAndTheApp) {
    DictationHistoryEntry e = entry("A");
    e.createdAt = WallTime(std::chrono::seconds(1'700'000'000));
    const QString line = historyDateLine(e, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(line.endsWith(QStringLiteral(" · Editor"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("2023")) || line.contains(QStringLiteral(".23")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QLatin1Char('.'))) << line.toStdString(); // German date order
}

// Under "System language" an English user in the UK reads British dates on the page.
TEST_F(HistoryLogicTest, DatesOnThePageFollowTheSystemsRegionalForm) {
    L10n::setPreferredLanguagesProvider([] { return std::vector<std::string>{"en_GB.UTF-8"}; });
    L10n::setSystemFormatLocaleProvider([] { return std::string("en_GB.UTF-8"); });
    L10n::setLanguage(AppLanguage::system);
    DictationHistoryEntry e = entry("A");
    e.createdAt = WallTime(std::chrono::seconds(1'797'336'000)); // 15 Dec 2026, 12:00 UTC
    const QString line = historyDateLine(e, interfaceLocale());
    L10n::setPreferredLanguagesProvider(nullptr);
    L10n::setSystemFormatLocaleProvider(nullptr);
    EXPECT_TRUE(line.startsWith(QStringLiteral("15/12/2026"))) << line.toStdString();
}

} // namespace
} // namespace tavren
