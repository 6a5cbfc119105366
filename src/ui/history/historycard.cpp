#include "ui/history/historycard.h"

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

QColor copiedGreen() {
    return KitPalette::forAppearance(false).done;
}

// Plain, selectable, wrapping text: a dictation is never read as markup or a link. Its height
// for a width is worked out once per width: each change of the list asks every card for its
// height at the list's width and at its size hint's, and QLabel would lay the whole text out
// again (twice) for each question. The size hints come from the same measurement: QLabel works
// a wrapped text's hints out with layouts of their own (one at a guessed width, one at width 0,
// a word or less a line), which made each new long card cost three layouts of its text.
class EntryText final : public QLabel {
public:
    EntryText(const std::string& text, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setFont(SettingsKit::font(13, QFont::Normal));
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setOpenExternalLinks(false);
        setText(historyShownText(text));
        // Keeps the word-wrapping label's height-for-width: a card is as tall as its text.
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

    int heightForWidth(int width) const override {
        const QString shown = text();
        if (!shown.isSharedWith(m_measured)) {
            m_measured = shown;
            m_heights.clear();
        }
        for (const auto& [known, height] : m_heights) {
            if (known == width)
                return height;
        }
        const int height = measuredHeight(width);
        if (m_heights.size() == kRememberedWidths)
            m_heights.erase(m_heights.begin());
        m_heights.emplace_back(width, height);
        return height;
    }

    // QLabel's own guess for a wrapped text: about 80 average characters a line. The list asks
    // every card for its height at its width, so the hint's height is only a guess too: the
    // height last measured, or before any measurement the lines the text's length fills. Laying
    // a long text out at the hint's width as well would double the cost of each new card.
    QSize sizeHint() const override {
        const QMargins margins = contentsMargins();
        const QFontMetrics metrics = fontMetrics();
        const int width = metrics.averageCharWidth() * 80 + margins.left() + margins.right();
        if (text().isSharedWith(m_measured) && !m_heights.empty())
            return {width, m_heights.back().second};
        const qsizetype lines = std::max<qsizetype>(1, (text().size() + 79) / 80);
        return {width, int(lines) * metrics.lineSpacing() + margins.top() + margins.bottom()};
    }

    // The list gives every card its width; a wrapped text breaks anywhere it must, so a few
    // characters and one line are its least.
    QSize minimumSizeHint() const override {
        const QMargins margins = contentsMargins();
        return {fontMetrics().averageCharWidth() * 4 + margins.left() + margins.right(),
                fontMetrics().height() + margins.top() + margins.bottom()};
    }

protected:
    bool event(QEvent* event) override {
        switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::Polish:
        case QEvent::LayoutDirectionChange:
        case QEvent::ContentsRectChange:
            m_heights.clear();
            break;
        default:
            break;
        }
        return QLabel::event(event);
    }

private:
    // The height QLabel gives its text at `width`, from a document set up as the label sets up
    // its own. QLabel's answer costs six layouts of the text the first time (three to set its
    // document up, one at its own width, and one each to measure and to restore it), and a card
    // off screen never needs the label's document at all.
    int measuredHeight(int width) const {
        const QMargins margins = contentsMargins();
        const int extra = 2 * margin();
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        document.setDefaultFont(font());
        document.setDocumentMargin(0);
        QTextOption option = document.defaultTextOption();
        option.setAlignment(alignment());
        option.setWrapMode(QTextOption::WordWrap);
        document.setDefaultTextOption(option);
        document.setTextWidth(std::max(width - extra - margins.left() - margins.right(), 0));
        document.setPlainText(text());
        const int height =
            qCeil(document.size().height()) + extra + margins.top() + margins.bottom();
        return std::max(height, minimumHeight());
    }

    static constexpr std::size_t kRememberedWidths = 4;
    mutable QString m_measured;
    mutable std::vector<std::pair<int, int>> m_heights;
};

// The capsule of one info badge.
QLabel* badge(const std::string& text, QWidget* parent) {
    QLabel* label = SettingsKit::plainLabel(10, QFont::DemiBold, parent);
    label->setText(QString::fromStdString(text));
    label->setFixedHeight(19);
    label->setContentsMargins(7, 0, 7, 0);
    const QPalette& colors = parent->palette();
    QColor fill = colors.color(QPalette::Window);
    fill.setAlphaF(0.65);
    QColor stroke = colors.color(QPalette::Mid);
    stroke.setAlphaF(0.24);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; "
                                        "border-radius: 9px; }")
                             .arg(SettingsKit::secondary(colors).name(QColor::HexArgb),
                                  fill.name(QColor::HexArgb), stroke.name(QColor::HexArgb)));
    return label;
}

} // namespace

// --- HistoryCopyButton ------------------------------------------------------------------------

HistoryCopyButton::HistoryCopyButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFixedSize(26, 26);
    setIconSize(QSize(14, 14));
    setCursor(Qt::PointingHandCursor);
    updateLook();
}

void HistoryCopyButton::setTexts(const QString& what) {
    m_what = what;
    updateLook();
}

void HistoryCopyButton::setCopied(bool copied) {
    if (m_copied == copied)
        return;
    m_copied = copied;
    updateLook();
}

