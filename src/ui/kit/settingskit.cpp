#include "ui/kit/settingskit.h"

#include "ui/kit/elidedtext.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/kitpalette.h"
#include "ui/kit/kitstyle.h"
#include "ui/kit/popupappearance.h"
#include "ui/kit/settingsswitch.h"
#include "ui/kit/symbolicons.h"

#include <QAbstractItemView>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavren {

namespace {

QString elided(const QFont& font, const QString& text, Qt::TextElideMode mode, int width) {
    return QFontMetrics(font).elidedText(text, mode, std::max(width, 0));
}

} // namespace

// --- SettingsKit ------------------------------------------------------------------------------

double SettingsKit::sectionTopPadding(double requested) {
    return std::clamp(requested, 0.0, kMaxSectionTopPadding);
}

QFont SettingsKit::font(int pixelSize, QFont::Weight weight) {
    return KitFont::font(pixelSize, weight);
}

QColor SettingsKit::primary(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor SettingsKit::secondary(const QPalette& palette) {
    return SurfaceStyle::withOpacity(palette.color(QPalette::WindowText), 0.62);
}

QColor SettingsKit::tertiary(const QPalette& palette) {
    return SurfaceStyle::withOpacity(palette.color(QPalette::WindowText), 0.38);
}

QColor SettingsKit::destructiveRed() {
    return KitPalette::forAppearance(false).destructive;
}

QColor SettingsKit::warningRed() {
    return KitPalette::forAppearance(false).warning;
}

QColor SettingsKit::successGreen() {
    return KitPalette::forAppearance(false).success;
}

QColor SettingsKit::attentionOrange() {
    return KitPalette::forAppearance(false).attention;
}

QColor SettingsKit::dividerColor(const QPalette& palette) {
    const bool dark = SurfaceStyle::isDark(palette);
    return SurfaceStyle::withOpacity(palette.color(QPalette::WindowText), dark ? 0.14 : 0.1);
}

QLabel* SettingsKit::plainLabel(int pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(pixelSize, weight));
    return label;
}

// --- SymbolView -------------------------------------------------------------------------------

SymbolView::SymbolView(std::string_view symbol, int pointSize, QWidget* parent)
    : QWidget(parent), m_symbol(symbol), m_pointSize(pointSize) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::setSymbol(std::string_view symbol) {
    if (m_symbol == symbol)
        return;
    m_symbol = std::string(symbol);
    update();
}

void SymbolView::setTint(Tint tint, QColor color) {
    m_tint = tint;
    m_color = color;
    update();
}

QColor SymbolView::tintColor() const {
    switch (m_tint) {
    case Tint::primary:
        return SettingsKit::primary(palette());
    case Tint::secondary:
        return SettingsKit::secondary(palette());
    case Tint::tertiary:
        return SettingsKit::tertiary(palette());
    case Tint::accent:
        return SurfaceStyle::accent(palette());
    case Tint::fixed:
        break;
    }
    return m_color;
}

void SymbolView::paintEvent(QPaintEvent*) {
    const QPixmap pixmap = SymbolIcons::tinted(m_symbol, QSize(m_pointSize, m_pointSize),
                                               devicePixelRatioF(), tintColor());
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
    painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2),
                       pixmap);
}

// --- TruncatingLabel --------------------------------------------------------------------------

TruncatingLabel::TruncatingLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), m_mode(mode) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TruncatingLabel::setText(const QString& text) {
    if (m_text == text)
        return;
    m_text = text;
    // Assistive technology reads the whole text, however much of it is drawn.
    setAccessibleDescription(text);
    ui::showWholeTextOnHover(*this, m_text, shownText());
    updateGeometry();
    update();
}

void TruncatingLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ui::showWholeTextOnHover(*this, m_text, shownText());
}

QString TruncatingLabel::shownText() const {
    return elided(font(), m_text, m_mode, width());
}

QSize TruncatingLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text) + 1, metrics.height()};
}

QSize TruncatingLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 3, metrics.height()};
}

void TruncatingLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), static_cast<int>(m_alignment), shownText());
}

// --- SettingsScrollView -----------------------------------------------------------------------

