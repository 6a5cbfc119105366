#pragma once

#include "core/dictationhistoryentry.h"
#include "core/dictationhistorystore.h"
#include "core/result.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class AppAnalytics;
class Clock;
class DictationHistoryStore;
class Clipboard;
class Scheduler;

// The dictation history the history page shows: pages from the store, newest first, with each
// finished run saved and put on top. Main thread.
//
// Pages are asked for by lines from the end of the file, not by entries: the list tracks how
// many of the newest lines it covers, undecodable lines included, so an unreadable line neither
// shows an entry twice nor hides the older history behind it. A prune rewrites the file and
// those counts with it: a page that finds the file rewritten reads the list again instead.
class HistoryModel final : public QObject {
    Q_OBJECT

public:
    static constexpr int kHistoryPageSize = 25;
    static constexpr int kMaximumLoadedHistoryEntries = 250;

    // `store`: none means the process-wide store (DictationHistoryStore::shared()), and without
    // that too the history stays empty. `clipboard`: none means copies go nowhere.
    HistoryModel(const Clock& clock, Scheduler& mainQueue, AppAnalytics& analytics,
                 DictationHistoryStore* store, Clipboard* clipboard, QObject* parent = nullptr);
    ~HistoryModel() override;
    HistoryModel(const HistoryModel&) = delete;
    HistoryModel& operator=(const HistoryModel&) = delete;

    const std::vector<DictationHistoryEntry>& historyEntries() const { return m_historyEntries; }
    bool historyIsLoading() const { return m_historyIsLoading; }
    bool historyCanLoadMore() const { return m_historyCanLoadMore; }
    // What the page shows above the list: a failed save (words are being lost), else a failed
    // load. A failed save stays until a later save succeeds, so that a page opened after it still
    // says that dictations are not being kept; a new load does not clear it.
    const std::optional<std::string>& historyErrorMessage() const { return m_historyErrorMessage; }
    bool historyCannotBeSaved() const { return m_saveErrorMessage.has_value(); }

    // Loads the first page again (`reset`) or the next one; nothing while a load runs.
    void loadHistory(bool reset);
    // Loads the next page when `current` is the last entry shown and there is more.
    void loadMoreHistoryIfNeeded(const DictationHistoryEntry& current, const std::string& source);
    void copyHistoryText(const std::string& text, const std::string& source,
                         const std::optional<std::string>& action);
    // Saves a finished run; once stored it appears at the top of the list.
    void saveHistoryEntry(const DictationHistoryEntry& entry);
    void pruneHistoryIfNeeded();

signals:
    void historyEntriesChanged();
    void historyIsLoadingChanged();
    void historyCanLoadMoreChanged();
    void historyErrorMessageChanged();
    // A finished run's entry could not be saved, for a cause not told since the last save that
    // succeeded (its description: the same sentence is the same cause, a full disk or a
    // read-only folder); `reason` is that sentence, for the user. Not told again for every
    // dictation the same cause loses, and told anew once a save has succeeded in between.
    void saveFailedAnew(const std::string& reason);
    // A save succeeded after a failure told with saveFailedAnew: its cause is gone.
    void saveRecovered();

private:
    DictationHistoryStore* store() const;
    void requestPage(int offset, int limit, bool reset);
    void receivePage(Result<DictationHistoryPage> page, int offset, bool reset);
    void insertSavedHistoryEntry(const DictationHistoryEntry& entry);
    void saveFailed(const Error& error);
    void publishErrorMessage();

    const Clock& m_clock;
    Scheduler& m_mainQueue;
    AppAnalytics& m_analytics;
    DictationHistoryStore* m_store;
    Clipboard* m_clipboard;

    std::vector<DictationHistoryEntry> m_historyEntries;
    bool m_historyIsLoading = false;
    bool m_historyCanLoadMore = false;
    std::optional<std::string> m_historyErrorMessage;
    std::optional<std::string> m_loadErrorMessage;
    std::optional<std::string> m_saveErrorMessage; // until a save succeeds
    // The cause of the failed save told last (its description), until a save succeeds.
    std::optional<std::string> m_toldSaveFailure;
    int m_historyLinesCovered = 0; // newest lines of the history file the list has gone past
    std::uint64_t m_historyFileRewrites = 0; // of the file the lines were counted in
};

} // namespace tavren
