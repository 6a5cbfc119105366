#include "app/history/historymodel.h"

#include "app/appmodelservices.h"
#include "app/dictation/lengthbucket.h"
#include "app/modelfield.h"
#include "core/clock.h"
#include "core/dictationhistorystore.h"
#include "core/l10n.h"
#include "platform/clipboard.h"

#include <QPointer>

#include <algorithm>

namespace tavren {

namespace {

bool containsEntry(const std::vector<DictationHistoryEntry>& entries, const std::string& id) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const DictationHistoryEntry& entry) { return entry.id == id; });
}

} // namespace

HistoryModel::HistoryModel(const Clock& clock, Scheduler& mainQueue, AppAnalytics& analytics,
                           DictationHistoryStore* store, Clipboard* clipboard, QObject* parent)
    : QObject(parent), m_clock(clock), m_mainQueue(mainQueue), m_analytics(analytics),
      m_store(store), m_clipboard(clipboard) {}

HistoryModel::~HistoryModel() = default;

DictationHistoryStore* HistoryModel::store() const {
    return m_store ? m_store : DictationHistoryStore::shared();
}

void HistoryModel::loadHistory(bool reset) {
    if (m_historyIsLoading)
        return;
    if (!store())
        return;
    publishField(*this, m_historyIsLoading, true, &HistoryModel::historyIsLoadingChanged);
    m_loadErrorMessage.reset();
    publishErrorMessage();
    requestPage(reset ? 0 : m_historyLinesCovered, kHistoryPageSize, reset);
}

void HistoryModel::requestPage(int offset, int limit, bool reset) {
    store()->loadPage(
        offset, limit, m_mainQueue,
        [self = QPointer<HistoryModel>(this), reset, offset](Result<DictationHistoryPage> page) {
            if (self)
                self->receivePage(std::move(page), offset, reset);
        });
}

void HistoryModel::receivePage(Result<DictationHistoryPage> page, int offset, bool reset) {
    if (page && !reset && page->fileRewrites != m_historyFileRewrites) {
        // A prune rewrote the file since the list counted its lines: the lines it
        // dropped (undecodable or old ones) no longer lie before the offset, which would
        // now skip readable entries. The list is read again, one page longer.
        requestPage(0, static_cast<int>(m_historyEntries.size()) + kHistoryPageSize, true);
        return;
    }
    if (page) {
        m_historyFileRewrites = page->fileRewrites;
        const auto loadedCount = static_cast<std::int64_t>(page->entries.size());
        if (reset) {
            publishField(*this, m_historyEntries, std::move(page->entries),
                         &HistoryModel::historyEntriesChanged);
        } else {
            // Appended in place: the page adds cards below the ones shown. A line read
            // again after a save moved the offsets is already shown.
            bool added = false;
            for (DictationHistoryEntry& entry : page->entries) {
                if (!containsEntry(m_historyEntries, entry.id)) {
                    m_historyEntries.push_back(std::move(entry));
                    added = true;
                }
            }
            if (added)
                emit historyEntriesChanged();
        }
        m_historyLinesCovered = offset + page->linesConsumed;
        publishField(*this, m_historyCanLoadMore, page->hasMore,
                     &HistoryModel::historyCanLoadMoreChanged);
        m_analytics.track(AnalyticsEvent(
            "history_page_loaded",
            {{"reset", reset},
             {"offset", offset},
             {"loaded_count", loadedCount},
             {"total_loaded_count", static_cast<std::int64_t>(m_historyEntries.size())},
             {"can_load_more", page->hasMore}}));
    } else {
        m_loadErrorMessage =
            L10n::formattedString("history.errorLoad", {page.error().localizedDescription});
        publishErrorMessage();
        m_analytics.track(AnalyticsEvent(
            "history_page_load_failed",
            {{"reset", reset}, {"offset", offset}, {"reason", page.error().analyticsReason()}}));
    }
    publishField(*this, m_historyIsLoading, false, &HistoryModel::historyIsLoadingChanged);
}