void HistoryCopyButton::updateLook() {
    const QColor tint = m_copied ? copiedGreen() : SettingsKit::secondary(palette());
    const qreal ratio = devicePixelRatioF();
    setIcon(QIcon(
        SymbolIcons::tinted(m_copied ? "checkmark" : "doc.on.doc", QSize(14, 14), ratio, tint)));
    const QString help = localized(m_copied ? "history.copied" : "history.copy");
    setToolTip(help);
    setAccessibleName(m_what.isEmpty() ? help : help + QStringLiteral(": ") + m_what);
}

// --- HistoryEntryCard -------------------------------------------------------------------------

HistoryEntryCard::HistoryEntryCard(const DictationHistoryEntry& entry, bool showsInfoBadges,
                                   QWidget* parent)
    : SurfacePanel(AppSurfaceProminence::strong, SettingsKit::kCardCornerRadius, parent),
      m_id(entry.id) {
    setObjectName(QStringLiteral("historyCard"));
    const bool dictation = !historyCardHasSections(entry);
    auto* column = new QVBoxLayout(this);
    const int side = dictation ? 14 : 8;
    column->setContentsMargins(side, 14, side, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    auto* actionLine = new QHBoxLayout;
    actionLine->setSpacing(7);
    auto* symbol = new SymbolView(entry.action.symbolName(), 12, this);
    symbol->setTint(SymbolView::Tint::fixed, SurfaceStyle::accent(palette()));
    actionLine->addWidget(symbol);
    const QString actionTitle = QString::fromStdString(entry.action.title());
    QLabel* action = SettingsKit::plainLabel(12, QFont::DemiBold, this);
    action->setText(actionTitle);
    actionLine->addWidget(action);
    actionLine->addStretch(1);
    headerTexts->addLayout(actionLine);
    auto* dateLine = new TruncatingLabel(Qt::ElideRight, this);
    dateLine->setObjectName(QStringLiteral("historyDateLine"));
    dateLine->setFont(SettingsKit::font(11, QFont::Medium));
    dateLine->setForegroundRole(QPalette::PlaceholderText);
    dateLine->setText(historyDateLine(entry, interfaceLocale()));
    dateLine->setAccessibleName(dateLine->text());
    setAccessibleName(actionTitle + QStringLiteral(" · ") + dateLine->text());
    headerTexts->addWidget(dateLine);
    const std::vector<std::string> badges =
        showsInfoBadges ? historyBadges(entry) : std::vector<std::string>{};
    if (!badges.empty()) {
        m_badges = new QWidget(this);
        m_badges->setObjectName(QStringLiteral("historyBadges"));
        auto* row = new QHBoxLayout(m_badges);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        for (const std::string& text : badges)
            row->addWidget(badge(text, m_badges));
        row->addStretch(1);
        headerTexts->addWidget(m_badges);
    }
    header->addLayout(headerTexts, 1);
    header->addSpacing(12);
    column->addLayout(header);

    const auto addCopyButton = [this](Part part, const QString& what, QWidget* owner) {
        auto* button = new HistoryCopyButton(owner);
        button->setObjectName(part == Part::final ? QStringLiteral("copyFinal")
                                                  : QStringLiteral("copyOriginal"));
        button->setTexts(what);
        connect(button, &QToolButton::clicked, this, [this, part] { emit copyRequested(part); });
        m_copyButtons[part] = button;
        return button;
    };

    if (dictation) {
        header->addWidget(addCopyButton(Part::final, localized("history.insertedText"), this), 0,
                          Qt::AlignTop);
        QLabel* text = new EntryText(entry.finalText, this);
        text->setObjectName(QStringLiteral("historyText"));
        // Read out as its own text; the description says which text it is.
        text->setAccessibleDescription(localized("history.insertedText"));
        m_texts[Part::final] = text;
        column->addWidget(text);
        return;
    }
    for (const HistoryCardSection& section : historyCardSections(entry)) {
        auto* panel = new SurfacePanel(AppSurfaceProminence::inset, 9, this);
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(10, 10, 6, 10);
        row->setSpacing(0);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        const QString title = localized(section.titleKey);
        QLabel* heading = SettingsKit::plainLabel(11, QFont::DemiBold, panel);
        heading->setForegroundRole(QPalette::PlaceholderText);
        heading->setText(title);
        texts->addWidget(heading);
        const std::string& whole =
            section.part == Part::original ? entry.originalText : entry.finalText;
        QLabel* text = new EntryText(whole, panel);
        text->setObjectName(section.part == Part::original ? QStringLiteral("historyOriginal")
                                                           : QStringLiteral("historyText"));
        text->setAccessibleDescription(title);
        m_texts[section.part] = text;
        texts->addWidget(text);
        row->addLayout(texts, 1);
        row->addSpacing(6); // keeps the text clear of the button (32 with the button's own)
        row->addWidget(addCopyButton(section.part, title, panel), 0, Qt::AlignTop);
        column->addWidget(panel);
    }
}

void HistoryEntryCard::setCopiedTarget(const std::optional<HistoryCopyTarget>& target) {
    for (auto& [part, button] : m_copyButtons)
        button->setCopied(target && target->entryId == m_id && target->part == part);
}

HistoryCopyButton* HistoryEntryCard::copyButton(Part part) const {
    const auto it = m_copyButtons.find(part);
    return it == m_copyButtons.end() ? nullptr : it->second;
}

QLabel* HistoryEntryCard::textLabel(Part part) const {
    const auto it = m_texts.find(part);
    return it == m_texts.end() ? nullptr : it->second;
}

} // namespace tavren
