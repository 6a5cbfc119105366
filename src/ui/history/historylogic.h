#pragma once

#include "core/dictationhistoryentry.h"
#include "core/scheduler.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the History page decides without drawing anything: a card's titles and badges, the
// footer, paging requests, the copy marker and the cut of a very long text. The widgets only
// render these.

namespace tavren {

// The retention the page's subtitle states: the history store's pruning limits.
inline constexpr int kHistoryRetentionDays = 30;
inline constexpr int kHistoryMaximumEntries = 2000;

// The text of an entry that was copied last.
struct HistoryCopyTarget {
    enum class Part { original, final };
    Part part = Part::final;
    std::string entryId;
    bool operator==(const HistoryCopyTarget&) const = default;
};

// A card's texts: dictations show their final text once (copy in the header); translations and
// restyles show the original and the result, each with its own copy button.
struct HistoryCardSection {
    std::string titleKey;
    HistoryCopyTarget::Part part;
    bool operator==(const HistoryCardSection&) const = default;
};
bool historyCardHasSections(const DictationHistoryEntry& entry);
std::vector<HistoryCardSection> historyCardSections(const DictationHistoryEntry& entry);
// "history.insertedText" when the result equals the original up to surrounding whitespace,
// else by the action.
std::string_view historyFinalTextTitleKey(const DictationHistoryEntry& entry);
// The model and the AI provider (with its route), localised; empty without either.
std::vector<std::string> historyBadges(const DictationHistoryEntry& entry);
// "<date, short> · <app>" with the date in `locale` (the interface language's on the page).
QString historyDateLine(const DictationHistoryEntry& entry, const QLocale& locale);
// The locale dates are written in: the system's regional form when it speaks the interface
// language (en_GB under English: 15/12/2026), else the interface language's, so that dates read
// like the texts around them and never like C's locale.
QLocale interfaceLocale();

// What shows below the cards.
enum class HistoryFooter { none, loading, loadMore };
HistoryFooter historyFooter(bool isLoading, bool canLoadMore);
// The empty card shows only when there is nothing and nothing is coming, and not while
// dictations cannot be saved: "No dictations yet" would hide that they are being lost.
bool historyShowsEmptyState(bool hasEntries, bool isLoading, bool cannotBeSaved = false);

// A request for the next page: the entry to pass and the source.
struct HistoryPagingRequest {
    std::string entryId;
    std::string source;
    bool operator==(const HistoryPagingRequest&) const = default;
};
// A card came on screen: only the last loaded card asks for more.
std::optional<HistoryPagingRequest>
historyPagingOnCardShown(const std::vector<DictationHistoryEntry>& entries, std::size_t index);
// The "load more" button passes the last loaded entry; nothing without entries.
std::optional<HistoryPagingRequest>
historyPagingOnButton(const std::vector<DictationHistoryEntry>& entries);

// A text as a card shows it: at most `maximumCharacters` UTF-16 units, cut at a character
// boundary with an ellipsis. Copying always takes the whole text.
inline constexpr int kHistoryShownCharacters = 2000;
QString historyShownText(const std::string& text, int maximumCharacters = kHistoryShownCharacters);

// The copy marker: set by a copy, cleared 1.1 s later unless a later copy took it over.
class HistoryCopyMarker {
public:
    static constexpr double kDuration = 1.1;

    // `changed` runs after every change of the marker.
    HistoryCopyMarker(Scheduler& mainQueue, std::function<void()> changed);
    HistoryCopyMarker(const HistoryCopyMarker&) = delete;
    HistoryCopyMarker& operator=(const HistoryCopyMarker&) = delete;

    void copied(HistoryCopyTarget target);
    const std::optional<HistoryCopyTarget>& target() const { return m_target; }
    bool marks(const HistoryCopyTarget& target) const { return m_target == target; }

private:
    Scheduler& m_mainQueue;
    std::function<void()> m_changed;
    std::optional<HistoryCopyTarget> m_target;
    std::uint64_t m_copies = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // timers outliving the page do nothing
};

} // namespace tavren
