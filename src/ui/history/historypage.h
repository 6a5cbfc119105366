#pragma once

#include "core/dictationhistoryentry.h"
#include "core/mainqueue.h"
#include "ui/history/historycard.h"
#include "ui/history/historylogic.h"

#include "ui/kit/settingskit.h"

#include <QToolButton>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tavren {

class DefaultsStore;
class HistoryModel;
class PageHeader;
class Scheduler;
class SettingsModel;
class SettingsScrollView;
class SymbolView;

// What the History page needs besides its models.
struct HistoryPageEnvironment {
    const DefaultsStore* defaults = nullptr; // the developer flags; none: no badges
    Scheduler* mainQueue = nullptr;          // runs the copy marker's timer; none: Qt's own
};

// The History page: past dictations newest first, paged from the history model as the last card
// comes on screen or by the "load more" button, with copy buttons. The list is the model's:
// the page keeps only the copy marker. Main thread.
class HistoryPage final : public QWidget {
    Q_OBJECT

public:
    // `settings`: announces language and developer-flag changes; none: they never change.
    HistoryPage(HistoryModel& history, SettingsModel* settings, HistoryPageEnvironment environment,
                QWidget* parent = nullptr);
    ~HistoryPage() override;

    SettingsScrollView* scrollView() const { return m_scroll; }
    // The cards in list order.
    std::vector<HistoryEntryCard*> cards() const;
    QWidget* emptyState() const { return m_empty; }
    QWidget* loadingRow() const { return m_loading; }
    QPushButton* loadMoreButton() const { return m_loadMore; }
    QLabel* errorLabel() const { return m_errorText; }
    const HistoryCopyMarker& copyMarker() const { return *m_marker; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void build();
    void retranslate();
    void syncCards();
    void renderState();
    void renderCopyMarks();
    void rebuildCards();
    QWidget* newBlock(); // an empty block of cards at the list's end, hidden
    void copy(const std::string& entryId, HistoryCopyTarget::Part part);
    void pageIfLastCardShown();

    HistoryModel& m_history;
    HistoryPageEnvironment m_environment;
    std::unique_ptr<MainQueue> m_ownQueue;
    std::unique_ptr<HistoryCopyMarker> m_marker;

    SettingsScrollView* m_scroll = nullptr;
    PageHeader* m_header = nullptr;
    QWidget* m_error = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_cardList = nullptr;
    QVBoxLayout* m_cardColumn = nullptr;
    std::map<std::string, HistoryEntryCard*> m_cards;
    std::vector<HistoryEntryCard*> m_order;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyText = nullptr;
    QWidget* m_loading = nullptr;
    QLabel* m_loadingText = nullptr;
    QPushButton* m_loadMore = nullptr;
    bool m_showsInfoBadges = false;
    std::string m_pagedAfter; // the last entry a scroll already asked more for
};

} // namespace tavren
