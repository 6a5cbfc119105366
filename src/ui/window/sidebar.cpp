#include "ui/window/sidebar.h"

#include "core/l10n.h"
#include "core/paths.h"
#include "ui/kit/brandiconview.h"
#include "ui/kit/elidedtext.h"
#include "ui/kit/kitfont.h"
#include "ui/kit/settingskit.h"
#include "ui/kit/surfacestyle.h"
#include "ui/kit/symbolicons.h"
#include "ui/window/pageregistry.h"

#include <QFile>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <memory>

namespace tavren {

// --- SidebarRow ------------------------------------------------------------------------------

SidebarRow::SidebarRow(SettingsSection section, QWidget* parent)
    : QAbstractButton(parent), m_section(section) {
    setFixedHeight(KitFont::pixels(38));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromStdString(title(section)));
}

void SidebarRow::setSelected(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = SurfaceStyle::accent(palette());
    if (m_selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(SurfaceStyle::withOpacity(accent, 0.15));
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
    }
    const QRectF symbolBox(11, 0, 22, height());
    SymbolIcons::drawCentered(painter, symbolName(m_section), symbolBox, 15,
                              m_selected ? accent : SettingsKit::secondary(palette()),
                              devicePixelRatioF());
    painter.setFont(SettingsKit::font(14, m_selected ? QFont::DemiBold : QFont::Medium));
    painter.setPen(m_selected ? palette().color(QPalette::WindowText)
                              : SettingsKit::secondary(palette()));
    const QString shown = drawnTitle();
    ui::showWholeTextOnHover(*this, QString::fromStdString(title(m_section)), shown);
    painter.drawText(QRectF(kTextLeft, 0, width() - kTextLeft - 11, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, shown);
}

QString SidebarRow::drawnTitle() const {
    return QFontMetrics(SettingsKit::font(14, m_selected ? QFont::DemiBold : QFont::Medium))
        .elidedText(QString::fromStdString(title(m_section)), Qt::ElideRight,
                    width() - kTextLeft - 11);
}

// --- SidebarAccountButton ----------------------------------------------------------------------

SidebarAccountButton::SidebarAccountButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedHeight(KitFont::pixels(46));
    setCursor(Qt::PointingHandCursor);
}

void SidebarAccountButton::setContent(SidebarAccountButtonContent content) {
    m_content = std::move(content);
    setAccessibleName(QString::fromStdString(m_content.title));
    update();
}

void SidebarAccountButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QColor accent = SurfaceStyle::accent(colors);
    const QColor separator = colors.color(QPalette::Mid);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(m_content.isSelected
                         ? SurfaceStyle::withOpacity(accent, 0.15)
                         : SurfaceStyle::withOpacity(colors.color(QPalette::Base), 0.45));
    painter.setPen(QPen(SurfaceStyle::withOpacity(separator, 0.24), 1));
    painter.drawRoundedRect(box, 11, 11);

    const QRectF badge(10, (height() - 28) / 2.0, 28, 28);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_content.isSignedIn
                         ? SurfaceStyle::withOpacity(accent, 0.16)
                         : SurfaceStyle::withOpacity(SettingsKit::secondary(colors), 0.12));
    painter.drawEllipse(badge);
    SymbolIcons::drawCentered(painter, m_content.badgeSymbol, badge, 13,
                              m_content.isSignedIn ? accent : SettingsKit::secondary(colors),
                              devicePixelRatioF());

    const double textLeft = kTextLeft;
    const int textWidth = this->textWidth();
    const QColor titleColor =
        m_content.isSelected ? colors.color(QPalette::WindowText) : SettingsKit::secondary(colors);
    const QFont titleFont = SettingsKit::font(13, QFont::DemiBold);
    const QFont subtitleFont = SettingsKit::font(11, QFont::Medium);
    const QString title = drawnTitle();
    if (!m_content.showsSubtitle()) {
        painter.setFont(titleFont);
        painter.setPen(titleColor);
        painter.drawText(QRectF(textLeft, 0, textWidth, height()), Qt::AlignVCenter, title);
        return;
    }
    const QString subtitle = drawnSubtitle();
    {
        const QString wholeSubtitle =
            m_content.showsSubtitle() ? QString::fromStdString(*m_content.subtitle) : QString();
        const QString whole = QString::fromStdString(m_content.title) +
                              (wholeSubtitle.isEmpty() ? QString() : "\n" + wholeSubtitle);
        ui::showWholeTextOnHover(*this, whole,
                                 title + (wholeSubtitle.isEmpty() ? QString() : "\n" + subtitle));
    }
    const double titleHeight = QFontMetrics(titleFont).height();
    const double subtitleHeight = QFontMetrics(subtitleFont).height();
    const double top = (height() - titleHeight - 2 - subtitleHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(titleColor);
    painter.drawText(QRectF(textLeft, top, textWidth, titleHeight), Qt::AlignVCenter, title);
    painter.setFont(subtitleFont);
    painter.setPen(SurfaceStyle::withOpacity(colors.color(QPalette::WindowText), 0.42));
    painter.drawText(QRectF(textLeft, top + titleHeight + 2, textWidth, subtitleHeight),
                     Qt::AlignVCenter, subtitle);
}