SettingsScrollView::SettingsScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A page narrower than its rows need (a small screen, a large desktop font) scrolls
    // sideways rather than cutting off what lies beyond the right edge.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto* frame = new QWidget;
    frame->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(SettingsKit::kPageMarginSide, SettingsKit::kPageMarginTop,
                            SettingsKit::kPageMarginSide, SettingsKit::kPageMarginBottom);
    m_content = new QWidget(frame);
    m_content->setMaximumWidth(SettingsKit::kContentMaxWidth);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(SettingsKit::kPageSpacing);
    m_column->addStretch(1);
    row->addWidget(m_content, 1, Qt::AlignTop);
    row->addStretch(0);
    setWidget(frame);
}

void SettingsScrollView::addContent(QWidget* widget) {
    // Before the closing stretch, so content stays at the top of a tall window.
    m_column->insertWidget(m_column->count() - 1, widget);
}

int SettingsScrollView::scrollValueShowingBottomOf(const QWidget* child) const {
    const QPoint bottom = child->mapTo(widget(), QPoint(0, child->height()));
    const int value = bottom.y() - viewport()->height();
    return std::clamp(value, verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
}

// --- PageHeader -------------------------------------------------------------------------------

PageHeader::PageHeader(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SettingsKit::kHeaderSpacing);
    m_title = SettingsKit::plainLabel(24, QFont::Bold, this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    m_subtitle = SettingsKit::plainLabel(13, QFont::Medium, this);
    m_subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_subtitle);
}

void PageHeader::setTexts(const QString& title, const QString& subtitle) {
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    // An empty subtitle leaves no line and no gap.
    m_subtitle->setVisible(!subtitle.isEmpty());
    // The page's frame takes the focus too: a screen reader names it by the page's title.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* frame = qobject_cast<SettingsScrollView*>(up)) {
            frame->setAccessibleName(title);
            break;
        }
    }
}

// --- RoundedSettingsCard ----------------------------------------------------------------------

RoundedSettingsCard::RoundedSettingsCard(QWidget* parent) : QWidget(parent) {
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
}

void RoundedSettingsCard::addRow(QWidget* row) {
    m_rows->addWidget(row);
}

void RoundedSettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colors = palette();
    const SurfaceLook look =
        SurfaceStyle::card(AppSurfaceProminence::strong, colors, SurfaceStyle::isDark(colors));
    SurfaceStyle::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5),
                        SettingsKit::kCardCornerRadius, look);
}

// --- SurfacePanel -----------------------------------------------------------------------------

SurfacePanel::SurfacePanel(AppSurfaceProminence prominence, double cornerRadius, QWidget* parent)
    : QWidget(parent), m_prominence(prominence), m_cornerRadius(cornerRadius) {}

void SurfacePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colors = palette();
    const SurfaceLook look = SurfaceStyle::card(m_prominence, colors, SurfaceStyle::isDark(colors));
    SurfaceStyle::paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), m_cornerRadius,
                        look);
}

// --- SettingsSectionBlock ---------------------------------------------------------------------

SettingsSectionBlock::SettingsSectionBlock(double topPadding, QWidget* parent) : QWidget(parent) {
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(SettingsKit::kSectionSpacing);
    m_title = SettingsKit::plainLabel(15, QFont::Bold, this);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    m_title->setContentsMargins(SettingsKit::kSectionTitleInset, 0, SettingsKit::kSectionTitleInset,
                                0);
    m_column->addWidget(m_title);
    m_card = new RoundedSettingsCard(this);
    m_column->addWidget(m_card);
    setTopPadding(topPadding);
}

void SettingsSectionBlock::setTitle(const QString& title) {
    m_title->setText(title);
}

void SettingsSectionBlock::setTopPadding(double topPadding) {
    m_column->setContentsMargins(0, static_cast<int>(SettingsKit::sectionTopPadding(topPadding)), 0,
                                 0);
}

int SettingsSectionBlock::appliedTopPadding() const {
    return m_column->contentsMargins().top();
}

// --- InsetDivider -----------------------------------------------------------------------------

InsetDivider::InsetDivider(QWidget* parent, int inset) : QWidget(parent), m_inset(inset) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void InsetDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The last two columns belong to the card's border.
    painter.fillRect(QRect(m_inset, 0, width() - 2 - m_inset, 1),
                     SettingsKit::dividerColor(palette()));
}

// --- VerticalDivider --------------------------------------------------------------------------

VerticalDivider::VerticalDivider(QWidget* parent) : QWidget(parent) {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void VerticalDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), SettingsKit::dividerColor(palette()));
}

} // namespace tavren
