#include "ui/history/historypage.h"

#include "app/history/historymodel.h"
#include "app/settings/settingsmodel.h"
#include "core/appbuild.h"
#include "core/defaultsstore.h"
#include "core/l10n.h"
#include "core/mainqueue.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/localizedtext.h"
#include "ui/kit/paddedpushbutton.h"
#include "ui/kit/symbolicons.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace tavren {

namespace {

using Part = HistoryCopyTarget::Part;

using ui::localized;

QColor warningOrange() {
    return KitPalette::forAppearance(false).caution;
}

// The cards' column, laid out at its full height even while the list still has an older, shorter
// one: adding cards grows the list only once its parents lay out again, and squeezing every card
// into the old height meanwhile would resize and re-wrap all cards already shown on each addition.
class CardColumn final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    void setGeometry(const QRect& rect) override {
        const int full = hasHeightForWidth() ? heightForWidth(rect.width()) : sizeHint().height();
        QVBoxLayout::setGeometry(
            QRect(rect.topLeft(), QSize(rect.width(), std::max(rect.height(), full))));
    }
};

} // namespace

// --- HistoryPage ------------------------------------------------------------------------------

HistoryPage::HistoryPage(HistoryModel& history, SettingsModel* settings,
                         HistoryPageEnvironment environment, QWidget* parent)
    : QWidget(parent), m_history(history), m_environment(std::move(environment)) {
    setObjectName(QStringLiteral("history"));
    if (!m_environment.mainQueue) {
        m_ownQueue = std::make_unique<MainQueue>(this);
        m_environment.mainQueue = m_ownQueue.get();
    }
    m_marker = std::make_unique<HistoryCopyMarker>(*m_environment.mainQueue,
                                                   [this] { renderCopyMarks(); });
    build();
    connect(&m_history, &HistoryModel::historyEntriesChanged, this, &HistoryPage::syncCards);
    for (auto signal :
         {&HistoryModel::historyIsLoadingChanged, &HistoryModel::historyCanLoadMoreChanged,
          &HistoryModel::historyErrorMessageChanged})
        connect(&m_history, signal, this, &HistoryPage::renderState);
    if (settings) {
        connect(settings, &SettingsModel::localizationRevisionChanged, this,
                &HistoryPage::retranslate);
        connect(settings, &SettingsModel::featureFlagRevisionChanged, this, [this] {
            const bool shows = m_environment.defaults &&
                               AppFeatureFlags::boolValue(*m_environment.defaults,
                                                          AppFeatureFlag::historyShowInfo);
            if (shows != m_showsInfoBadges)
                rebuildCards();
        });
    }
    QScrollBar* bar = m_scroll->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &HistoryPage::pageIfLastCardShown);
    connect(bar, &QScrollBar::rangeChanged, this, &HistoryPage::pageIfLastCardShown);
    retranslate();
}

HistoryPage::~HistoryPage() = default;

