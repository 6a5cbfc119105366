#include "ui/keyboard/pickerrow.h"

#include "ui/settingskit.h"
#include "ui/surfacestyle.h"
#include "ui/symbolicons.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

namespace tavren {

PickerRow::PickerRow(std::string_view symbol, int minimumHeight, QWidget* parent)
    : QAbstractButton(parent), m_symbol(symbol), m_minimumHeight(minimumHeight) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PickerRow::setTexts(const QString& title, const QString& detail, const QString& badge) {
    m_title = title;
    m_detail = detail;
    m_badge = badge;
    setAccessibleName(badge.isEmpty() ? title : title + QStringLiteral(" (") + badge + u')');
    setAccessibleDescription(detail);
    updateGeometry();
    update();
}

void PickerRow::setSelected(bool selected) {
    // Not a checkable button: assistive technology would offer "toggle", which never chooses.
    m_selected = selected;
    update();
}

QSize PickerRow::sizeHint() const {
    const int lines = m_detail.isEmpty() ? 1 : 2;
    return {400, std::max(m_minimumHeight, 16 + 18 * lines)};
}

void PickerRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QColor accent = SurfaceStyle::accent(colors);
    const QRectF box = QRectF(rect());
    if (m_selected || underMouse() || hasFocus()) {
        QColor fill = m_selected ? accent : colors.color(QPalette::WindowText);
        fill.setAlphaF(m_selected ? 0.12f : 0.05f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 8, 8);
    }

    int x = 10;
    const int symbolSize = 16;
    const QColor symbolColor = m_selected ? accent : SettingsKit::secondary(colors);
    const QPixmap symbol = SymbolIcons::tinted(m_symbol, QSize(symbolSize, symbolSize),
                                               devicePixelRatioF(), symbolColor);
    painter.drawPixmap(QPointF(x + (22 - symbolSize) / 2.0, (height() - symbolSize) / 2.0), symbol);
    x += 22 + 11;

    int right = width() - 10;
    if (m_selected) {
        const QPixmap check = SymbolIcons::tinted("checkmark.circle.fill", QSize(17, 17),
                                                  devicePixelRatioF(), accent);
        painter.drawPixmap(QPointF(right - 17, (height() - 17) / 2.0), check);
        right -= 17 + 11;
    }
    if (!m_badge.isEmpty()) {
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPixelSize(11);
        mono.setWeight(QFont::DemiBold);
        const int badgeWidth = QFontMetrics(mono).horizontalAdvance(m_badge) + 12;
        const QRectF badge(right - badgeWidth, (height() - 20) / 2.0, badgeWidth, 20);
        QColor capsule = colors.color(QPalette::Window);
        capsule.setAlphaF(0.65f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(capsule);
        painter.drawRoundedRect(badge, 10, 10);
        painter.setFont(mono);
        painter.setPen(SettingsKit::secondary(colors));
        painter.drawText(badge, Qt::AlignCenter, m_badge);
        right -= badgeWidth + 12;
    }

    const int textWidth = std::max(0, right - x);
    const QFont titleFont = SettingsKit::font(13, QFont::DemiBold);
    const QFont detailFont = SettingsKit::font(11, QFont::Medium);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int detailHeight = m_detail.isEmpty() ? 0 : QFontMetrics(detailFont).height();
    int y = (height() - titleHeight - (detailHeight ? detailHeight + 2 : 0)) / 2;
    painter.setFont(titleFont);
    painter.setPen(SettingsKit::primary(colors));
    painter.drawText(QRect(x, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, textWidth));
    if (detailHeight) {
        y += titleHeight + 2;
        painter.setFont(detailFont);
        painter.setPen(SettingsKit::secondary(colors));
        painter.drawText(QRect(x, y, textWidth, detailHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(detailFont).elidedText(m_detail, Qt::ElideRight, textWidth));
    }
}

} // namespace tavren
