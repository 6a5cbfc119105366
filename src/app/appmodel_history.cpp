// The dictation history the history page shows: pages from the store, newest first, with each
// finished run saved and put on top.
//
// Pages are asked for by lines from the end of the file, not by entries: the list tracks how
// many of the newest lines it covers (m_historyLinesCovered), undecodable lines included, so an
// unreadable line neither shows an entry twice nor hides the older history behind it.

#include "app/appmodel.h"
#include "app/lengthbucket.h"
#include "core/dictationhistorystore.h"
#include "core/l10n.h"
#include "platform/pasteboard.h"

#include <algorithm>

namespace tavren {

namespace {

DictationHistoryStore* historyStoreOf(const AppModelServices& services) {
    return services.historyStore ? services.historyStore : DictationHistoryStore::shared();
}

bool containsEntry(const std::vector<DictationHistoryEntry>& entries, const std::string& id) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const DictationHistoryEntry& entry) { return entry.id == id; });
}

} // namespace

void AppModel::loadHistory(bool reset) {
    if (m_historyIsLoading)
        return;
    DictationHistoryStore* store = historyStoreOf(m_services);
    if (!store)
        return;
    publish(m_historyIsLoading, true, &AppModel::historyIsLoadingChanged);
    publish(m_historyErrorMessage, std::nullopt, &AppModel::historyErrorMessageChanged);
    const int offset = reset ? 0 : m_historyLinesCovered;
    store->loadPage(
        offset, kHistoryPageSize, *m_services.mainQueue,
        [self = QPointer<AppModel>(this), reset, offset](Result<DictationHistoryPage> page) {
            if (!self)
                return;
            if (page) {
                std::vector<DictationHistoryEntry> entries =
                    reset ? std::vector<DictationHistoryEntry>() : self->m_historyEntries;
                // A line read again after a save moved the offsets is already shown.
                for (const DictationHistoryEntry& entry : page->entries) {
                    if (!containsEntry(entries, entry.id))
                        entries.push_back(entry);
                }
                self->publish(self->m_historyEntries, std::move(entries),
                              &AppModel::historyEntriesChanged);
                self->m_historyLinesCovered = offset + page->linesConsumed;
                self->publish(self->m_historyCanLoadMore, page->hasMore,
                              &AppModel::historyCanLoadMoreChanged);
                self->m_services.analytics->track(AnalyticsEvent(
                    "history_page_loaded",
                    {{"reset", reset},
                     {"offset", offset},
                     {"loaded_count", static_cast<std::int64_t>(page->entries.size())},
                     {"total_loaded_count",
                      static_cast<std::int64_t>(self->m_historyEntries.size())},
                     {"can_load_more", page->hasMore}}));
            } else {
                self->publish(
                    self->m_historyErrorMessage,
                    L10n::formattedString("history.errorLoad", {page.error().localizedDescription}),
                    &AppModel::historyErrorMessageChanged);
                self->m_services.analytics->track(AnalyticsEvent(
                    "history_page_load_failed", {{"reset", reset},
                                                 {"offset", offset},
                                                 {"reason", page.error().analyticsReason()}}));
            }
            self->publish(self->m_historyIsLoading, false, &AppModel::historyIsLoadingChanged);
        });
}

void AppModel::loadMoreHistoryIfNeeded(const DictationHistoryEntry& current,
                                       const std::string& source) {
    if (!m_historyCanLoadMore)
        return;
    if (m_historyEntries.empty() || m_historyEntries.back().id != current.id)
        return;
    m_services.analytics->track(
        AnalyticsEvent("history_load_more_requested",
                       {{"source", source},
                        {"loaded_count", static_cast<std::int64_t>(m_historyEntries.size())}}));
    loadHistory(false);
}

void AppModel::copyHistoryText(const std::string& text, const std::string& source,
                               const std::optional<std::string>& action) {
    AnalyticsInputs properties = {{"source", source}, {"length_bucket", lengthBucket(text)}};
    if (action)
        properties.emplace("action", *action);
    m_services.analytics->track(AnalyticsEvent("history_text_copied", properties));
    if (Pasteboard* pasteboard = m_services.pasteboard) {
        pasteboard->clear();
        pasteboard->setString(text);
    }
}

// The store appends and then prunes when a day has passed; a failed prune after a saved entry is
// logged by the store and does not turn the saved entry into a failed save.
void AppModel::saveHistoryEntry(const DictationHistoryEntry& entry) {
    DictationHistoryStore* store = historyStoreOf(m_services);
    if (!store)
        return;
    store->save(entry, m_services.clock->now(), *m_services.mainQueue,
                [self = QPointer<AppModel>(this), entry](Status saved) {
                    if (!self)
                        return;
                    if (!saved) {
                        self->publish(self->m_historyErrorMessage,
                                      L10n::formattedString("history.errorSave",
                                                            {saved.error().localizedDescription}),
                                      &AppModel::historyErrorMessageChanged);
                        return;
                    }
                    self->insertSavedHistoryEntry(entry);
                });
}

void AppModel::insertSavedHistoryEntry(const DictationHistoryEntry& entry) {
    // The new line sits at the end of the file: one more of the newest lines is covered.
    ++m_historyLinesCovered;
    publish(m_historyErrorMessage, std::nullopt, &AppModel::historyErrorMessageChanged);
    // A reset page read after the append already brought it.
    if (containsEntry(m_historyEntries, entry.id))
        return;
    std::vector<DictationHistoryEntry> entries = m_historyEntries;
    entries.insert(entries.begin(), entry);
    const auto limit = static_cast<std::size_t>(kMaximumLoadedHistoryEntries);
    const bool trimmed = entries.size() > limit;
    if (trimmed)
        entries.resize(limit);
    publish(m_historyEntries, std::move(entries), &AppModel::historyEntriesChanged);
    if (trimmed) {
        // Which unreadable lines lay among the dropped entries is unknown; counting only the kept
        // entries may read a few shown lines again, which the page merge skips.
        m_historyLinesCovered = std::min(m_historyLinesCovered, kMaximumLoadedHistoryEntries);
        publish(m_historyCanLoadMore, true, &AppModel::historyCanLoadMoreChanged);
    }
}

void AppModel::pruneHistoryIfNeeded() {
    if (DictationHistoryStore* store = historyStoreOf(m_services))
        store->pruneIfNeeded(m_services.clock->now(), *m_services.mainQueue, [](Status) {});
}

} // namespace tavren