void HistoryPage::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new SettingsScrollView(this);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(m_scroll);
    QWidget* content = m_scroll->content();
    m_header = new PageHeader(content);
    m_scroll->addContent(m_header);

    m_error = new QWidget(content);
    m_error->setObjectName(QStringLiteral("historyError"));
    {
        auto* row = new QHBoxLayout(m_error);
        row->setContentsMargins(10, 0, 10, 0);
        row->setSpacing(6);
        auto* symbol = new SymbolView("exclamationmark.triangle.fill", 12, m_error);
        symbol->setTint(SymbolView::Tint::fixed, warningOrange());
        row->addWidget(symbol, 0, Qt::AlignTop);
        m_errorText = SettingsKit::plainLabel(12, QFont::Medium, m_error);
        m_errorText->setWordWrap(true);
        QPalette colors = m_errorText->palette();
        colors.setColor(QPalette::WindowText, warningOrange());
        m_errorText->setPalette(colors);
        row->addWidget(m_errorText, 1);
    }
    m_scroll->addContent(m_error);

    m_cardList = new QWidget(content);
    m_cardColumn = new CardColumn(m_cardList);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(SettingsKit::kPageSpacing);
    m_scroll->addContent(m_cardList);

    auto* empty = new RoundedSettingsCard(content);
    empty->setObjectName(QStringLiteral("historyEmpty"));
    {
        auto* inner = new QWidget(empty);
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 34, 0, 34);
        column->setSpacing(10);
        auto* symbol = new SymbolView("text.bubble", 24, inner);
        symbol->setTint(SymbolView::Tint::secondary);
        column->addWidget(symbol, 0, Qt::AlignHCenter);
        m_emptyText = SettingsKit::plainLabel(14, QFont::DemiBold, inner);
        m_emptyText->setForegroundRole(QPalette::PlaceholderText);
        m_emptyText->setAlignment(Qt::AlignCenter);
        column->addWidget(m_emptyText, 0, Qt::AlignHCenter);
        empty->addRow(inner);
    }
    m_empty = empty;
    m_scroll->addContent(m_empty);

    m_loading = new QWidget(content);
    m_loading->setObjectName(QStringLiteral("historyLoading"));
    {
        auto* row = new QHBoxLayout(m_loading);
        row->setContentsMargins(0, 12, 0, 12);
        row->setSpacing(8);
        row->addStretch(1);
        auto* spinner = new QProgressBar(m_loading);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        row->addWidget(spinner);
        m_loadingText = SettingsKit::plainLabel(12, QFont::Medium, m_loading);
        m_loadingText->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(m_loadingText);
        row->addStretch(1);
    }
    m_scroll->addContent(m_loading);

    m_loadMore = new PaddedPushButton(content);
    m_loadMore->setObjectName(QStringLiteral("historyLoadMore"));
    m_loadMore->setFont(SettingsKit::font(12, QFont::Medium));
    m_loadMore->setAutoDefault(false);
    QVBoxLayout* column = m_scroll->contentLayout();
    column->insertWidget(column->count() - 1, m_loadMore, 0, Qt::AlignHCenter);
    connect(m_loadMore, &QPushButton::clicked, this, [this] {
        const auto& entries = m_history.historyEntries();
        if (historyPagingOnButton(entries))
            m_history.loadMoreHistoryIfNeeded(entries.back(), "button");
    });
}

std::vector<HistoryEntryCard*> HistoryPage::cards() const {
    return m_order;
}

void HistoryPage::retranslate() {
    m_header->setTexts(localized("history.title"),
                       QString::fromStdString(L10n::formattedString(
                           "history.subtitle", {std::to_string(kHistoryRetentionDays),
                                                std::to_string(kHistoryMaximumEntries)})));
    m_cardList->setAccessibleName(localized("history.title"));
    m_emptyText->setText(localized("history.empty"));
    m_loadingText->setText(localized("history.loading"));
    m_loadMore->setText(localized("history.loadMore"));
    m_loadMore->setAccessibleName(m_loadMore->text());
    rebuildCards(); // action titles, section titles and badges are localised
}

void HistoryPage::rebuildCards() {
    for (HistoryEntryCard* card : m_order)
        delete card;
    m_order.clear();
    m_cards.clear();
    m_showsInfoBadges =
        m_environment.defaults &&
        AppFeatureFlags::boolValue(*m_environment.defaults, AppFeatureFlag::historyShowInfo);
    syncCards();
}

namespace {

QVBoxLayout* blockColumn(const QWidget* block) {
    return static_cast<QVBoxLayout*>(block->layout());
}

} // namespace