void HistoryModel::loadMoreHistoryIfNeeded(const DictationHistoryEntry& current,
                                           const std::string& source) {
    if (!m_historyCanLoadMore)
        return;
    if (m_historyEntries.empty() || m_historyEntries.back().id != current.id)
        return;
    m_analytics.track(
        AnalyticsEvent("history_load_more_requested",
                       {{"source", source},
                        {"loaded_count", static_cast<std::int64_t>(m_historyEntries.size())}}));
    loadHistory(false);
}

void HistoryModel::copyHistoryText(const std::string& text, const std::string& source,
                                   const std::optional<std::string>& action) {
    AnalyticsInputs properties = {{"source", source}, {"length_bucket", lengthBucket(text)}};
    if (action)
        properties.emplace("action", *action);
    m_analytics.track(AnalyticsEvent("history_text_copied", properties));
    // Not emptied first: a clipboard manager refills an empty clipboard at once, and the text
    // would then be refused.
    if (m_clipboard)
        m_clipboard->setString(text);
}

// The store appends and then prunes when a day has passed; a failed prune after a saved entry is
// logged by the store and does not turn the saved entry into a failed save.
void HistoryModel::saveHistoryEntry(const DictationHistoryEntry& entry) {
    DictationHistoryStore* store = this->store();
    if (!store)
        return;
    store->save(entry, m_clock.now(), m_mainQueue,
                [self = QPointer<HistoryModel>(this), entry](Status saved) {
                    // Read once: the guard's pointer, read again after a call, could be null
                    // for all the compiler knows.
                    HistoryModel* model = self.data();
                    if (!model)
                        return;
                    if (!saved) {
                        model->saveFailed(saved.error());
                        return;
                    }
                    model->insertSavedHistoryEntry(entry);
                });
}

void HistoryModel::saveFailed(const Error& error) {
    m_saveErrorMessage = L10n::formattedString("history.errorSave", {error.localizedDescription});
    publishErrorMessage();
    // The same sentence is the same cause, whichever step met it (opening or writing a full disk).
    if (m_toldSaveFailure == error.localizedDescription)
        return;
    m_toldSaveFailure = error.localizedDescription;
    emit saveFailedAnew(error.localizedDescription);
}

void HistoryModel::publishErrorMessage() {
    publishField(*this, m_historyErrorMessage,
                 m_saveErrorMessage ? m_saveErrorMessage : m_loadErrorMessage,
                 &HistoryModel::historyErrorMessageChanged);
}

void HistoryModel::insertSavedHistoryEntry(const DictationHistoryEntry& entry) {
    // The new line sits at the end of the file: one more of the newest lines is covered.
    ++m_historyLinesCovered;
    m_saveErrorMessage.reset();
    publishErrorMessage();
    if (m_toldSaveFailure) {
        m_toldSaveFailure.reset();
        emit saveRecovered();
    }
    // A reset page read after the append already brought it.
    if (containsEntry(m_historyEntries, entry.id))
        return;
    std::vector<DictationHistoryEntry> entries = m_historyEntries;
    entries.insert(entries.begin(), entry);
    const auto limit = static_cast<std::size_t>(kMaximumLoadedHistoryEntries);
    const bool trimmed = entries.size() > limit;
    if (trimmed)
        entries.resize(limit);
    publishField(*this, m_historyEntries, std::move(entries), &HistoryModel::historyEntriesChanged);
    if (trimmed) {
        // Which unreadable lines lay among the dropped entries is unknown; counting only the kept
        // entries may read a few shown lines again, which the page merge skips.
        m_historyLinesCovered = std::min(m_historyLinesCovered, kMaximumLoadedHistoryEntries);
        publishField(*this, m_historyCanLoadMore, true, &HistoryModel::historyCanLoadMoreChanged);
    }
}

void HistoryModel::pruneHistoryIfNeeded() {
    if (DictationHistoryStore* store = this->store())
        store->pruneIfNeeded(m_clock.now(), m_mainQueue, [](Status) {});
}

} // namespace tavren
