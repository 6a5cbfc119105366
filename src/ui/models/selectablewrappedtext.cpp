#include "ui/models/selectablewrappedtext.h"

#include <QEvent>
#include <QFontMetrics>
#include <QTextDocument>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavren {

namespace {

// The narrowest the text gets, in average characters: narrower, a path would be a column.
constexpr int kNarrowestCharacters = 20;
// The widest it asks for, as a word-wrapped label does.
constexpr int kWidestCharacters = 80;

void prepare(QTextDocument& document, const QFont& font) {
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
}

} // namespace

SelectableWrappedText::SelectableWrappedText(QWidget* parent)
    : QTextEdit(parent), m_measure(std::make_unique<QTextDocument>()) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus);
    setTabChangesFocus(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(0);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    prepare(*m_measure, font());
    followPalette();
}

SelectableWrappedText::~SelectableWrappedText() = default;

void SelectableWrappedText::setShownText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    setPlainText(text);
    m_measure->setPlainText(text);
    updateGeometry();
}

int SelectableWrappedText::heightForWidth(int width) const {
    if (m_text.isEmpty())
        return 0;
    m_measure->setTextWidth(std::max(width, 1));
    return static_cast<int>(std::ceil(m_measure->size().height()));
}

QSize SelectableWrappedText::sizeHint() const {
    m_measure->setTextWidth(-1);
    const int ideal = static_cast<int>(std::ceil(m_measure->idealWidth()));
    const int width = std::min(ideal, fontMetrics().averageCharWidth() * kWidestCharacters);
    return {width, heightForWidth(width)};
}

// As a word-wrapped label's: as high as one line, the layout asks for the height at a width.
QSize SelectableWrappedText::minimumSizeHint() const {
    m_measure->setTextWidth(-1);
    const int ideal = static_cast<int>(std::ceil(m_measure->idealWidth()));
    const int oneLine = static_cast<int>(std::ceil(m_measure->size().height()));
    return {std::min(ideal, fontMetrics().averageCharWidth() * kNarrowestCharacters), oneLine};
}

void SelectableWrappedText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        m_measure->setDefaultFont(font());
        updateGeometry();
    } else if (event->type() == QEvent::PaletteChange) {
        followPalette();
    }
}

void SelectableWrappedText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // Text that does not fit would scroll inside: the layout is asked again.
    if (heightForWidth(width()) > height())
        updateGeometry();
}

// Nothing here scrolls: the wheel goes on to the page, as over a label, and Ctrl with it does not
// zoom the text.
void SelectableWrappedText::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

// The text is drawn in the text role: it takes the placeholder colour of each group, as a
// secondary label's, also after an appearance change. Setting it changes the palette once more,
// which then finds nothing to do.
void SelectableWrappedText::followPalette() {
    QPalette colors = palette();
    bool changed = false;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor placeholder = colors.color(group, QPalette::PlaceholderText);
        if (colors.color(group, QPalette::Text) != placeholder) {
            colors.setColor(group, QPalette::Text, placeholder);
            changed = true;
        }
    }
    if (changed)
        setPalette(colors);
}

} // namespace tavren