QWidget* HistoryPage::newBlock() {
    auto* block = new QWidget(m_cardList);
    block->setObjectName(QStringLiteral("historyBlock"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SettingsKit::kPageSpacing);
    block->hide();
    m_cardColumn->addWidget(block);
    return block;
}

// Keeps one card per loaded entry in the model's order, reusing the cards of entries already
// shown: a new dictation adds one card on top, a page adds cards below.
//
// The list is a column of blocks of cards, and a page that comes in at the end is a block of its
// own: adding it lays out the blocks, a few dozen at most, instead of every card already shown,
// whose blocks keep their measured heights. Cards added anywhere else join the block of a
// neighbour.
void HistoryPage::syncCards() {
    const auto& entries = m_history.historyEntries();
    std::map<std::string, HistoryEntryCard*> kept;
    std::vector<HistoryEntryCard*> order;
    std::set<const HistoryEntryCard*> added;
    order.reserve(entries.size());
    for (const DictationHistoryEntry& entry : entries) {
        if (kept.count(entry.id))
            continue; // the model never lists an entry twice; a card is never shown twice
        HistoryEntryCard* card = nullptr;
        if (const auto it = m_cards.find(entry.id); it != m_cards.end()) {
            card = it->second;
            m_cards.erase(it);
        } else {
            card = new HistoryEntryCard(entry, m_showsInfoBadges, m_cardList);
            card->hide();
            const std::string id = entry.id;
            connect(card, &HistoryEntryCard::copyRequested, this,
                    [this, id](Part part) { copy(id, part); });
            added.insert(card);
        }
        kept[entry.id] = card;
        order.push_back(card);
    }
    // Whether the cards that stay keep their order (the model only adds and drops entries).
    std::vector<const HistoryEntryCard*> stayingBefore;
    for (const HistoryEntryCard* card : m_order) {
        if (!m_cards.count(card->entryId()))
            stayingBefore.push_back(card);
    }
    std::vector<const HistoryEntryCard*> stayingNow;
    for (const HistoryEntryCard* card : order) {
        if (!added.count(card))
            stayingNow.push_back(card);
    }
    const bool sameOrder = stayingBefore == stayingNow;
    for (auto& [id, card] : m_cards)
        delete card; // drops its item from its block
    m_cards = std::move(kept);

    // The list lays out once for all changes: showing each new card on its own would lay the
    // whole list out again for every card.
    m_cardColumn->setEnabled(false);
    std::vector<QWidget*> changedBlocks;
    const auto disable = [&changedBlocks](QWidget* block) {
        if (blockColumn(block)->isEnabled()) {
            blockColumn(block)->setEnabled(false);
            changedBlocks.push_back(block);
        }
    };
    if (!sameOrder) {
        // Not expected: every card moves to a fresh block in the new order.
        QWidget* block = newBlock();
        for (HistoryEntryCard* card : order) {
            blockColumn(block)->addWidget(card);
            card->show();
        }
        added.insert(order.begin(), order.end());
    } else {
        std::size_t lastStaying = order.size();
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (!added.count(order[i]))
                lastStaying = i;
        }
        QWidget* tail = nullptr;
        for (std::size_t i = 0; i < order.size(); ++i) {
            HistoryEntryCard* card = order[i];
            if (!added.count(card))
                continue;
            if (lastStaying == order.size() || i > lastStaying) {
                if (!tail)
                    tail = newBlock();
                blockColumn(tail)->addWidget(card);
            } else if (i > 0) {
                QWidget* block = order[i - 1]->parentWidget();
                disable(block);
                blockColumn(block)->insertWidget(blockColumn(block)->indexOf(order[i - 1]) + 1,
                                                 card);
            } else {
                // On top: before the first card that stays.
                const auto next = std::find_if(order.begin(), order.end(),
                                               [&](auto* other) { return !added.count(other); });
                QWidget* block = (*next)->parentWidget();
                disable(block);
                blockColumn(block)->insertWidget(blockColumn(block)->indexOf(*next), card);
            }
        }
    }
    // Blocks left without cards go.
    for (int i = m_cardColumn->count() - 1; i >= 0; --i) {
        QWidget* block = m_cardColumn->itemAt(i)->widget();
        if (block && blockColumn(block)->count() == 0) {
            std::erase(changedBlocks, block);
            m_cardColumn->removeWidget(
                block); // a disabled layout keeps the items of deleted widgets
            delete block;
        }
    }

    const int width = m_cardList->isVisible() ? m_cardList->contentsRect().width() : 0;
    for (HistoryEntryCard* card : order) {
        card->setCopiedTarget(m_marker->target());
        if (added.count(card)) {
            // Wraps its texts at the list's width from the start, not at a default size first.
            if (width > 0)
                card->resize(width, card->heightForWidth(width));
            card->show();
        }
    }
    for (int i = 0; i < m_cardColumn->count(); ++i) {
        QWidget* block = m_cardColumn->itemAt(i)->widget();
        if (block && block->isHidden()) {
            if (width > 0)
                block->resize(width, block->heightForWidth(width));
            block->show();
        }
    }
    for (QWidget* block : changedBlocks)
        blockColumn(block)->setEnabled(true);
    m_cardColumn->setEnabled(true);
    if (m_cardList->isVisible())
        m_cardColumn->activate();
    m_order = std::move(order);
    renderState();
}

