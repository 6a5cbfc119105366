#include "ui/kit/placeholdertexteditor.h"

#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>

namespace tavren {

namespace {
constexpr double kCornerRadius = 12;
// Where the editor sits inside the surface.
constexpr QMargins kEditorMargins(8, 10, 8, 5);
} // namespace

PlaceholderTextEditor::PlaceholderTextEditor(int height, QMargins textInset, QWidget* parent)
    : QWidget(parent), m_textInset(textInset) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_editor = new QPlainTextEdit(this);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(SettingsKit::font(14, QFont::Normal));
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    m_editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // The editor's own line padding, so typed text starts about where the placeholder stood.
    m_editor->document()->setDocumentMargin(4);
    setFocusProxy(m_editor);

    m_placeholder = SettingsKit::plainLabel(14, QFont::Normal, this);
    m_placeholder->setWordWrap(true);
    m_placeholder->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_placeholder->setForegroundRole(QPalette::PlaceholderText);
    // A click on the placeholder reaches the editor beneath.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        updatePlaceholder();
        emit textEdited(m_editor->toPlainText());
    });
    updatePlaceholder();
}

void PlaceholderTextEditor::setText(const QString& text) {
    if (m_editor->toPlainText() == text)
        return;
    const QSignalBlocker quiet(m_editor);
    m_editor->setPlainText(text);
    updatePlaceholder();
}

QString PlaceholderTextEditor::text() const {
    return m_editor->toPlainText();
}

void PlaceholderTextEditor::setPlaceholder(const QString& placeholder) {
    m_placeholder->setText(placeholder);
    m_editor->setAccessibleName(placeholder);
}

bool PlaceholderTextEditor::placeholderIsShown() const {
    return !m_placeholder->isHidden();
}

void PlaceholderTextEditor::updatePlaceholder() {
    // Emptiness, not blankness: a space already counts as text.
    m_placeholder->setVisible(m_editor->document()->isEmpty());
}

void PlaceholderTextEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_editor->setGeometry(rect().marginsRemoved(kEditorMargins));
    const QRect placeholderBox = rect().marginsRemoved(m_textInset);
    m_placeholder->setGeometry(placeholderBox.x(), placeholderBox.y(), placeholderBox.width(),
                               m_placeholder->heightForWidth(placeholderBox.width()));
}

void PlaceholderTextEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colors = palette();
    SurfaceStyle::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), kCornerRadius,
                        SurfaceStyle::input(colors, SurfaceStyle::isDark(colors)));
}

} // namespace tavren
