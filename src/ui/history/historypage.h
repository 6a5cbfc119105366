#pragma once

#include "core/dictationhistoryentry.h"
#include "core/mainqueue.h"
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

// The borderless copy button: a copy symbol, a green check mark while its text was just copied.
class HistoryCopyButton final : public QToolButton {
public:
    explicit HistoryCopyButton(QWidget* parent = nullptr);
    // `what` names the text it copies for assistive technology.
    void setTexts(const QString& what);
    void setCopied(bool copied);
    bool isCopied() const { return m_copied; }

private:
    void updateLook();

    bool m_copied = false;
    QString m_what;
};

// One history entry: action, date and app, optional badges, and the text (a dictation) or the
// original and the result (a text action), each with its copy button. Texts are plain and
// selectable; a very long text is shown cut, while copying takes all of it.
class HistoryEntryCard final : public SurfacePanel {
    Q_OBJECT

public:
    HistoryEntryCard(const DictationHistoryEntry& entry, bool showsInfoBadges,
                     QWidget* parent = nullptr);
    const std::string& entryId() const { return m_id; }
    void setCopiedTarget(const std::optional<HistoryCopyTarget>& target);
    HistoryCopyButton* copyButton(HistoryCopyTarget::Part part) const;
    // The text shown for a part (the final text of a dictation).
    QLabel* textLabel(HistoryCopyTarget::Part part) const;
    QWidget* badgeRow() const { return m_badges; }

signals:
    void copyRequested(HistoryCopyTarget::Part part);

private:
    std::string m_id;
    QWidget* m_badges = nullptr;
    std::map<HistoryCopyTarget::Part, HistoryCopyButton*> m_copyButtons;
    std::map<HistoryCopyTarget::Part, QLabel*> m_texts;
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