QString SidebarAccountButton::drawnTitle() const {
    return QFontMetrics(SettingsKit::font(13, QFont::DemiBold))
        .elidedText(QString::fromStdString(m_content.title), Qt::ElideMiddle, textWidth());
}

QString SidebarAccountButton::drawnSubtitle() const {
    if (!m_content.showsSubtitle())
        return {};
    return QFontMetrics(SettingsKit::font(11, QFont::Medium))
        .elidedText(QString::fromStdString(*m_content.subtitle), Qt::ElideMiddle, textWidth());
}

// --- SidebarView -----------------------------------------------------------------------------

SidebarView::SidebarView(bool showsAccountButton, QWidget* parent) : QWidget(parent) {
    setFixedWidth(KitFont::pixels(kWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->setContentsMargins(18, 38, 18, 24);
    header->addWidget(new BrandIconView(this));
    m_appName = new QLabel(this);
    m_appName->setTextFormat(Qt::PlainText);
    m_appName->setFont(SettingsKit::font(17, QFont::Bold));
    header->addWidget(m_appName, 1);
    column->addLayout(header);

    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(4);
    m_rowsLayout->setContentsMargins(10, 0, 10, 0);
    column->addLayout(m_rowsLayout);
    column->addStretch(1);

    if (showsAccountButton) {
        m_accountButton = new SidebarAccountButton(this);
        auto* foot = new QVBoxLayout;
        foot->setContentsMargins(10, 0, 10, 14);
        foot->addWidget(m_accountButton);
        column->addLayout(foot);
        connect(m_accountButton, &QAbstractButton::clicked, this, &SidebarView::accountClicked);
    }
    retranslate();
}

void SidebarView::setSections(const std::vector<SettingsSection>& sections) {
    for (SidebarRow* row : m_rows)
        delete row;
    m_rows.clear();
    for (SettingsSection section : sections) {
        auto* row = new SidebarRow(section, this);
        row->setSelected(section == m_selected);
        connect(row, &QAbstractButton::clicked, this,
                [this, section] { emit sectionClicked(section); });
        m_rowsLayout->addWidget(row);
        m_rows.push_back(row);
    }
}

void SidebarView::setSelectedSection(SettingsSection section) {
    m_selected = section;
    for (SidebarRow* row : m_rows)
        row->setSelected(row->section() == section);
}

void SidebarView::setAccountContent(const SidebarAccountButtonContent& content) {
    if (m_accountButton)
        m_accountButton->setContent(content);
}

void SidebarView::retranslate() {
    m_appName->setText(QString::fromStdString(L10n::localizedString("app.name")));
    std::vector<SettingsSection> sections;
    for (SidebarRow* row : m_rows)
        sections.push_back(row->section());
    setSections(sections);
}

void SidebarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The translucent material, opaque enough to read without a blur behind it.
    QColor material = palette().color(QPalette::Window);
    material = SurfaceStyle::isDark(palette()) ? material.lighter(118) : material.lighter(104);
    material.setAlphaF(0.94f);
    painter.setPen(QPen(SurfaceStyle::withOpacity(palette().color(QPalette::Mid), 0.34), 1));
    painter.setBrush(material);
    painter.drawRoundedRect(box, 24, 24);
}

} // namespace tavren