void HistoryPage::renderState() {
    const auto& error = m_history.historyErrorMessage();
    m_errorText->setText(error ? QString::fromStdString(*error) : QString());
    m_error->setVisible(error.has_value());
    const bool hasEntries = !m_history.historyEntries().empty();
    const bool loading = m_history.historyIsLoading();
    m_cardList->setVisible(hasEntries);
    m_empty->setVisible(
        historyShowsEmptyState(hasEntries, loading, m_history.historyCannotBeSaved()));
    const HistoryFooter footer = historyFooter(loading, m_history.historyCanLoadMore());
    m_loading->setVisible(footer == HistoryFooter::loading);
    m_loadMore->setVisible(footer == HistoryFooter::loadMore);
    // Once laid out: a short list whose last card shows at once pages without a scroll.
    if (!loading)
        QTimer::singleShot(0, this, &HistoryPage::pageIfLastCardShown);
}

void HistoryPage::renderCopyMarks() {
    for (HistoryEntryCard* card : m_order)
        card->setCopiedTarget(m_marker->target());
}

void HistoryPage::copy(const std::string& entryId, Part part) {
    const auto& entries = m_history.historyEntries();
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const auto& e) { return e.id == entryId; });
    if (entry == entries.end())
        return;
    // The whole text, however much of it the card shows.
    m_history.copyHistoryText(part == Part::original ? entry->originalText : entry->finalText,
                              "manual", std::nullopt);
    m_marker->copied({part, entryId});
}

// The list is laid out whole, so "a card comes on screen" is the last card's top edge
// entering the visible part of the scroll view.
void HistoryPage::pageIfLastCardShown() {
    if (m_order.empty() || !isVisible() || m_history.historyIsLoading() ||
        !m_history.historyCanLoadMore())
        return;
    // Cards just added may have no place yet while the layouts above settle: wait until the last
    // one sits below the one before it at its full height (the scroll range then changes, which
    // asks again). The list's size hint would not do: wrapped texts guess at their width, and a
    // long text's guess never matches.
    HistoryEntryCard* last = m_order.back();
    const int fullHeight = last->hasHeightForWidth() ? last->heightForWidth(last->width())
                                                     : last->minimumSizeHint().height();
    if (last->height() < fullHeight)
        return;
    if (m_order.size() > 1) {
        const HistoryEntryCard* previous = m_order[m_order.size() - 2];
        const int previousBottom = previous->mapTo(m_cardList, QPoint(0, previous->height())).y();
        if (last->mapTo(m_cardList, QPoint(0, 0)).y() < previousBottom)
            return;
    }
    const QWidget* viewport = m_scroll->viewport();
    const QPoint top = last->mapTo(m_scroll->widget(), QPoint(0, 0));
    const int visibleBottom = m_scroll->verticalScrollBar()->value() + viewport->height();
    if (top.y() > visibleBottom)
        return;
    const auto& entries = m_history.historyEntries();
    const auto request = historyPagingOnCardShown(entries, entries.size() - 1);
    if (!request || request->entryId == m_pagedAfter)
        return;
    m_pagedAfter = request->entryId;
    m_history.loadMoreHistoryIfNeeded(entries.back(), request->source);
}

void HistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_pagedAfter.clear();
    m_history.loadHistory(true);
}

} // namespace tavren
