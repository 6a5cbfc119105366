// The dictation history the history page shows.

#include "app/appmodel.h"

#include <algorithm>

namespace tavren {

void AppModel::loadHistory(bool reset) {
    static_cast<void>(reset);
}

void AppModel::loadMoreHistoryIfNeeded(const DictationHistoryEntry& current,
                                       const std::string& source) {
    static_cast<void>(source);
    if (m_historyCanLoadMore && !m_historyEntries.empty() && m_historyEntries.back() == current)
        loadHistory(false);
}

void AppModel::copyHistoryText(const std::string& text, const std::string& source,
                               const std::optional<std::string>& action) {
    static_cast<void>(text);
    static_cast<void>(source);
    static_cast<void>(action);
}

void AppModel::saveHistoryEntry(const DictationHistoryEntry& entry) {
    m_historyEntries.insert(m_historyEntries.begin(), entry);
    if (m_historyEntries.size() > static_cast<std::size_t>(kMaximumLoadedHistoryEntries))
        m_historyEntries.resize(kMaximumLoadedHistoryEntries);
    emit historyEntriesChanged();
}

void AppModel::pruneHistoryIfNeeded() {}

} // namespace tavren
